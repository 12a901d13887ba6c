// TarnCalcSpectrum called directly: the same bits as CalcFFT and as the
// single-threaded definition for every thread count, every datatype giving
// the same spectrum, channels, header and start, memory input, progress,
// cancel, hold traces and every refusal.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dsp/core/TarnError.h"
#include "dsp/input/TarnFileFrames.h"
#include "dsp/spectrum/TarnSpectrumEngine.h"
#include "dsp/spectrum/TarnThreadPool.h"
#include "tarnscope.h"
#include "tests/api/TarnSpectrumTesting.h"
#include "tests/dsp/TarnSpectrumReference.h"
#include "tests/dsp/TarnTestSamples.h"

namespace {

using namespace TarnSpectrumTesting;

struct Released
{
    void operator()(float *p) const { freeBuffer(p); }
};

class SpectrumExport : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    std::string Path(const std::string &name) const { return dir.path().toStdString() + "/" + name; }

    std::string Add(const std::vector<std::uint8_t> &bytes)
    {
        const std::string path = Path("rec" + std::to_string(next++));
        EXPECT_TRUE(WriteBytes(path, bytes));
        return path;
    }

    static std::vector<std::uint8_t> Bytes(const std::vector<std::int16_t> &samples)
    {
        std::vector<std::uint8_t> bytes(2 * samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            bytes[2 * i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(samples[i]) & 0xff);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(samples[i]) >> 8);
        }
        return bytes;
    }

    static TarnSpectrumRequest OnFile(const std::string &path, const std::string &datatype, int power,
                                      std::int64_t frames)
    {
        TarnSpectrumRequest request = Request(datatype, power, frames);
        static thread_local std::string name;
        name = path;
        request.fileName = name.c_str();
        return request;
    }

    QTemporaryDir dir;
    int next = 0;
};

// ci16_le and ri16_le through TarnCalcSpectrum equal CalcFFT bit for bit.
TEST_F(SpectrumExport, SixteenBitEqualsCalcFFT)
{
    const std::string path = Add(Bytes(TarnTestSamples::Random(40000, 3)));
    const struct {
        bool isComplex;
        int power;
        int frames;
    } table[] = {{true, 2, 1}, {true, 5, 9}, {true, 12, 4}, {false, 12, 9}, {false, 3, 1000}, {true, 14, 1}};
    for (const auto &row : table) {
        const std::size_t bins = (std::size_t(1) << row.power) / (row.isComplex ? 1 : 2);
        const std::unique_ptr<float, Released> expected(CalcFFT(path.c_str(), row.isComplex, row.power, row.frames));
        ASSERT_NE(expected, nullptr);
        const Outcome got = Compute(OnFile(path, row.isComplex ? "ci16_le" : "ri16_le", row.power, row.frames));
        ASSERT_TRUE(got.Ok()) << got.status.message;
        EXPECT_EQ(got.frames, row.frames);
        EXPECT_TRUE(SameBits(got.levels, std::vector<float>(expected.get(), expected.get() + bins)))
            << (row.isComplex ? "complex" : "real") << " power " << row.power << ", " << row.frames << " frames";
    }
}

// Every thread count gives the bits of the single-threaded definition, for
// frame counts of none, one, and ones that leave a partial last batch.
TEST_F(SpectrumExport, SameBitsForEveryThreadCount)
{
    const int capacity = TarnThreadPool::Instance().Capacity();
    const struct {
        bool isComplex;
        int power;
    } sizes[] = {{true, 3}, {false, 10}, {true, 12}, {true, 16}};
    for (const auto &size : sizes) {
        const std::size_t n = std::size_t(1) << size.power;
        const auto batch = static_cast<int>(TarnSpectrumEngine::BatchFrames(n, capacity));
        const std::vector<int> frameCounts = {0, 1, batch + 1, 2 * batch + 3};
        const int most = frameCounts.back();
        const std::vector<std::int16_t> samples =
            TarnTestSamples::Random(static_cast<std::size_t>(most) * n * (size.isComplex ? 2 : 1), 7);
        const std::string path = Add(Bytes(samples));
        const std::vector<double> window = TarnSpectrumReference::BlackmanHarris(static_cast<int>(n));
        for (const int frames : frameCounts) {
            const std::vector<float> expected =
                TarnSpectrumReference::Spectrum(samples, size.isComplex, size.power, frames, window);
            for (const int threads : {1, 2, 3, 8, 0, 1 << 20}) {
                TarnSpectrumRequest request = OnFile(path, size.isComplex ? "ci16_le" : "ri16_le", size.power, frames);
                request.threads = threads;
                const Outcome got = Compute(request);
                ASSERT_TRUE(got.Ok()) << got.status.message;
                EXPECT_TRUE(SameBits(got.levels, expected))
                    << "power " << size.power << ", " << frames << " frames, " << threads << " threads";
            }
            const std::unique_ptr<float, Released> calc(CalcFFT(path.c_str(), size.isComplex, size.power, frames));
            EXPECT_TRUE(SameBits(std::vector<float>(calc.get(), calc.get() + expected.size()), expected))
                << "CalcFFT, power " << size.power << ", " << frames << " frames";
        }
    }
}

