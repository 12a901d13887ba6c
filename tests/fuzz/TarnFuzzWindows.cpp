// The window generators and TarnFFTCalcByFFTW's set-up cache with arbitrary
// lengths, powers and type codes. Every window of length n > 2 has exactly n
// values, is symmetric bit for bit, has 1 in the middle of an odd length,
// rises towards the middle and stays within [0, 1]; lengths up to 2 give none.
// Prepare rebuilds the window only when size or type change and the plan
// only when the size changes, holds the window of its type (codes outside the
// table falling back to type 0), and a calculator prepared through any
// sequence computes what a fresh one prepared once computes.
//
// Input: a sequence of operations.

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dsp/spectrum/TarnFFTCalcByFFTW.h"
#include "dsp/spectrum/TarnWindows.h"
#include "tests/fuzz/TarnFuzzInput.h"
#include "tests/fuzz/TarnFuzzReference.h"

namespace {

using TarnFuzzReference::AllocatedBytes;

constexpr int kMaxLength = 1 << 16;
constexpr int kMaxOperations = 24;

int TypeCode(TarnFuzzInput &input)
{
    const std::uint8_t kind = input.Byte();
    if (kind < 200)
        return static_cast<int>(kind % 8) - 2; // -2 .. 5: the table, Custom and both neighbours
    const int odd[] = {std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 7, 100, -100};
    return input.Pick(odd);
}

int Length(TarnFuzzInput &input)
{
    const std::uint8_t kind = input.Byte();
    if (kind < 64)
        return input.Int(0, 12);
    if (kind < 80)
        return kMaxLength - input.Int(0, 2);
    return input.Int(0, kMaxLength);
}

// The generator that code selects on a calculator without a custom window.
WindowGenerator Expected(int code)
{
    switch (code) {
    case 1: return HammingWindow;
    case 2: return HannWindow;
    case 3: return BlackmanWindow;
    case 4: return TriangularWindow;
    default: return BlackmanHarrisWindow;
    }
}

// A custom window with a recognisable shape: k / n rising, mirrored.
double *RampWindow(int n)
{
    if (n <= 2)
        return nullptr;
    double *w = new double[static_cast<std::size_t>(n)];
    for (int k = 0; k < n; ++k)
        w[k] = static_cast<double>(std::min(k, n - 1 - k) + 1) / n;
    return w;
}

void CheckWindow(const double *w, int n, int code)
{
    if (n <= 2) {
        TARN_FUZZ_CHECK(w == nullptr, "code %d, length %d: expected no window", code, n);
        return;
    }
    TARN_FUZZ_CHECK(w != nullptr, "code %d, length %d: expected a window", code, n);
    const long long bytes = AllocatedBytes(w);
    TARN_FUZZ_CHECK(bytes < 0 || bytes == static_cast<long long>(n) * 8,
                    "code %d, length %d: the array has %lld bytes", code, n, bytes);
    for (int k = 0; k < n; ++k) {
        TARN_FUZZ_CHECK(std::memcmp(&w[k], &w[n - 1 - k], sizeof(double)) == 0,
                        "code %d, length %d: w[%d] = %.17g differs from w[%d] = %.17g", code, n, k, w[k],
                        n - 1 - k, w[n - 1 - k]);
        // Blackman's end values are within 1e-16 of 0, on either side.
        TARN_FUZZ_CHECK(std::isfinite(w[k]) && w[k] >= -1e-16 && w[k] <= 1.0 + 1e-15,
                        "code %d, length %d: w[%d] = %.17g outside [0, 1]", code, n, k, w[k]);
        if (k > 0 && k <= (n - 1) / 2)
            TARN_FUZZ_CHECK(w[k] >= w[k - 1] - 1e-15, "code %d, length %d: w[%d] = %.17g below w[%d] = %.17g",
                            code, n, k, w[k], k - 1, w[k - 1]);
    }
    if (n % 2 != 0)
        TARN_FUZZ_CHECK(w[(n - 1) / 2] == 1.0, "code %d, length %d: the middle value is %.17g, expected 1", code,
                        n, w[(n - 1) / 2]);
}

const std::string &SampleFile()
{
    static const std::string path = [] {
        const char *dir = std::getenv("TMPDIR");
        return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/tarn-fuzz-windows-" +
               std::to_string(getpid()) + ".raw";
    }();
    return path;
}

void WriteSamples(TarnFuzzInput &input)
{
    // Two full complex frames of the largest size, from a seeded generator.
    std::uint32_t state = input.U32() | 1;
    std::vector<std::int16_t> samples(4 * kMaxLength);
    for (std::int16_t &s : samples) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        s = static_cast<std::int16_t>(state >> 16);
    }
    std::FILE *file = std::fopen(SampleFile().c_str(), "wb");
    TARN_FUZZ_CHECK(file != nullptr, "cannot write %s", SampleFile().c_str());
    std::fwrite(samples.data(), sizeof(std::int16_t), samples.size(), file);
    std::fclose(file);
}

