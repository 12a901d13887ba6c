// TarnCalcSpectrogram: each row the same bits as TarnCalcSpectrum over the
// row's frames (mean, or the maximum hold for the maximum), overlapping
// frames, files read in several batches, progress, cancel and every refusal.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dsp/input/TarnSampleFormat.h"
#include "tarnscope.h"
#include "tests/api/TarnSpectrumTesting.h"
#include "tests/dsp/TarnTestSamples.h"

namespace {

using namespace TarnSpectrumTesting;

// Computes spectrograms through TarnCalcSpectrogram and checks them bit for bit against spectra
// computed row by row. RowsRequest prepares a request, a test sets its input and options, and
// ComputeRows makes the call, copies the levels into a Rows and frees the library's buffer.
// ExpectRowsAreSpectra then cuts the same frames out of the raw bytes, gives them to the spectrum
// export and compares. Input is reproducible noise from Noise, passed in memory or through a file
// that the fixture writes.
struct Rows
{
    TarnStatus status;
    TarnSpectrogramRowsResult result;
    std::vector<float> levels;
    // Recorded before the buffer is freed, so tests can check that a failed call left no levels
    // behind.
    bool levelsNull = true;

    bool Ok() const { return status.code == TARN_OK; }
    // Levels lie row after row, result.count to a row, so row 2 of 64 values covers 128 to 191.
    // The casts keep the product from overflowing int.
    std::vector<float> Row(int r) const
    {
        return std::vector<float>(levels.begin() + static_cast<std::ptrdiff_t>(r) * result.count,
                                  levels.begin() + static_cast<std::ptrdiff_t>(r + 1) * result.count);
    }
};

// The request points into a string shared by all calls on the same thread, so a later call with
// another datatype changes what an earlier request refers to. Use one request before making the
// next.
TarnSpectrogramRowsRequest RowsRequest(const std::string &datatype, int power, int rows)
{
    static thread_local std::string name;
    name = datatype;
    TarnSpectrogramRowsRequest request;
    // Zero stands for the defaults here: a hop of one frame, one channel, no header and no flags.
    std::memset(&request, 0, sizeof request);
    request.size = sizeof request;
    request.datatype = name.c_str();
    request.power = power;
    // Asks for all the whole frames the input holds; 0 would ask for none.
    request.frameCount = -1;
    request.rowCount = rows;
    return request;
}

Rows ComputeRows(const TarnSpectrogramRowsRequest &request)
{
    Rows rows;
    // Fills the result with a pattern that makes levels non-null, so a null pointer after a
    // failure must have been written by the call. The size is set afterwards because the fill
    // overwrites it.
    std::memset(&rows.result, 0x5a, sizeof rows.result);
    rows.result.size = sizeof rows.result;
    rows.status = TarnCalcSpectrogram(&request, &rows.result);
    rows.levelsNull = rows.result.levels == nullptr;
    if (rows.Ok())
        rows.levels.assign(rows.result.levels,
                           rows.result.levels + static_cast<std::size_t>(rows.result.rows) * rows.result.count);
    // After a failure the pointer is not passed on, since it could still hold the fill pattern,
    // which was never allocated.
    freeBuffer(rows.Ok() ? rows.result.levels : nullptr);
    return rows;
}

// The frames [first, end) at the hop, laid out one after the other.
std::vector<std::uint8_t> Frames(const std::vector<std::uint8_t> &bytes, std::size_t frameBytes,
                                 std::size_t strideBytes, std::int64_t first, std::int64_t end)
{
    // Frames that overlap are copied in full each time, so the output can be longer than the
    // input: with a stride of half a frame, nearly twice as long.
    std::vector<std::uint8_t> out;
    for (std::int64_t f = first; f < end; ++f)
        out.insert(out.end(), bytes.begin() + f * strideBytes, bytes.begin() + f * strideBytes + frameBytes);
    return out;
}

// Rows against TarnCalcSpectrum over each row's frames, copied contiguous;
// a row whose frames are all zero has no data, NaN (where the spectrum is at
// the floor level, no frame averaged).
void ExpectRowsAreSpectra(const std::vector<std::uint8_t> &bytes, const TarnSpectrogramRowsRequest &request,
                          const Rows &got, const char *what)
{
    const TarnSampleFormat format = TarnSampleFormat::Parse(request.datatype);
    const int channels = request.channelCount == 0 ? 1 : request.channelCount;
    // The bytes from one sample to the next of the same channel, as the channels are interleaved:
    // three channels of ci8 give 2 * 3 = 6.
    const std::size_t span = format.SampleBytes() * static_cast<std::size_t>(channels);
    const std::size_t n = std::size_t(1) << request.power;
    const std::size_t hop = request.hop == 0 ? n : static_cast<std::size_t>(request.hop);
    // Drops the header and the skipped samples, so that frame 0 starts at the first byte and the
    // row arithmetic below needs no offsets.
    const std::vector<std::uint8_t> data(bytes.begin() + request.headerBytes + request.startSample * span, bytes.end());
    ASSERT_EQ(got.result.rows, request.rowCount) << what;
    for (int r = 0; r < got.result.rows; ++r) {
        // Integer division spreads the remainder over the rows without gap or overlap. For 37
        // frames in 5 rows the bounds are 0, 7, 14, 22, 29 and 37, so rows take 7 or 8 frames.
        const std::int64_t first = r * got.result.frames / got.result.rows;
        const std::int64_t end = (r + 1) * got.result.frames / got.result.rows;
        const std::vector<std::uint8_t> frames = Frames(data, n * span, hop * span, first, end);
        TarnSpectrumRequest spectrum = Request(request.datatype, request.power, end - first);
        spectrum.samples = frames.data();
        spectrum.sampleBytes = frames.size();
        spectrum.channelCount = request.channelCount;
        spectrum.channel = request.channel;
        const bool maximum = (request.flags & TARN_SPECTROGRAM_MAXIMUM) != 0;
        // The hold flag is what provides maxHold, which a maximum row is compared with below.
        spectrum.flags = maximum ? TARN_SPECTRUM_HOLD : 0;
        const Outcome expected = Compute(spectrum);
        ASSERT_TRUE(expected.Ok()) << expected.status.message;
        if (expected.frames == 0) {
            const std::vector<float> row = got.Row(r);
            EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](float v) { return std::isnan(v); }))
                << what << ", row " << r << " of zeros";
            continue;
        }
        EXPECT_TRUE(SameBits(got.Row(r), maximum ? expected.maxHold : expected.levels)) << what << ", row " << r;
    }
}