// CalcFFT on a file that ends inside a frame of a later batch, in a read
// part after the first and with half a sample: the partial frame over the one
// before, then repeated, exactly as the sequential definition reads it.
TEST_F(SpectrumExport, CalcFFTKeepsItsShortReadAcrossBatchesAndParts)
{
    const int power = 12;
    const std::size_t n = std::size_t(1) << power;
    const int capacity = TarnThreadPool::Instance().Capacity();
    const std::size_t batch = TarnSpectrumEngine::BatchFrames(n, capacity);
    std::vector<std::uint8_t> bytes = Bytes(TarnTestSamples::Random(2 * n * (batch + batch / 2), 37));
    bytes.resize(bytes.size() + 4 * 1000 + 3, 0x41); // part of one more frame, the last sample cut
    const std::string path = Add(bytes);
    const int frames = static_cast<int>(3 * batch);
    const std::vector<float> expected = TarnSpectrumReference::SpectrumOfBytes(
        bytes, true, power, frames, TarnSpectrumReference::BlackmanHarris(static_cast<int>(n)));
    const std::unique_ptr<float, Released> got(CalcFFT(path.c_str(), true, power, frames));
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(SameBits(std::vector<float>(got.get(), got.get() + n), expected));
}

// A stream (a named pipe) is read in order, batch after batch, however many
// threads compute: CalcFFT gives the bits of the file of the same bytes, with
// a full end and with one cut inside the last batch (repeated as the file's).
TEST_F(SpectrumExport, StreamsAreReadInOrderAcrossBatches)
{
    const int power = 10;
    const std::size_t n = std::size_t(1) << power;
    const int capacity = TarnThreadPool::Instance().Capacity();
    const std::size_t batch = TarnSpectrumEngine::BatchFrames(n, capacity);
    const int frames = static_cast<int>(4 * batch + 3);
    const std::vector<std::uint8_t> whole = Bytes(TarnTestSamples::Random(2 * n * (4 * batch + 3), 41));
    const std::string fifo = Path("stream");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A reader that stops early must fail the comparison, not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    for (const std::size_t cut : {std::size_t(0), 2 * n * 2 + 6}) {
        const std::vector<std::uint8_t> bytes(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(cut));
        const std::unique_ptr<float, Released> fromFile(CalcFFT(Add(bytes).c_str(), true, power, frames));
        // Written into the pipe in small pieces, as a live source would.
        std::thread writer([&fifo, &bytes] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            for (std::size_t at = 0; fd >= 0 && at < bytes.size();) {
                const ssize_t put = ::write(fd, bytes.data() + at, std::min<std::size_t>(4096, bytes.size() - at));
                if (put <= 0)
                    break;
                at += static_cast<std::size_t>(put);
            }
            ::close(fd);
        });
        const std::unique_ptr<float, Released> fromStream(CalcFFT(fifo.c_str(), true, power, frames));
        writer.join();
        ASSERT_NE(fromFile, nullptr) << "cut " << cut;
        ASSERT_NE(fromStream, nullptr) << "cut " << cut;
        EXPECT_TRUE(SameBits(std::vector<float>(fromStream.get(), fromStream.get() + n),
                             std::vector<float>(fromFile.get(), fromFile.get() + n)))
            << "cut " << cut;
    }
}

// A FIFO given to TarnCalcSpectrum is read to its end, never by its size:
// every whole frame (frame count -1) with holds gives the file's bits, and
// TarnReadStream gives its bytes once for computing them from memory.
TEST_F(SpectrumExport, FifoIsReadToItsEndAsTheFileOfItsBytes)
{
    const int power = 9;
    const std::vector<std::uint8_t> bytes = Bytes(TarnTestSamples::Random(2 * 512 * 37 + 2 * 100, 43));
    const std::string file = Add(bytes);
    const std::string fifo = Path("stream");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN);
    const auto feed = [&fifo, &bytes] {
        return std::thread([&fifo, &bytes] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            for (std::size_t at = 0; fd >= 0 && at < bytes.size();) {
                const ssize_t put = ::write(fd, bytes.data() + at, std::min<std::size_t>(3000, bytes.size() - at));
                if (put <= 0)
                    break;
                at += static_cast<std::size_t>(put);
            }
            ::close(fd);
        });
    };
    TarnSpectrumRequest request = OnFile(file, "ci16_le", power, -1);
    request.flags = TARN_SPECTRUM_HOLD;
    const Outcome expected = Compute(request);
    ASSERT_TRUE(expected.Ok()) << expected.status.message;
    ASSERT_EQ(expected.frames, 37);

    std::thread writer = feed();
    request.fileName = fifo.c_str();
    const Outcome streamed = Compute(request);
    writer.join();
    ASSERT_TRUE(streamed.Ok()) << streamed.status.message;
    EXPECT_EQ(streamed.frames, 37);
    EXPECT_TRUE(SameBits(streamed.levels, expected.levels));
    EXPECT_TRUE(SameBits(streamed.maxHold, expected.maxHold));
    EXPECT_TRUE(SameBits(streamed.minHold, expected.minHold));

    writer = feed();
    TarnStreamReadRequest read{};
    read.size = sizeof read;
    read.fileName = fifo.c_str();
    const TarnStatus status = TarnReadStream(&read);
    writer.join();
    ASSERT_EQ(status.code, TARN_OK) << status.message;
    ASSERT_EQ(read.byteCount, bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), read.bytes));
    request.samples = read.bytes;
    request.sampleBytes = read.byteCount;
    const Outcome fromMemory = Compute(request);
    EXPECT_TRUE(SameBits(fromMemory.levels, expected.levels));
    EXPECT_EQ(TarnReleaseStream(&read).code, TARN_OK);
    EXPECT_EQ(read.bytes, nullptr);

    // More than maxBytes is refused, not cut.
    writer = feed();
    read.maxBytes = bytes.size() - 1;
    const TarnStatus refused = TarnReadStream(&read);
    writer.join();
    EXPECT_EQ(refused.code, TARN_ERROR_OUT_OF_MEMORY) << refused.message;
    EXPECT_EQ(read.bytes, nullptr);
}

