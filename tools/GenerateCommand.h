#ifndef TARN_TOOLS_GENERATECOMMAND_H
#define TARN_TOOLS_GENERATECOMMAND_H

#include "tools/SampleFormat.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <vector>

class QTextStream;

// "tarnscope generate": a deterministic synthetic recording, a noise floor plus
// bands of noise (flat-topped, sharp or raised-cosine edges) and carriers, all
// through a receiver that may tilt and roll off, as a SigMF pair of samples of
// any datatype (16-bit integers by default).
class GenerateCommand
{
public:
    struct Band {
        double offset = 0.0;     // Hz from the centre (complex) or from 0 Hz (real)
        double bandwidth = 0.0;  // Hz
        double level = 0.0;      // spectral density above the floor's, dB
        double rolloff = 0.0;    // raised-cosine roll-off factor; 0: sharp edges
    };

    // A band that sounds only from start to end, seconds from the recording's start.
    struct Burst {
        Band band;
        double start = 0.0;
        double end = 0.0;
    };

    // An unmodulated carrier.
    struct Carrier {
        double offset = 0.0;     // Hz from the centre (complex) or from 0 Hz (real)
        double level = 0.0;      // carrier power over the floor's power in 1 Hz, dB-Hz
    };

    struct Recipe {
        bool isComplex = true;
        QString datatype;        // SigMF datatype; empty for 16 bits (ci16_le or ri16_le)
        double sampleRate = 0.0;
        double centre = 0.0;
        double seconds = 0.0;
        double noiseDb = -60.0;  // floor power over the whole band, dBFS
        QVector<Band> bands;
        QVector<Carrier> carriers;
        QVector<Burst> bursts;
        double tiltDb = 0.0;           // receiver gain from the lowest to the highest frequency, dB
        double rolloffFraction = 0.0;  // of the span, at each end, over which the receiver falls
        double rolloffDepth = 0.0;     // dB it falls there
        uint64_t seed = 1;

        // Whether the receiver shapes the floor (then it is synthesised with the bands).
        bool shapedFloor() const { return tiltDb != 0.0 || rolloffFraction > 0.0; }
        // The receiver's gain in dB at offset f (Hz, as a band's offset).
        double receiverDb(double f) const;
    };

    // Runs the command on the arguments after "generate"; returns the exit
    // status, throws ToolError for anything it cannot do.
    static int run(const QStringList &arguments, QTextStream &out, QTextStream &err);

    // OFFSET:BANDWIDTH:LEVEL[:ROLLOFF]; throws a usage ToolError when malformed.
    static Band parseBand(const QString &text);
    // OFFSET:BANDWIDTH:LEVEL:START:END; throws a usage ToolError when malformed.
    static Burst parseBurst(const QString &text);
    // OFFSET:LEVEL; throws a usage ToolError when malformed.
    static Carrier parseCarrier(const QString &text);

    // E|X[k]|² of every spectral coefficient of the bands' synthesis blocks of
    // length blockLength (see NoiseSynthesizer), before any headroom scaling;
    // the floor is white noise of its own, unless the receiver shapes it:
    // then it is part of these variances.
    static std::vector<double> blockVariances(const Recipe &recipe, int blockLength);

    // The samples' format: the datatype, with the recipe's complex or real
    // samples. Throws a usage ToolError for an invalid datatype.
    static SampleFormat formatOf(const Recipe &recipe);

    // Writes the recording and its metadata; warnings go to err.
    static void generate(const Recipe &recipe, const QString &dataPath, QTextStream &out, QTextStream &err);
};

#endif