// Gives each test its own directory, which QTemporaryDir removes when the fixture is destroyed.
class SpectrogramExport : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string Add(const std::vector<std::uint8_t> &bytes)
    {
        // The running number keeps a second file in the same test from overwriting the first.
        const std::string path = dir.path().toStdString() + "/rec" + std::to_string(next++);
        EXPECT_TRUE(WriteBytes(path, bytes));
        return path;
    }
    QTemporaryDir dir;
    int next = 0;
};

// Counts single values, not samples, so complex data needs two for each sample and channel. The
// same seed gives the same bytes on every run.
std::vector<std::uint8_t> Noise(const std::string &datatype, std::size_t values, unsigned seed)
{
    std::vector<double> v(values);
    std::uint32_t x = seed * 2654435761u + 1;
    for (double &value : v) {
        x = x * 1664525u + 1013904223u;
        // The upper 24 bits become a fraction from 0 up to but not including 1, which is then
        // shifted and scaled to the range from -0.6 to 0.6.
        value = (static_cast<double>(x >> 8) / 16777216.0 - 0.5) * 1.2;
    }
    return Encode(v, TarnSampleFormat::Parse(datatype));
}

TEST_F(SpectrogramExport, EveryRowIsTheSpectrumOfItsFrames)
{
    // A hop of 0 means one frame length, a frame count of -1 all whole frames, and 0 threads
    // leaves the number to the library. The row with a header combines the offsets: from sample 10
    // at a hop of 48, its 1280 samples hold 26 frames, of which 25 are asked for.
    const struct {
        const char *what;
        const char *datatype;
        int power, channels, channel;
        std::size_t samples; // per channel
        int rows;
        std::int64_t hop, start, frameCount;
        std::uint64_t header;
        std::uint32_t flags;
        int threads;
    } table[] = {
        {"one row over every frame", "ci16_le", 6, 1, 0, 64 * 37, 1, 0, 0, -1, 0, 0, 0},
        {"rows of uneven frame counts", "ci16_le", 6, 1, 0, 64 * 37, 5, 0, 0, -1, 0, 0, 0},
        {"one frame per row", "cf32_le", 5, 1, 0, 32 * 9, 9, 0, 0, -1, 0, 0, 0},
        {"maximum", "cu8", 6, 1, 0, 64 * 40, 7, 0, 0, -1, 0, TARN_SPECTROGRAM_MAXIMUM, 0},
        {"half-overlapping frames", "ri16_be", 7, 1, 0, 128 * 30 + 17, 4, 64, 0, -1, 0, 0, 0},
        {"hop of one sample, maximum", "rf64_le", 4, 1, 0, 200, 11, 1, 0, -1, 0, TARN_SPECTROGRAM_MAXIMUM, 0},
        {"channel, header, start, count", "ci8", 6, 3, 2, 64 * 20, 3, 48, 10, 25, 5, 0, 0},
        {"a single thread", "ci16_le", 6, 1, 0, 64 * 37, 5, 0, 0, -1, 0, 0, 1},
    };
    for (const auto &row : table) {
        const TarnSampleFormat format = TarnSampleFormat::Parse(row.datatype);
        const std::size_t values = row.samples * static_cast<std::size_t>(row.channels) * (format.IsComplex() ? 2 : 1);
        // Header bytes that are not zero, so reading them as samples would change the levels.
        std::vector<std::uint8_t> bytes(row.header, 0x77);
        const std::vector<std::uint8_t> noise = Noise(row.datatype, values, static_cast<unsigned>(row.rows));
        bytes.insert(bytes.end(), noise.begin(), noise.end());
        TarnSpectrogramRowsRequest request = RowsRequest(row.datatype, row.power, row.rows);
        request.samples = bytes.data();
        request.sampleBytes = bytes.size();
        request.channelCount = row.channels;
        request.channel = row.channel;
        request.hop = row.hop;
        request.startSample = row.start;
        request.frameCount = row.frameCount;
        request.headerBytes = row.header;
        request.flags = row.flags;
        request.threads = row.threads;
        const Rows got = ComputeRows(request);
        ASSERT_TRUE(got.Ok()) << row.what << ": " << got.status.message;
        const std::size_t n = std::size_t(1) << row.power;
        const std::int64_t hop = row.hop == 0 ? static_cast<std::int64_t>(n) : row.hop;
        // The last frame must fit whole. With 128 * 30 + 17 = 3857 samples, frames of 128 and a
        // hop of 64, that is 3729 / 64 + 1 = 59 frames, the leftover samples being ignored.
        const std::int64_t whole = (static_cast<std::int64_t>(row.samples) - row.start - static_cast<std::int64_t>(n)) / hop + 1;
        EXPECT_EQ(got.result.frames, row.frameCount == -1 ? whole : row.frameCount) << row.what;
        EXPECT_EQ(got.result.hop, hop) << row.what;
        // Real input keeps half of the bins, so a power of 7 gives 64 levels for ri16_be.
        EXPECT_EQ(got.result.count, static_cast<int>(format.IsComplex() ? n : n / 2)) << row.what;
        ExpectRowsAreSpectra(bytes, request, got, row.what);
    }
}