// The same two tones written in every datatype give the same levels up to
// each type's quantisation.
TEST_F(SpectrumExport, EveryDatatypeGivesTheSameSpectrum)
{
    const int power = 10;
    const int frames = 4;
    const std::size_t n = std::size_t(1) << power;
    for (const bool isComplex : {true, false}) {
        std::vector<double> values;
        for (std::size_t i = 0; i < frames * n; ++i) {
            const double t = static_cast<double>(i);
            if (isComplex) {
                values.push_back(0.5 * std::cos(0.3 * t) + 0.05 * std::cos(-1.7 * t));
                values.push_back(0.5 * std::sin(0.3 * t) + 0.05 * std::sin(-1.7 * t));
            } else {
                values.push_back(0.5 * std::cos(0.3 * t) + 0.05 * std::cos(1.7 * t));
            }
        }
        const std::string prefix = isComplex ? "c" : "r";
        const Outcome reference = Compute(OnFile(Add(Encode(values, TarnSampleFormat::Parse(prefix + "f64_le"))),
                                             prefix + "f64_le", power, frames));
        ASSERT_TRUE(reference.Ok()) << reference.status.message;
        const float peak = *std::max_element(reference.levels.begin(), reference.levels.end());
        // |X| / (N/2) of a tone of amplitude 0.5 is 0.5 times the window's
        // mean (0.35875), twice that for a complex tone; less up to 1 dB
        // between bins.
        EXPECT_NEAR(peak, 20.0 * std::log10(0.5 * 0.35875 * (isComplex ? 2 : 1)), 1.0);
        for (const char *type : {"f64_be", "f32_le", "f32_be", "i32_le", "i32_be", "u32_le", "u32_be", "i16_le",
                                 "i16_be", "u16_le", "u16_be", "i8", "u8"}) {
            const std::string datatype = prefix + type;
            const TarnSampleFormat format = TarnSampleFormat::Parse(datatype);
            const Outcome got = Compute(OnFile(Add(Encode(values, format)), datatype, power, frames));
            ASSERT_TRUE(got.Ok()) << datatype << ": " << got.status.message;
            ASSERT_EQ(got.levels.size(), reference.levels.size());
            // Within 0.05 dB wherever either stands well above the type's
            // quantisation noise (about -6 dB per bit, less with averaging),
            // so a wrongly centred or scaled type fails too.
            const double floor = format.ValueBytes() == 1 ? -40.0 : -70.0;
            double worst = 0.0;
            for (std::size_t p = 0; p < got.levels.size(); ++p)
                if (std::max(reference.levels[p], got.levels[p]) > floor)
                    worst = std::max(worst, std::fabs(double(got.levels[p]) - double(reference.levels[p])));
            EXPECT_LT(worst, 0.05) << datatype;
        }
    }
}

// Channel k of interleaved channels gives the bits of a file of channel k alone.
TEST_F(SpectrumExport, PicksTheChannelOfInterleavedOnes)
{
    const int power = 8, channels = 3, frames = 5;
    const std::size_t n = std::size_t(1) << power;
    for (const char *datatype : {"ci16_le", "rf32_be", "cu8"}) {
        const TarnSampleFormat format = TarnSampleFormat::Parse(datatype);
        const std::size_t perSample = format.IsComplex() ? 2 : 1;
        std::vector<double> all(channels * frames * n * perSample);
        std::vector<std::vector<double>> each(channels);
        for (std::size_t i = 0; i < frames * n; ++i)
            for (int k = 0; k < channels; ++k)
                for (std::size_t v = 0; v < perSample; ++v) {
                    const double value = 0.6 * std::sin((0.2 + 0.9 * k) * static_cast<double>(i) + 1.3 * v);
                    all[(i * channels + k) * perSample + v] = value;
                    each[k].push_back(value);
                }
        const std::string interleaved = Add(Encode(all, format));
        for (int k = 0; k < channels; ++k) {
            TarnSpectrumRequest request = OnFile(interleaved, datatype, power, frames);
            request.channelCount = channels;
            request.channel = k;
            const Outcome got = Compute(request);
            const Outcome alone = Compute(OnFile(Add(Encode(each[k], format)), datatype, power, frames));
            ASSERT_TRUE(got.Ok() && alone.Ok()) << got.status.message << alone.status.message;
            EXPECT_TRUE(SameBits(got.levels, alone.levels)) << datatype << " channel " << k;
        }
    }
}