// The calculator under test with what its set-up must be.
struct Model
{
    TarnFFTCalcByFFTW calculator;
    bool prepared = false;
    int power = -1;
    int type = 0;
    // Whether customWindow is installed now, and whether it was when the
    // current window was built (a later change shows at the next rebuild).
    bool custom = false;
    bool builtWithCustom = false;
};

void Prepare(Model &m, int power, int type)
{
    const int windowBuilds = m.calculator.WindowBuilds();
    const int planBuilds = m.calculator.PlanBuilds();
    const bool sizeChanged = !m.prepared || power != m.power;
    const bool typeChanged = sizeChanged || type != m.type;
    // Lengths 1 and 2 (and fractions of one) have no window.
    const bool valid = power >= 2;
    bool threw = false;
    try {
        m.calculator.Prepare(power, type);
    } catch (const std::exception &) {
        threw = true;
    }
    if (!valid) {
        // There is no window for the length: the call fails (or, when nothing
        // was set up before, may do nothing), and nothing counts as prepared.
        TARN_FUZZ_CHECK(threw || !m.prepared, "Prepare(%d, %d) after Prepare(%d, %d): expected an exception",
                        power, type, m.power, m.type);
        m.prepared = false;
        TARN_FUZZ_CHECK(m.calculator.PlanPower() == -1, "after a failed Prepare(%d, %d) the power is %d, expected -1",
                        power, type, m.calculator.PlanPower());
        return;
    }
    TARN_FUZZ_CHECK(!threw, "Prepare(%d, %d) threw", power, type);
    const int n = 1 << power;
    TARN_FUZZ_CHECK(m.calculator.SampleCount() == n && m.calculator.PlanPower() == power &&
                        m.calculator.WindowType() == type,
                    "Prepare(%d, %d): set-up (%d, %d, %d)", power, type, m.calculator.SampleCount(),
                    m.calculator.PlanPower(), m.calculator.WindowType());
    TARN_FUZZ_CHECK(m.calculator.WindowBuilds() == windowBuilds + (typeChanged ? 1 : 0),
                    "Prepare(%d, %d) after (%d, %d): window built %d times, expected %d", power, type, m.power,
                    m.type, m.calculator.WindowBuilds() - windowBuilds, typeChanged ? 1 : 0);
    TARN_FUZZ_CHECK(m.calculator.PlanBuilds() == planBuilds + (sizeChanged ? 1 : 0),
                    "Prepare(%d, %d) after (%d, %d): plan built %d times, expected %d", power, type, m.power,
                    m.type, m.calculator.PlanBuilds() - planBuilds, sizeChanged ? 1 : 0);
    TARN_FUZZ_CHECK(m.calculator.Plan() != nullptr && m.calculator.InBuffer() != nullptr &&
                        m.calculator.OutBuffer() != nullptr,
                    "Prepare(%d, %d): expected a plan and two buffers", power, type);
    const long long bytes = AllocatedBytes(m.calculator.InBuffer());
    TARN_FUZZ_CHECK(bytes < 0 || bytes >= 8LL * n, "Prepare(%d): the transform buffer has %lld bytes", power, bytes);
    m.prepared = true;
    m.power = power;
    m.type = type;
    if (typeChanged)
        m.builtWithCustom = m.custom;

    const WindowGenerator generator =
        type == TarnWindowType::Custom && m.builtWithCustom ? WindowGenerator(RampWindow) : Expected(type);
    const std::unique_ptr<double[]> expected(generator(n));
    TARN_FUZZ_CHECK(std::memcmp(m.calculator.Window(), expected.get(), sizeof(double) * n) == 0,
                    "Prepare(%d, %d): the window differs from its generator's", power, type);
}