// Zeros in a recording: rows of frames that are all zero have no data (NaN),
// and a row with some is the spectrum of its other frames alone, for the mean
// and the maximum, overlapping frames, in memory and in a file, on one thread
// and on all; TarnFindBursts takes rows without data as rows without bands.
TEST_F(SpectrogramExport, RowsOfZerosHaveNoData)
{
    const int power = 6, n = 64, rows = 6;
    const struct {
        const char *what;
        const char *datatype;
        std::int64_t hop;
        std::uint32_t flags;
    } table[] = {
        {"mean", "ci16_le", 0, 0},
        {"maximum", "cu8", 0, TARN_SPECTROGRAM_MAXIMUM},
        {"half-overlapping frames", "rf32_le", n / 2, 0},
    };
    for (const auto &row : table) {
        const TarnSampleFormat format = TarnSampleFormat::Parse(row.datatype);
        const std::size_t perSample = format.IsComplex() ? 2 : 1;
        // 24 frames of 64 back to back: frames 4 to 11 zero (rows 1 and 2 of
        // 4 frames each), frame 17 half and frame 18 all.
        const std::size_t samples = 24 * n;
        std::vector<double> values(samples * perSample);
        std::uint32_t x = 77;
        for (std::size_t i = 0; i < samples; ++i) {
            // The second range starts in the middle of frame 17, so that frame still holds noise
            // and must count, while frame 18 must not.
            const bool zero = (i >= 4 * n && i < 12 * n) || (i >= 17 * n + n / 2 && i < 19 * n);
            for (std::size_t k = 0; k < perSample; ++k) {
                // Advances for zeroed samples too, so the noise after a gap does not depend on
                // where the gap lies.
                x = x * 1664525u + 1013904223u;
                values[i * perSample + k] = zero ? 0.0 : (static_cast<double>(x >> 8) / 16777216.0 - 0.5) * 1.2;
            }
        }
        const std::vector<std::uint8_t> bytes = Encode(values, format);
        TarnSpectrogramRowsRequest request = RowsRequest(row.datatype, power, rows);
        request.hop = row.hop;
        request.flags = row.flags;
        request.samples = bytes.data();
        request.sampleBytes = bytes.size();
        const Rows memory = ComputeRows(request);
        ASSERT_TRUE(memory.Ok()) << row.what << ": " << memory.status.message;
        ExpectRowsAreSpectra(bytes, request, memory, row.what);
        // The row numbers below hold only for frames back to back. At a hop of 32 there are 47
        // frames, and only row 2, frames 15 to 22, lies wholly within the zeros.
        if (row.hop == 0) {
            for (int r = 0; r < rows; ++r) {
                const std::vector<float> levels = memory.Row(r);
                EXPECT_EQ(std::count_if(levels.begin(), levels.end(), [](float v) { return std::isnan(v); }),
                          r == 1 || r == 2 ? memory.result.count : 0)
                    << row.what << ", row " << r;
            }
            // Row 4, frames 16 to 19: the bits of frames 16, 17 and 19 alone.
            const std::size_t frameBytes = n * format.SampleBytes();
            // Copies frames 16 and 17, then 19, leaving out 18. The spectrum is therefore asked
            // for three frames although the row spans four.
            std::vector<std::uint8_t> kept(bytes.begin() + 16 * frameBytes, bytes.begin() + 18 * frameBytes);
            kept.insert(kept.end(), bytes.begin() + 19 * frameBytes, bytes.begin() + 20 * frameBytes);
            TarnSpectrumRequest spectrum = Request(row.datatype, power, 3);
            spectrum.samples = kept.data();
            spectrum.sampleBytes = kept.size();
            spectrum.flags = TARN_SPECTRUM_HOLD;
            const Outcome alone = Compute(spectrum);
            ASSERT_TRUE(alone.Ok()) << alone.status.message;
            EXPECT_TRUE(SameBits(memory.Row(4), row.flags != 0 ? alone.maxHold : alone.levels)) << row.what;
        }
        // With the pointer null the samples come from the file; the rest of the request stays the
        // same, so the levels must match bit for bit.
        request.samples = nullptr;
        const std::string path = Add(bytes);
        request.fileName = path.c_str();
        request.threads = 1;
        const Rows file = ComputeRows(request);
        ASSERT_TRUE(file.Ok()) << row.what << ": " << file.status.message;
        EXPECT_TRUE(SameBits(file.levels, memory.levels)) << row.what << ": a file on one thread";
        if (row.flags != 0)
            continue;

        // Starts at -1 so that the 0 expected below must have been written by the call.
        int32_t found = -1;
        TarnFindBurstsRequest bursts;
        std::memset(&bursts, 0, sizeof bursts);
        bursts.size = sizeof bursts;
        bursts.levels = memory.levels.data();
        bursts.rowCount = memory.result.rows;
        bursts.count = memory.result.count;
        bursts.frames = memory.result.frames;
        bursts.hop = memory.result.hop;
        // Row times and frequencies follow from these: 64 samples a frame at 1 MHz, and bins 1e6 /
        // 64 = 15625 Hz apart.
        bursts.frameSamples = n;
        bursts.sampleRate = 1e6;
        bursts.binWidth = 1e6 / n;
        bursts.burstCount = &found;
        const TarnStatus status = TarnFindBursts(&bursts);
        EXPECT_EQ(status.code, TARN_OK) << row.what << ": " << status.message;
        EXPECT_EQ(found, 0) << row.what << ": noise";
    }
}