// Header bytes and a start sample are skipped; bytes in memory give the
// bits of the same bytes in a file.
TEST_F(SpectrumExport, SkipsHeaderAndStartAndReadsMemoryAlike)
{
    const int power = 9, frames = 6;
    const std::size_t n = std::size_t(1) << power;
    const std::size_t header = 13, start = 301;
    const std::vector<std::uint8_t> samples = Bytes(TarnTestSamples::Random(2 * (start + frames * n), 17));
    const std::vector<std::uint8_t> tail(samples.begin() + 4 * start, samples.end());
    std::vector<std::uint8_t> withHeader(header + samples.size(), 0xee);
    std::copy(samples.begin(), samples.end(), withHeader.begin() + header);

    const Outcome plain = Compute(OnFile(Add(tail), "ci16_le", power, -1));
    ASSERT_TRUE(plain.Ok()) << plain.status.message;
    EXPECT_EQ(plain.frames, frames);

    TarnSpectrumRequest skipping = OnFile(Add(withHeader), "ci16_le", power, -1);
    skipping.headerBytes = header;
    skipping.startSample = start;
    const Outcome fromFile = Compute(skipping);
    EXPECT_TRUE(fromFile.Ok()) << fromFile.status.message;
    EXPECT_EQ(fromFile.frames, frames);
    EXPECT_TRUE(SameBits(fromFile.levels, plain.levels));

    // In memory, at an odd address: the header's 13 bytes put the samples there.
    TarnSpectrumRequest inMemory = skipping;
    inMemory.fileName = nullptr;
    inMemory.samples = withHeader.data();
    inMemory.sampleBytes = withHeader.size();
    const Outcome fromMemory = Compute(inMemory);
    EXPECT_TRUE(fromMemory.Ok()) << fromMemory.status.message;
    EXPECT_TRUE(SameBits(fromMemory.levels, plain.levels));
}

// dataBytes ends the recording before its input does: bytes after it (here
// a later capture's header and a partial sample) are never read nor counted,
// and a bound beyond the input is refused. A request of the layout before
// the field reads as one without a bound.
TEST_F(SpectrumExport, DataBytesBoundTheRecording)
{
    const int power = 8, frames = 3;
    const std::size_t n = std::size_t(1) << power;
    const std::vector<std::uint8_t> samples = Bytes(TarnTestSamples::Random(2 * frames * n, 29));
    std::vector<std::uint8_t> followed = samples;
    followed.insert(followed.end(), 7, 0x7f); // not a whole ci16 sample
    const std::string plainPath = Add(samples), followedPath = Add(followed);

    const Outcome plain = Compute(OnFile(plainPath, "ci16_le", power, -1));
    ASSERT_TRUE(plain.Ok()) << plain.status.message;

    TarnSpectrumRequest bounded = OnFile(followedPath, "ci16_le", power, -1);
    EXPECT_EQ(Compute(bounded).status.code, TARN_ERROR_INVALID_ARGUMENT) << "unbounded: not a whole number of samples";
    bounded.dataBytes = samples.size();
    const Outcome got = Compute(bounded);
    ASSERT_TRUE(got.Ok()) << got.status.message;
    EXPECT_EQ(got.frames, frames);
    EXPECT_TRUE(SameBits(got.levels, plain.levels));

    TarnSpectrumRequest inMemory = bounded;
    inMemory.fileName = nullptr;
    inMemory.samples = followed.data();
    inMemory.sampleBytes = followed.size();
    const Outcome fromMemory = Compute(inMemory);
    ASSERT_TRUE(fromMemory.Ok()) << fromMemory.status.message;
    EXPECT_TRUE(SameBits(fromMemory.levels, plain.levels));

    bounded.dataBytes = followed.size() + 4;
    const Outcome beyond = Compute(bounded);
    EXPECT_EQ(beyond.status.code, TARN_ERROR_SHORT_INPUT);
    EXPECT_TRUE(beyond.arraysNull);

    TarnSpectrumRequest older = OnFile(plainPath, "ci16_le", power, -1);
    older.size = offsetof(TarnSpectrumRequest, dataBytes);
    older.dataBytes = 1; // beyond the older layout: never read
    const Outcome fromOlder = Compute(older);
    ASSERT_TRUE(fromOlder.Ok()) << fromOlder.status.message;
    EXPECT_TRUE(SameBits(fromOlder.levels, plain.levels));
    older.size = offsetof(TarnSpectrumRequest, dataBytes) - 1;
    EXPECT_EQ(Compute(older).status.code, TARN_ERROR_INVALID_ARGUMENT);
}

// With one frame both holds equal the mean; over several, they are the
// per-bin maximum and minimum of the frames' own spectra.
TEST_F(SpectrumExport, HoldTracesAreTheExtremesOfTheFrames)
{
    const int power = 7, frames = 5;
    const std::size_t n = std::size_t(1) << power;
    const std::string path = Add(Bytes(TarnTestSamples::Random(2 * frames * n, 23)));
    TarnSpectrumRequest request = OnFile(path, "ci16_le", power, 1);
    request.flags = TARN_SPECTRUM_HOLD;
    const Outcome one = Compute(request);
    ASSERT_TRUE(one.Ok()) << one.status.message;
    EXPECT_TRUE(SameBits(one.maxHold, one.levels));
    EXPECT_TRUE(SameBits(one.minHold, one.levels));

    std::vector<float> highest(n, -INFINITY), lowest(n, INFINITY);
    for (int f = 0; f < frames; ++f) {
        TarnSpectrumRequest single = OnFile(path, "ci16_le", power, 1);
        single.startSample = static_cast<std::int64_t>(f * n);
        const Outcome got = Compute(single);
        ASSERT_TRUE(got.Ok());
        for (std::size_t p = 0; p < n; ++p) {
            highest[p] = std::max(highest[p], got.levels[p]);
            lowest[p] = std::min(lowest[p], got.levels[p]);
        }
    }
    request.frameCount = frames;
    request.threads = 3;
    const Outcome all = Compute(request);
    ASSERT_TRUE(all.Ok());
    EXPECT_TRUE(SameBits(all.maxHold, highest));
    EXPECT_TRUE(SameBits(all.minHold, lowest));
    request.flags = 0;
    EXPECT_TRUE(Compute(request).maxHold.empty()) << "no hold traces unless asked for";
}

