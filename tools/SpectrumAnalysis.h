#ifndef TARN_TOOLS_SPECTRUMANALYSIS_H
#define TARN_TOOLS_SPECTRUMANALYSIS_H

#include "tarnscope.h"
#include "tools/AnalyzeCommand.h"
#include "tools/SignalRow.h"
#include "tools/SpectrumAxis.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// A recording's averaged spectrum (TarnCalcSpectrum, equal to CalcFFT for
// 16-bit samples) and the signals detected in it (by the detector the options
// chose), computed the same way for every command that shows them.
class SpectrumAnalysis
{
public:
    // What a spectrum is computed from, every choice settled: the samples of
    // one segment of a recording, one channel of them.
    struct Source {
        QString dataPath;
        const AnalyzeCommand::Input *input = nullptr;  // the recording's file or stream, its samples' format
        int64_t headerBytes = 0;   // bytes before the file's samples that are not samples
        int64_t channelCount = 1;  // interleaved channels
        int64_t channel = 0;       // the one analysed
        int power = 12;            // frames of 2^power samples
        int64_t startSample = 0;   // first sample of the first frame, after the header bytes
        int64_t frameCount = 0;
        bool hold = false;         // also the per-bin maximum and minimum over the frames
        int threads = 0;           // at most this many threads of the library's pool; 0: all
        // Called with the fraction done from any thread; returning true cancels.
        std::function<bool(double)> progress;

        // The frames of one segment of the input's recording.
        static Source of(const AnalyzeCommand::Input &input, const RecordingLayout::Segment &segment,
                         int64_t frameCount);
        // The request's dataBytes for these frames (Input::dataBytesFor).
        uint64_t dataBytes() const
        {
            return input->dataBytesFor(headerBytes, startSample, startSample + (frameCount << power));
        }
    };

    // What the library gives for a source, count values each in its position
    // order; the holds are empty unless the source asks for them.
    struct Levels {
        std::vector<float> levels;
        std::vector<float> maxHold;
        std::vector<float> minHold;
        int64_t framesAveraged = 0;  // the source's frames less those all zero, which are left out
    };

    // Throws ToolError when the spectrum cannot be computed (one whose
    // isCancelled() when progress asked to stop). hold, threads and progress as in Source.
    static SpectrumAnalysis compute(const AnalyzeCommand::Input &input, bool hold = false,
                                    const std::function<bool(double)> &progress = {}, int threads = 0);
    // The library's threads for a computation over `samples` samples under a
    // cap of `threads` (0: the whole pool): a short one is not worth waking
    // threads for, and the results are the same bits for any count.
    static int threadsFor(int64_t samples, int threads);
    // The averaged dB spectrum of source, count values in the library's
    // position order: the one place that asks the library for one. Throws ToolError.
    static Levels levelsOf(const Source &source, int count);
    // The library's request for source's frames, naming encodedPath and
    // datatype (kept alive by the caller), without progress.
    static TarnSpectrumRequest requestOf(const Source &source, const QByteArray &encodedPath,
                                         const QByteArray &datatype);
    // Points a library request of a recording (TarnSpectrumRequest,
    // TarnSpectrogramRowsRequest) at source's frames: the recording, its
    // datatype, header, channel, frames and their dataBytes; encodedPath and
    // datatype are the caller's to keep.
    template <class Request>
    static void pointAt(Request &request, const Source &source, const QByteArray &encodedPath,
                        const QByteArray &datatype)
    {
        source.input->pointAt(request, encodedPath);
        request.datatype = datatype.constData();
        request.headerBytes = static_cast<uint64_t>(source.headerBytes);
        request.channelCount = static_cast<int32_t>(source.channelCount);
        request.channel = static_cast<int32_t>(source.channel);
        request.power = source.power;
        request.startSample = source.startSample;
        request.frameCount = source.frameCount;
        request.dataBytes = source.dataBytes();
    }

    SpectrumAxis axis;
    std::vector<float> levels;              // the mean levels, in the library's position order
    std::vector<float> maxHold;             // with hold: the per-bin maximum over the frames, else empty
    std::vector<float> minHold;             // with hold: the per-bin minimum, else empty
    int64_t framesAveraged = 0;             // the frames analysed less those all zero (left out)
    std::vector<float> smoothed;            // the smoothed levels the detection ran on
    std::vector<TarnSignalRecord> records;  // as the detector wrote them, by ascending radio frequency
    std::vector<SignalRow> rows;            // rows[i] is records[i] in radio frequencies

private:
    explicit SpectrumAnalysis(const SpectrumAxis &axis) : axis(axis) {}
};

#endif