// A file of several batches, read at a hop in parts, gives the memory's rows.
TEST_F(SpectrogramExport, FileReadAtAHopEqualsMemory)
{
    // 9000 * 256 complex samples of 4 bytes, about 9.2 MB. Frames of 256 at a hop of 96 share 160
    // samples with the next, so a batch has to carry samples over to the one after it.
    const std::vector<std::uint8_t> bytes = Noise("ci16_le", 2 * 256 * 9000, 3);
    const std::string path = Add(bytes);
    TarnSpectrogramRowsRequest request = RowsRequest("ci16_le", 8, 13);
    request.hop = 96;
    request.samples = bytes.data();
    request.sampleBytes = bytes.size();
    const Rows memory = ComputeRows(request);
    ASSERT_TRUE(memory.Ok()) << memory.status.message;
    request.samples = nullptr;
    request.fileName = path.c_str();
    const Rows file = ComputeRows(request);
    ASSERT_TRUE(file.Ok()) << file.status.message;
    // (2304000 - 256) / 96 + 1 gives 23998 frames; a hop that was ignored would give only 9000.
    EXPECT_GT(file.result.frames, 20000);
    EXPECT_TRUE(SameBits(file.levels, memory.levels));
    // The request now names the file, but the helper takes only the layout from it and the samples
    // from the bytes passed in.
    ExpectRowsAreSpectra(bytes, request, file, "file");
}