// A recording of noise frames (N), frames of zeros (0) and of values the
// window takes to zero (t, for floats) as they are laid out, and its noise
// frames alone; every frame's noise its own.
struct GappedRecording
{
    std::vector<std::uint8_t> bytes, noiseAlone;
    std::int64_t noiseFrames = 0;

    GappedRecording(const TarnSampleFormat &format, int power, const std::string &layout)
    {
        const std::size_t values = (std::size_t(1) << power) * (format.IsComplex() ? 2 : 1);
        std::vector<double> all, noise;
        std::uint32_t x = 12345;
        for (const char frame : layout) {
            for (std::size_t i = 0; i < values; ++i) {
                x = x * 1664525u + 1013904223u;
                const double value = frame == 'N'   ? (static_cast<double>(x >> 8) / 16777216.0 - 0.5) * 1.2
                                     : frame == 't' ? 1e-300
                                                    : 0.0;
                all.push_back(value);
                if (frame == 'N')
                    noise.push_back(value);
            }
            noiseFrames += frame == 'N';
        }
        bytes = Encode(all, format);
        noiseAlone = Encode(noise, format);
    }
};

// Frames of zeros (silence, zero padding) are gaps: the mean and the holds
// leave them out, so that a recording with them gives the bits of its noise
// frames alone, framesAveraged counts those, in one batch and across batches,
// for every thread count and for unsigned types, whose zero is their
// midpoint. CalcFFT keeps counting a zero magnitude as 0 dB. A recording of
// zeros only is the floor level throughout, no frame averaged.
TEST_F(SpectrumExport, FramesOfZerosAreLeftOut)
{
    const std::size_t batch = TarnSpectrumEngine::BatchFrames(1024, TarnThreadPool::Instance().Capacity());
    const struct {
        const char *datatype;
        int power;
        std::string layout;
    } table[] = {
        {"ci16_le", 8, "NN000N00NN"},
        {"cu8", 6, "0N0N0"},
        {"rf32_le", 7, "N000000N"},
        {"cf64_le", 6, "tNtN0"},
        {"ci16_le", 10, std::string(batch - 3, 'N') + "000000" + std::string(batch, 'N') + "00"},
        {"ri16_le", 5, "000"},
    };
    for (const auto &row : table) {
        const TarnSampleFormat format = TarnSampleFormat::Parse(row.datatype);
        const GappedRecording recording(format, row.power, row.layout);
        const std::string path = Add(recording.bytes);
        const auto frames = static_cast<std::int64_t>(row.layout.size());
        SCOPED_TRACE(std::string(row.datatype) + " " + (frames > 20 ? "across batches" : row.layout));
        Outcome alone;
        if (recording.noiseFrames > 0) {
            TarnSpectrumRequest request = Request(row.datatype, row.power, recording.noiseFrames);
            request.samples = recording.noiseAlone.data();
            request.sampleBytes = recording.noiseAlone.size();
            request.flags = TARN_SPECTRUM_HOLD;
            alone = Compute(request);
            ASSERT_TRUE(alone.Ok()) << alone.status.message;
        } else {
            const std::size_t bins = (std::size_t(1) << row.power) / (format.IsComplex() ? 1 : 2);
            alone.levels = alone.maxHold = alone.minHold = std::vector<float>(bins, TARN_ZERO_BIN_LEVEL);
        }
        for (const int threads : {1, 3, 0}) {
            TarnSpectrumRequest request = OnFile(path, row.datatype, row.power, -1);
            request.flags = TARN_SPECTRUM_HOLD;
            request.threads = threads;
            const Outcome got = Compute(request);
            ASSERT_TRUE(got.Ok()) << got.status.message;
            EXPECT_EQ(got.frames, recording.noiseFrames) << threads << " threads";
            EXPECT_TRUE(SameBits(got.levels, alone.levels)) << threads << " threads";
            EXPECT_TRUE(SameBits(got.maxHold, alone.maxHold) && SameBits(got.minHold, alone.minHold))
                << threads << " threads";
        }
        if (format.Encoding() == TarnValueEncoding::I16 && !format.BigEndian()) {
            const std::unique_ptr<float, Released> calc(
                CalcFFT(path.c_str(), format.IsComplex(), row.power, static_cast<int32_t>(frames)));
            ASSERT_NE(calc, nullptr);
            const std::vector<float> calcLevels(calc.get(), calc.get() + alone.levels.size());
            EXPECT_TRUE(SameBits(calcLevels, TarnSpectrumReference::SpectrumOfBytes(
                                                 recording.bytes, format.IsComplex(), row.power, static_cast<int>(frames),
                                                 TarnSpectrumReference::BlackmanHarris(1 << row.power))))
                << "CalcFFT: zero magnitudes at 0 dB";
            EXPECT_FALSE(SameBits(calcLevels, alone.levels));
        }
    }
}