void Calculate(Model &m, bool isComplex, int frames)
{
    std::unique_ptr<float[]> result(m.calculator.Calculate(SampleFile().c_str(), isComplex, frames));
    if (!m.prepared) {
        TARN_FUZZ_CHECK(result == nullptr, "Calculate without a set-up: expected null");
        return;
    }
    TARN_FUZZ_CHECK(result != nullptr, "Calculate after Prepare(%d, %d): expected a spectrum", m.power, m.type);
    TarnFFTCalcByFFTW fresh;
    if (m.builtWithCustom)
        fresh.customWindow = RampWindow;
    fresh.Prepare(m.power, m.type);
    const std::unique_ptr<float[]> expected(fresh.Calculate(SampleFile().c_str(), isComplex, frames));
    const std::size_t bins = isComplex ? (1u << m.power) : (1u << m.power) / 2;
    TARN_FUZZ_CHECK(std::memcmp(result.get(), expected.get(), sizeof(float) * bins) == 0,
                    "Calculate after the sequence ending in Prepare(%d, %d) differs from a fresh calculator's",
                    m.power, m.type);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TarnFuzzInput input(data, size);
    WriteSamples(input);
    Model model;
    for (int op = 0; op < kMaxOperations && !input.Empty(); ++op) {
        switch (input.Byte() % 6) {
        case 0: { // a generator called directly, through the selection
            const int code = TypeCode(input);
            const int n = Length(input);
            const WindowGenerator generator = SelectWindowGenerator(model.calculator, code);
            TARN_FUZZ_CHECK(static_cast<bool>(generator), "code %d: the selected generator is empty", code);
            const std::unique_ptr<double[]> w(generator(n));
            if (code == TarnWindowType::Custom && model.custom) {
                const std::unique_ptr<double[]> ramp(RampWindow(n));
                TARN_FUZZ_CHECK(n <= 2 || std::memcmp(w.get(), ramp.get(), sizeof(double) * n) == 0,
                                "code -1 with a custom window: expected the custom window's values");
                break;
            }
            CheckWindow(w.get(), n, code);
            const std::unique_ptr<double[]> reference(Expected(code)(n));
            TARN_FUZZ_CHECK(n <= 2 || std::memcmp(w.get(), reference.get(), sizeof(double) * n) == 0,
                            "code %d, length %d: expected the values of %s", code, n,
                            code >= 1 && code <= 4 ? "its table entry" : "type 0");
            break;
        }
        case 1:
        case 2: { // Prepare with a power 0 .. 16 (lengths 1 .. 2^16) or a negative one
            const std::uint8_t p = input.Byte();
            const int power = p < 240 ? p % 17 : -1 - p % 3;
            Prepare(model, power, TypeCode(input));
            break;
        }
        case 3: { // Prepare again with the cached pair: nothing is rebuilt
            if (model.prepared)
                Prepare(model, model.power, model.type);
            break;
        }
        case 4: { // install or remove the custom window
            model.custom = input.Bool();
            model.calculator.customWindow = model.custom ? WindowGenerator(RampWindow) : WindowGenerator();
            break;
        }
        default: { // a calculation with the current set-up, on small transforms only
            const bool isComplex = input.Bool();
            const int frames = input.Int(0, 2);
            if (!model.prepared || model.power <= 12)
                Calculate(model, isComplex, frames);
            break;
        }
        }
    }
    return 0;
}