// Logs each fraction in the vector behind userData and asks to stop, by returning 1, on the first
// call only.
int32_t CancelAt(double fraction, void *userData)
{
    auto *calls = static_cast<std::vector<double> *>(userData);
    calls->push_back(fraction);
    return calls->size() == 1 ? 1 : 0;
}

TEST_F(SpectrogramExport, CancelStopsWithoutLevels)
{
    const std::vector<std::uint8_t> bytes = Noise("cu8", 2 * 64 * 100, 5);
    TarnSpectrogramRowsRequest request = RowsRequest("cu8", 6, 10);
    request.samples = bytes.data();
    request.sampleBytes = bytes.size();
    std::vector<double> calls;
    request.progress = CancelAt;
    request.progressUserData = &calls;
    const Rows got = ComputeRows(request);
    EXPECT_EQ(got.status.code, TARN_ERROR_CANCELLED);
    EXPECT_TRUE(got.levelsNull);
    // One call, made at fraction 0: progress is reported before any row is done, and not again
    // once the callback has asked to stop.
    EXPECT_EQ(calls, std::vector<double>{0.0});
}

TEST_F(SpectrogramExport, RefusesBadRequestsWithAStatusAndMessage)
{
    const std::vector<std::uint8_t> bytes = Noise("ci16_le", 2 * 64 * 10, 7); // 10 frames of 64
    // Each entry spoils one aspect of a valid request through a lambda without captures, which
    // converts to a plain function pointer. The input is 640 samples, 2560 bytes, so a hop of 32
    // holds 576 / 32 + 1 = 19 frames, a hop of 1 holds 577, and 2561 bytes is one too many. The
    // memory cap entry also asks for 0 frames, yet expects the argument error, so that check has
    // to come before the frame count.
    const struct {
        const char *what;
        void (*change)(TarnSpectrogramRowsRequest &);
        TarnStatusCode code;
        const char *message;
    } table[] = {
        {"no rows", [](TarnSpectrogramRowsRequest &r) { r.rowCount = 0; }, TARN_ERROR_INVALID_ARGUMENT,
         "a row count of 0"},
        {"negative rows", [](TarnSpectrogramRowsRequest &r) { r.rowCount = -3; }, TARN_ERROR_INVALID_ARGUMENT,
         "a row count of -3"},
        {"huge rows", [](TarnSpectrogramRowsRequest &r) { r.rowCount = TARN_MAX_SPECTROGRAM_ROWS + 1; },
         TARN_ERROR_INVALID_ARGUMENT, "1 to 1048576"},
        {"levels beyond the memory cap",
         [](TarnSpectrogramRowsRequest &r) { r.rowCount = TARN_MAX_SPECTROGRAM_ROWS, r.power = 10, r.frameCount = 0; },
         TARN_ERROR_INVALID_ARGUMENT, "ask for fewer rows"},
        {"more rows than frames", [](TarnSpectrogramRowsRequest &r) { r.rowCount = 11; }, TARN_ERROR_SHORT_INPUT,
         "fewer than the 11 rows"},
        {"shorter than one row", [](TarnSpectrogramRowsRequest &r) { r.rowCount = 1, r.frameCount = 0; },
         TARN_ERROR_SHORT_INPUT, "0 frames of 64 samples, fewer than the 1 rows"},
        {"shorter than one frame", [](TarnSpectrogramRowsRequest &r) { r.power = 10; }, TARN_ERROR_SHORT_INPUT,
         "fewer than one frame"},
        {"negative hop", [](TarnSpectrogramRowsRequest &r) { r.hop = -1; }, TARN_ERROR_INVALID_ARGUMENT,
         "a hop of -1"},
        {"hop beyond the frame", [](TarnSpectrogramRowsRequest &r) { r.hop = 65; }, TARN_ERROR_INVALID_ARGUMENT,
         "a hop of 65"},
        {"more frames than held at a hop", [](TarnSpectrogramRowsRequest &r) { r.hop = 32, r.frameCount = 20; },
         TARN_ERROR_SHORT_INPUT, "holds 19 whole frames"},
        {"the largest frame count at a hop", [](TarnSpectrogramRowsRequest &r) { r.hop = 1, r.frameCount = INT64_MAX; },
         TARN_ERROR_SHORT_INPUT, "holds 577 whole frames"},
        {"data beyond the input", [](TarnSpectrogramRowsRequest &r) { r.dataBytes = 2561; }, TARN_ERROR_SHORT_INPUT,
         "of samples asked for"},
        {"data bounding the frames", [](TarnSpectrogramRowsRequest &r) { r.dataBytes = 3 * 256; },
         TARN_ERROR_SHORT_INPUT, "fewer than the 4 rows"},
        {"unknown flag", [](TarnSpectrogramRowsRequest &r) { r.flags = 0x80; }, TARN_ERROR_INVALID_ARGUMENT, "flags"},
        {"reserved set", [](TarnSpectrogramRowsRequest &r) { r.reserved = 1; }, TARN_ERROR_INVALID_ARGUMENT,
         "reserved"},
        {"bad datatype", [](TarnSpectrogramRowsRequest &r) { r.datatype = "xx"; }, TARN_ERROR_INVALID_ARGUMENT,
         "not a SigMF datatype"},
        {"a size of 0", [](TarnSpectrogramRowsRequest &r) { r.size = 0; }, TARN_ERROR_INVALID_ARGUMENT, "size"},
    };
    for (const auto &row : table) {
        // Valid as it stands, ten frames for four rows, so a refusal can only come from the change
        // made below.
        TarnSpectrogramRowsRequest request = RowsRequest("ci16_le", 6, 4);
        request.samples = bytes.data();
        request.sampleBytes = bytes.size();
        row.change(request);
        const Rows got = ComputeRows(request);
        EXPECT_EQ(got.status.code, row.code) << row.what << ": " << got.status.message;
        EXPECT_NE(std::string(got.status.message).find(row.message), std::string::npos)
            << row.what << ": " << got.status.message;
        EXPECT_TRUE(got.levelsNull) << row.what;
        // The rows field held the fill pattern before the call, so 0 shows that a refusal clears
        // the result.
        EXPECT_EQ(got.result.rows, 0) << row.what;
    }
    TarnSpectrogramRowsResult result;
    // Only the size is set, as the call is refused for its null request and no other field is read
    // here.
    result.size = sizeof result;
    EXPECT_EQ(TarnCalcSpectrogram(nullptr, &result).code, TARN_ERROR_INVALID_ARGUMENT);
    const TarnSpectrogramRowsRequest request = RowsRequest("ci16_le", 6, 4);
    EXPECT_EQ(TarnCalcSpectrogram(&request, nullptr).code, TARN_ERROR_INVALID_ARGUMENT);
}

} // namespace