// A zero magnitude in a frame that is not all zero has the floor level, in
// the mean and the holds, where CalcFFT gives 0 dB: the I values 0, s, -s, 0
// windowed by the symmetric window sum to exactly 0 at 0 Hz.
TEST_F(SpectrumExport, AZeroMagnitudeHasTheFloorLevel)
{
    const std::string path = Add(Bytes({0, 0, 1000, 0, -1000, 0, 0, 0}));
    TarnSpectrumRequest request = OnFile(path, "ci16_le", 2, 1);
    request.flags = TARN_SPECTRUM_HOLD;
    const Outcome got = Compute(request);
    ASSERT_TRUE(got.Ok()) << got.status.message;
    ASSERT_EQ(got.levels.size(), 4u);
    const std::unique_ptr<float, Released> calc(CalcFFT(path.c_str(), true, 2, 1));
    ASSERT_NE(calc, nullptr);
    for (std::size_t p = 0; p < 4; ++p) {
        if (p == 2) {
            EXPECT_EQ(got.levels[p], TARN_ZERO_BIN_LEVEL);
            EXPECT_EQ(got.minHold[p], TARN_ZERO_BIN_LEVEL);
            EXPECT_EQ(calc.get()[p], 0.0f);
        } else {
            EXPECT_GT(got.levels[p], -200.0f) << "bin " << p;
            EXPECT_EQ(got.levels[p], calc.get()[p]) << "bin " << p;
        }
    }
}

struct ProgressLog
{
    std::vector<double> fractions;
    int cancelAt = -1;        // the call (counted from 0) that returns nonzero
    bool cancelAtEnd = false; // return nonzero when called with 1
};

int32_t LogProgress(double fraction, void *userData)
{
    auto *log = static_cast<ProgressLog *>(userData);
    log->fractions.push_back(fraction);
    const bool cancel = static_cast<int>(log->fractions.size()) - 1 == log->cancelAt ||
                        (log->cancelAtEnd && fraction == 1.0);
    return cancel ? 1 : 0;
}

