#ifndef TARN_TOOLS_GENERATECOMMAND_H
#define TARN_TOOLS_GENERATECOMMAND_H

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <vector>

class QTextStream;

// "tarnscope generate": a deterministic synthetic recording, a noise floor plus
// flat-topped bands of noise, as a SigMF pair of 16-bit samples.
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

    // Writes the recording and its metadata; warnings go to err.
    static void generate(const Recipe &recipe, const QString &dataPath, QTextStream &out, QTextStream &err);
};

#endif
