#ifndef TARN_TOOLS_RENDERPICTURE_H
#define TARN_TOOLS_RENDERPICTURE_H

#include "tarnscope.h"
#include "tools/AnalyzeCommand.h"

#include <QString>

#include <cstdint>
#include <vector>

class CommandLine;

// What render draws beyond the spectrum view: the recording's spectrogram
// (alone, or stacked under the spectrum), at a pixel scale.
class RenderPicture
{
public:
    static constexpr double kMaxScale = 4.0;

    static void addOptions(CommandLine &line);
    // Throws a usage ToolError for a --scale out of range, --stacked without
    // --spectrogram, or a picture of views of width x height beyond
    // TARN_MAX_RENDER_PIXELS.
    static RenderPicture read(const CommandLine &line, int width, int height);

    // Writes the PNG: the spectrum view alone, the spectrogram of input
    // (width x height, frequencies from startFrequency, linked to spectrum),
    // or both stacked. Throws ToolError when the library refuses.
    // The spectrogram also shows the metadata's annotations and signals.
    void write(const QString &path, TarnView *spectrum, const AnalyzeCommand::Input &input, double startFrequency,
               const std::vector<TarnSignalRecord> &signals, int width, int height) const;

    // Whether the picture shows the spectrum view; a spectrogram alone only
    // takes its frequency range.
    bool drawsSpectrum() const { return !spectrogram || stacked; }

    bool spectrogram = false;
    bool stacked = false;
    double scale = 1.0;
};

// Feeds a spectrogram view a recording's rows as analyze reads them, and
// marks on it the metadata's annotations and the detected signals.
void FeedSpectrogram(TarnView *view, const AnalyzeCommand::Input &input, double startFrequency,
                     const std::vector<TarnSignalRecord> &signals);
// Draws over a fed spectrogram view the metadata's annotations (those the
// view can place in this segment) and the signals, replacing what it drew.
void MarkSpectrogram(TarnView *view, const AnalyzeCommand::Input &input, const std::vector<TarnSignalRecord> &signals);

#endif
