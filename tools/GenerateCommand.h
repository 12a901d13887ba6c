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
// flat-topped bands of noise, as a SigMF pair of samples of any datatype
// (16-bit integers by default).
class GenerateCommand
{
public:
    struct Band {
        double offset = 0.0;     // Hz from the centre (complex) or from 0 Hz (real)
        double bandwidth = 0.0;  // Hz
        double level = 0.0;      // spectral density above the floor's, dB
    };

    struct Recipe {
        bool isComplex = true;
        QString datatype;        // SigMF datatype; empty for 16 bits (ci16_le or ri16_le)
        double sampleRate = 0.0;
        double centre = 0.0;
        double seconds = 0.0;
        double noiseDb = -60.0;  // floor power over the whole band, dBFS
        QVector<Band> bands;
        uint64_t seed = 1;
    };

    // Runs the command on the arguments after "generate"; returns the exit
    // status, throws ToolError for anything it cannot do.
    static int run(const QStringList &arguments, QTextStream &out, QTextStream &err);

    // OFFSET:BANDWIDTH:LEVEL; throws a usage ToolError when malformed.
    static Band parseBand(const QString &text);

    // E|X[k]|² of every spectral coefficient of the bands' synthesis blocks of
    // length blockLength (see NoiseSynthesizer), before any headroom scaling;
    // the floor is white noise of its own.
    static std::vector<double> blockVariances(const Recipe &recipe, int blockLength);

    // The samples' format: the datatype, with the recipe's complex or real
    // samples. Throws a usage ToolError for an invalid datatype.
    static SampleFormat formatOf(const Recipe &recipe);

    // Writes the recording and its metadata; warnings go to err.
    static void generate(const Recipe &recipe, const QString &dataPath, QTextStream &out, QTextStream &err);
};

#endif