TEST_F(SpectrumExport, ProgressRisesToOneAndCancelStopsWithoutAResult)
{
    const int power = 12;
    const std::size_t n = std::size_t(1) << power;
    const int frames = 3000;
    std::vector<std::uint8_t> memory(frames * n * 2, 0);
    for (std::size_t i = 0; i < memory.size(); ++i)
        memory[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    TarnSpectrumRequest request = Request("cu8", power, frames);
    request.samples = memory.data();
    request.sampleBytes = memory.size();
    request.threads = 1; // long enough for a report or two in between
    request.progress = LogProgress;

    ProgressLog log;
    request.progressUserData = &log;
    const Outcome done = Compute(request);
    ASSERT_TRUE(done.Ok()) << done.status.message;
    ASSERT_GE(log.fractions.size(), 2u);
    EXPECT_EQ(log.fractions.front(), 0.0);
    EXPECT_EQ(log.fractions.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(log.fractions.begin(), log.fractions.end()));
    EXPECT_EQ(std::count(log.fractions.begin(), log.fractions.end(), 1.0), 1) << "1 is reported once, last";

    const struct {
        int cancelAt;
        bool cancelAtEnd;
    } cancels[] = {{0, false}, {-1, true}};
    for (const auto &c : cancels) {
        ProgressLog cancelling;
        cancelling.cancelAt = c.cancelAt;
        cancelling.cancelAtEnd = c.cancelAtEnd;
        request.progressUserData = &cancelling;
        request.threads = 0;
        const Outcome cancelled = Compute(request);
        EXPECT_EQ(cancelled.status.code, TARN_ERROR_CANCELLED) << cancelled.status.message;
        EXPECT_TRUE(cancelled.arraysNull);
        EXPECT_EQ(cancelled.count, 0);
        if (c.cancelAt == 0) {
            EXPECT_EQ(cancelling.fractions.size(), 1u) << "no call after the one that cancelled";
        }
    }
}

// A NaN or infinite float sample makes every level of its frame's mean NaN
// or infinite (the transform spreads it over all bins), and in both thread
// paths alike; the frames without one are unaffected.
TEST_F(SpectrumExport, NonFiniteSamplesGiveNonFiniteLevels)
{
    const int power = 10;
    const std::size_t n = std::size_t(1) << power;
    for (const float bad : {NAN, INFINITY, -INFINITY}) {
        std::vector<float> values(2 * n * 3);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = 0.01f * static_cast<float>(static_cast<int>(i * 7919 % 13) - 6);
        values[2 * n + 5] = bad; // in the second frame
        for (const int threads : {1, 0}) {
            TarnSpectrumRequest request = Request("cf32_le", power, 3);
            request.samples = values.data();
            request.sampleBytes = values.size() * sizeof(float);
            request.threads = threads;
            const Outcome all = Compute(request);
            ASSERT_TRUE(all.Ok()) << all.status.message;
            EXPECT_TRUE(std::none_of(all.levels.begin(), all.levels.end(), [](float v) { return std::isfinite(v); }))
                << bad << ", " << threads << " threads";
            request.frameCount = 1; // the first frame alone
            const Outcome first = Compute(request);
            ASSERT_TRUE(first.Ok()) << first.status.message;
            EXPECT_TRUE(std::all_of(first.levels.begin(), first.levels.end(), [](float v) { return std::isfinite(v); }));
        }
    }
}

// A progress callback may compute another spectrum of the same size on the
// same thread: the two computations do not share the thread's buffers.
struct NestedRun
{
    TarnSpectrumRequest inner;
    std::vector<float> levels;
    int calls = 0;
};

int32_t ComputeInside(double, void *userData)
{
    auto *nested = static_cast<NestedRun *>(userData);
    if (nested->calls++ == 0) {
        const Outcome got = Compute(nested->inner);
        nested->levels = got.levels;
    }
    return 0;
}

TEST_F(SpectrumExport, ProgressCallbackMayComputeAnotherSpectrum)
{
    const int power = 10;
    const std::vector<std::int16_t> outerSamples = TarnTestSamples::Random(2 * 1024 * 40, 41);
    const std::vector<std::int16_t> innerSamples = TarnTestSamples::Random(2 * 1024 * 40, 43);
    const std::string outerPath = Add(Bytes(outerSamples));
    const std::string innerPath = Add(Bytes(innerSamples));
    const std::string innerName = innerPath;
    const std::vector<double> window = TarnSpectrumReference::BlackmanHarris(1 << power);

    NestedRun nested;
    nested.inner = Request("ci16_le", power, 40);
    nested.inner.fileName = innerName.c_str();
    nested.inner.threads = 1;
    // Leave the thread's kept buffers behind, then compute around a nested call.
    ASSERT_TRUE(Compute(nested.inner).Ok());
    TarnSpectrumRequest outer = OnFile(outerPath, "ci16_le", power, 40);
    outer.threads = 1;
    outer.progress = ComputeInside;
    outer.progressUserData = &nested;
    const Outcome got = Compute(outer);
    ASSERT_TRUE(got.Ok()) << got.status.message;
    EXPECT_TRUE(SameBits(got.levels, TarnSpectrumReference::Spectrum(outerSamples, true, power, 40, window)));
    EXPECT_TRUE(SameBits(nested.levels, TarnSpectrumReference::Spectrum(innerSamples, true, power, 40, window)));
}

// Every refusal: its status, a message naming the problem, no arrays.
TEST_F(SpectrumExport, RefusesBadRequestsWithAStatusAndMessage)
{
    const std::string recording = Add(Bytes(TarnTestSamples::Random(2 * 64 * 3, 29))); // 3 frames of 64
    const std::string odd = Add(std::vector<std::uint8_t>(4 * 64 + 3, 1));
    const std::string missing = Path("missing.raw");
    const std::string folder = dir.path().toStdString();
    const struct {
        const char *what;
        void (*change)(TarnSpectrumRequest &, const std::string &);
        const std::string *file;
        TarnStatusCode code;
        const char *message;
    } table[] = {
        {"an invalid datatype", [](TarnSpectrumRequest &r, const std::string &) { r.datatype = "ci16"; }, &recording,
         TARN_ERROR_INVALID_ARGUMENT, "'ci16' is not a SigMF datatype"},
        {"no datatype", [](TarnSpectrumRequest &r, const std::string &) { r.datatype = nullptr; }, &recording,
         TARN_ERROR_INVALID_ARGUMENT, "no datatype"},
        {"header beyond the file", [](TarnSpectrumRequest &r, const std::string &) { r.headerBytes = 769; },
         &recording, TARN_ERROR_SHORT_INPUT, "beyond the end"},
        {"channel = channel count", [](TarnSpectrumRequest &r, const std::string &) { r.channelCount = 2, r.channel = 2; },
         &recording, TARN_ERROR_INVALID_ARGUMENT, "no channel 2"},
        {"negative channel", [](TarnSpectrumRequest &r, const std::string &) { r.channel = -1; }, &recording,
         TARN_ERROR_INVALID_ARGUMENT, "no channel -1"},
        {"negative channel count", [](TarnSpectrumRequest &r, const std::string &) { r.channelCount = -2; },
         &recording, TARN_ERROR_INVALID_ARGUMENT, "channel count"},
        {"shorter than one frame", [](TarnSpectrumRequest &r, const std::string &) { r.power = 8, r.frameCount = -1; },
         &recording, TARN_ERROR_SHORT_INPUT, "fewer than one frame"},
        {"more frames than held", [](TarnSpectrumRequest &r, const std::string &) { r.frameCount = 4; }, &recording,
         TARN_ERROR_SHORT_INPUT, "holds 3 whole frames"},
        {"the largest frame count", [](TarnSpectrumRequest &r, const std::string &) { r.frameCount = INT64_MAX; },
         &recording, TARN_ERROR_SHORT_INPUT, "holds 3 whole frames"},
        {"start beyond the frames", [](TarnSpectrumRequest &r, const std::string &) { r.startSample = 129; },
         &recording, TARN_ERROR_SHORT_INPUT, "from sample 129"},
        {"start beyond the end", [](TarnSpectrumRequest &r, const std::string &) { r.startSample = 193, r.frameCount = 0; },
         &recording, TARN_ERROR_SHORT_INPUT, "beyond the end"},
        {"not whole samples", [](TarnSpectrumRequest &, const std::string &) {}, &odd, TARN_ERROR_INVALID_ARGUMENT,
         "not a whole number"},
        {"power below 2", [](TarnSpectrumRequest &r, const std::string &) { r.power = 1; }, &recording,
         TARN_ERROR_INVALID_ARGUMENT, "power 1"},
        {"complex power 30", [](TarnSpectrumRequest &r, const std::string &) { r.power = 30; }, &recording,
         TARN_ERROR_INVALID_ARGUMENT, "2 to 29"},
        {"real power 31", [](TarnSpectrumRequest &r, const std::string &) { r.datatype = "ri16_le", r.power = 31; },
         &recording, TARN_ERROR_INVALID_ARGUMENT, "2 to 30"},
        {"negative threads", [](TarnSpectrumRequest &r, const std::string &) { r.threads = -1; }, &recording,
         TARN_ERROR_INVALID_ARGUMENT, "thread limit"},
        {"negative start", [](TarnSpectrumRequest &r, const std::string &) { r.startSample = -1; }, &recording,
         TARN_ERROR_INVALID_ARGUMENT, "start sample"},
        {"frame count -2", [](TarnSpectrumRequest &r, const std::string &) { r.frameCount = -2; }, &recording,
         TARN_ERROR_INVALID_ARGUMENT, "frame count"},
        {"unknown flag", [](TarnSpectrumRequest &r, const std::string &) { r.flags = 0x100; }, &recording,
         TARN_ERROR_INVALID_ARGUMENT, "flags"},
        {"missing file", [](TarnSpectrumRequest &, const std::string &) {}, &missing, TARN_ERROR_IO, "cannot open"},
        {"a directory", [](TarnSpectrumRequest &, const std::string &) {}, &folder, TARN_ERROR_IO, "directory"},
        {"no input", [](TarnSpectrumRequest &r, const std::string &) { r.fileName = nullptr; }, &recording,
         TARN_ERROR_INVALID_ARGUMENT, "neither"},
        {"a size of 0", [](TarnSpectrumRequest &r, const std::string &) { r.size = 0; }, &recording,
         TARN_ERROR_INVALID_ARGUMENT, "size"},
    };
    for (const auto &row : table) {
        TarnSpectrumRequest request = OnFile(*row.file, "ci16_le", 6, 3);
        row.change(request, *row.file);
        const Outcome got = Compute(request);
        EXPECT_EQ(got.status.code, row.code) << row.what << ": " << got.status.message;
        EXPECT_NE(std::string(got.status.message).find(row.message), std::string::npos)
            << row.what << ": " << got.status.message;
        EXPECT_TRUE(got.arraysNull) << row.what;
    }
    TarnSpectrumResult result;
    result.size = sizeof result;
    EXPECT_EQ(TarnCalcSpectrum(nullptr, &result).code, TARN_ERROR_INVALID_ARGUMENT);
    const TarnSpectrumRequest request = OnFile(recording, "ci16_le", 6, 3);
    EXPECT_EQ(TarnCalcSpectrum(&request, nullptr).code, TARN_ERROR_INVALID_ARGUMENT);
    // No frames is a request like any other: the zeros CalcFFT gives.
    const Outcome none = Compute(OnFile(recording, "ci16_le", 6, 0));
    EXPECT_TRUE(none.Ok());
    EXPECT_EQ(none.levels, std::vector<float>(64, 0.0f));
}

// Measured plans: levels within a hair of the estimated plans' (not the same
// bits), the same bits on every call, and the wisdom stored where it is said.
TEST_F(SpectrumExport, MeasuredPlansStoreTheirWisdom)
{
    const std::string wisdom = Path("cache/wisdom");
    ASSERT_EQ(setenv("TARNSCOPE_WISDOM", wisdom.c_str(), 1), 0);
    const std::string path = Add(Bytes(TarnTestSamples::Random(2 * 8 * 1024, 31)));
    TarnSpectrumRequest request = OnFile(path, "ci16_le", 10, -1);
    const Outcome estimated = Compute(request);
    request.flags = TARN_SPECTRUM_MEASURED_PLANS;
    const Outcome measured = Compute(request);
    const Outcome again = Compute(request);
    unsetenv("TARNSCOPE_WISDOM");
    ASSERT_TRUE(estimated.Ok() && measured.Ok() && again.Ok()) << measured.status.message;
    EXPECT_TRUE(SameBits(measured.levels, again.levels));
    for (std::size_t p = 0; p < measured.levels.size(); ++p)
        EXPECT_NEAR(measured.levels[p], estimated.levels[p], 1e-3) << "bin " << p;
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(wisdom))) << wisdom;
}

// A file that holds fewer bytes than were counted when it was opened (it
// shrank): a status, not stale bytes.
TEST_F(SpectrumExport, FileThatEndsEarlyGivesShortInput)
{
    const std::string path = Add(std::vector<std::uint8_t>(1000, 7));
    TarnFileFrames frames(::open(path.c_str(), O_RDONLY), path, 0, 400, TarnFileFrames::AtEnd::Fail);
    frames.Reserve(2, 2);
    frames.Read(0, 2, 0, 0);
    EXPECT_NE(frames.Frames(0, 2, 0), nullptr);
    try {
        frames.Read(2, 1, 1, 0);
        frames.Frames(2, 1, 1);
        ADD_FAILURE() << "a short read passed";
    } catch (const TarnError &error) {
        EXPECT_EQ(error.Code(), TARN_ERROR_SHORT_INPUT);
        EXPECT_NE(std::string(error.what()).find("shrank"), std::string::npos) << error.what();
    }
}

} // namespace
