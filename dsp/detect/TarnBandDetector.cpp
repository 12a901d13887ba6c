#include "dsp/detect/TarnBandDetector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <string>

#include "dsp/core/TarnError.h"
#include "dsp/spectrum/TarnWindows.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// 10 log10 of an exponentially distributed power (chi-square, 2 degrees of
// freedom) has the standard deviation (10 / ln 10) * pi / sqrt(6).
const double kOneFrameSigma = 10.0 / std::log(10.0) * kPi / std::sqrt(6.0);

constexpr int kBlock = 16;              // bins per block of the coarse floor
constexpr int kMinOpening = 256;        // shortest opening window, bins
constexpr int kFloorHalfWidth = 32;     // the floor's moving average spans 2 * 32 + 1 bins
constexpr double kExciseZ = 4.0;
constexpr double kCrestZ = 4.0;          // how far the short opening may rise above the long one, in block means' spreads
constexpr double kLowZ = 2.0;
// How far the floor's estimate may stray from a smooth receiver's shape where
// it curves most (a roll-off's shoulder): added to the statistical spread,
// it matters only when many frames make that small.
constexpr double kModelError = 0.2;
constexpr int kSkirt = 6;               // bins a window's main lobe and a band's skirt reach beyond an excised run
constexpr double kMergeGap = 3.0;       // Blackman-Harris 6 dB main lobe, 2.72 bins
constexpr double kInnerMargin = 1.5;    // bins at an edge that the window blurs
constexpr double kLowerQuartileZ = 0.6745;
constexpr int kQuartileStride = 16;
constexpr int kValleyWidth = 9;         // bins the excess is averaged over when looking for valleys
// A valley holds at most this share of the lower maximum's excess power: a
// little over the half at the crossing of two touching channels, which the
// 9-bin average and its sampling make look shallower.
constexpr double kValleyPowerShare = 0.5;
constexpr double kValleyZ = 5.0;        // how far a valley lies below the lower maximum, in spreads of that average
constexpr int kMaxMedianSample = 256;   // inner bins a band's median level is taken from
constexpr std::array<int, 4> kScales = {1, 4, 16, 64};
constexpr std::array<int, 3> kExciseScales = {1, 4, 16};  // Excise's loop spells out the first two
constexpr int kTiltSamples = 64;        // blocks the floor's tilt is fitted to: 2016 slopes
// A band over most of the span.
constexpr double kCoverRise = 3.0;       // dB over the opening's lowest level that still counts as floor
constexpr int kCoverShare = 32;          // each stretch of floor beside it spans a 1/32 of the span at least,
constexpr int kCoverMinBlocks = 8;       // and this many blocks
constexpr double kCoverFlat = 0.25;      // of that range its half beside the band may lie above its outer half
// Emitters from segments.
constexpr int kMinPlateauBins = 8 * kValleyWidth;  // a channel's flat top spans many widths of the valleys cut
constexpr double kPlateauShare = 0.5;     // of its bins within half its peak's excess power
constexpr double kDeepValleyShare = 0.25; // a valley parting two peaks: at most this share of the lower one's dB excess
constexpr double kFlatValleyShare = 0.5;  // the same between a channel and a flat band
constexpr double kFlatTop = 3.0;          // dB from a flat band's peak to its median
constexpr int kFlatBandBins = 4 * kValleyWidth;  // a flat band spans several widths of the valleys cut
constexpr double kNotchLevels = 3.0;      // dB the two sides of a notch may differ
constexpr double kNotchDepth = 6.0;       // dB a notch lies below them at least, twice a touching valley's
constexpr double kNotchFloorShare = 0.25; // of their excess in dB it keeps at least
constexpr int kNotchNarrowness = 16;      // times narrower than either side, at least
constexpr int kNullNarrowness = 32;       // the same for a null that the window cannot resolve
constexpr double kSkirtDrop = 20.0;       // dB: a neighbour this far below a band's peak, within its reach, is its skirt
constexpr int kCoarsestLevels = 256;      // the coarsest spectrum the same transmitters are found in
// Line spectra.
constexpr std::size_t kCombLook = 16;     // lines beyond an emitter its spacing is taken from
constexpr int kCombLines = 3;             // lines at least that keep the spacing
constexpr double kCombDrop = 6.0;         // dB a comb's lines lie below its emitter's peak at least
constexpr double kCombLineShare = 0.125;  // of the spacing a line with its skirt may span
constexpr double kCombStep = 3.0;         // spacings at most from one line to the next: two may be missing
constexpr int kCombAnchors = 3;           // reports beyond the emitter's edge the comb may begin with
constexpr double kCombTolerance = 1.5;    // bins a line may lie off its place (its peak's bin and the spacing's error),
constexpr double kCombShare = 0.02;       // or this share of the spacing
// What a band occupies.
constexpr int kWidthSmoothing = 3;        // bins a band's levels are averaged over for its -20 dB width
constexpr double kWidthDrop = 20.0;       // dB below the peak
constexpr double kWidthClearance = 6.0;   // dB those points must stand over the floor
constexpr double kOccupiedShare = 0.99;   // of the excess power, in the occupied bandwidth
const double kDecibelToLog = std::log(10.0) / 10.0;
const float kDecibelToLogF = static_cast<float>(kDecibelToLog);

// Dilogarithm for 0 <= x <= 1 by its series (the lags' x stay below 0.7
// except x = 1, where it is pi^2 / 6).
double Dilog(double x)
{
    if (x >= 1.0)
        return kPi * kPi / 6.0;
    double sum = 0.0;
    double power = x;
    for (int k = 1; k < 400 && power > 1e-18; ++k, power *= x)
        sum += power / (static_cast<double>(k) * k);
    return sum;
}

// DerivedLevelCorrelation's values, which a test holds equal to it: deriving
// them takes some 37 thousand sines and cosines, a millisecond at start.
constexpr std::array<double, TarnBandDetector::kMaxLag + 1> kLevelCorrelation = {
    0x1p+0,
    0x1.02feda08fd9c5p-1,
    0x1.f8b3052598868p-4,
    0x1.c35dafe696f7p-7,
    0x1.27ae808cd2cfdp-11,
    0x1.a41016f9775e5p-18,
    0x1.71406ce483ebep-27,
    0x1.1169f093a353p-54,
    0x1.b5cade49dd593p-61,
};

// z with P(Z > z) = p for a standard normal Z, by bisection.
double UpperTailQuantile(double p)
{
    double low = 0.0;
    double high = 40.0;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (low + high);
        if (0.5 * std::erfc(mid / std::sqrt(2.0)) > p)
            low = mid;
        else
            high = mid;
    }
    return 0.5 * (low + high);
}

// out[j] = min (or max) of in[j - half .. j + half], clipped to the array:
// van Herk's running extremes from the start and from the end of each
// stretch of 2 * half + 1 values (the array padded with the neutral value),
// without a branch that depends on the data.
template <bool minimum>
void SlidingExtreme(const std::vector<float> &in, std::vector<float> &out, int half, std::vector<float> &forward,
                    std::vector<float> &backward)
{
    const int n = static_cast<int>(in.size());
    const int window = 2 * half + 1;
    const int padded = (n + 2 * half + window - 1) / window * window;
    const float neutral = minimum ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    const auto pick = [](float a, float b) { return minimum ? std::min(a, b) : std::max(a, b); };
    forward.resize(static_cast<std::size_t>(padded));
    backward.resize(static_cast<std::size_t>(padded));
    const auto value = [&](int k) { return k >= half && k < n + half ? in[k - half] : neutral; };
    for (int start = 0; start < padded; start += window) {
        float running = neutral;
        for (int k = start; k < start + window; ++k)
            forward[k] = running = pick(running, value(k));
        running = neutral;
        for (int k = start + window - 1; k >= start; --k)
            backward[k] = running = pick(running, value(k));
    }
    out.resize(in.size());
    for (int j = 0; j < n; ++j)
        out[j] = pick(backward[j], forward[j + window - 1]);
}

// Theil and Sen's line through the values at these indices: the median of
// the slopes (per index) between every two of up to kTiltSamples of them,
// spread evenly. Robust while fewer than about three tenths lie off the line.
double TheilSenSlope(const std::vector<float> &values, const std::vector<int> &indices, std::vector<float> &slopes)
{
    const int n = static_cast<int>(indices.size());
    const int used = std::min(n, kTiltSamples);
    if (used < 2)
        return 0.0;
    const auto at = [&](int k) {
        return indices[static_cast<std::size_t>(static_cast<long long>(k) * (n - 1) / (used - 1))];
    };
    slopes.clear();
    for (int k = 0; k < used; ++k)
        for (int l = k + 1; l < used; ++l)
            slopes.push_back((values[at(l)] - values[at(k)]) / static_cast<float>(at(l) - at(k)));
    std::nth_element(slopes.begin(), slopes.begin() + slopes.size() / 2, slopes.end());
    return slopes[slopes.size() / 2];
}

// The excess in dB that holds half the power of an excess of x dB over the floor.
double HalfPower(double x)
{
    return 10.0 * std::log10(1.0 + 0.5 * (std::pow(10.0, x / 10.0) - 1.0));
}

double BoxMean(const std::vector<double> &prefix, int first, int last)
{
    return (prefix[last + 1] - prefix[first]) / (last - first + 1);
}

// Box means of the excess at one scale, every `stride` bins: boxed[j] is the
// mean over `scale` bins around bin j * stride, moved inward at the ends so
// that it always holds `scale` bins.
int Stride(int scale)
{
    return std::max(1, scale / 4);
}

void ScaledExcess(const std::vector<double> &prefix, int count, int scale, std::vector<float> &boxed)
{
    const int stride = Stride(scale);
    const int positions = (count + stride - 1) / stride;
    boxed.resize(static_cast<std::size_t>(positions));
    const double inverse = 1.0 / scale;
    const int half = scale / 2;
    const double *p = prefix.data();
    const auto at = [&](int j) {
        const int first = std::clamp(j * stride - half, 0, count - scale);
        boxed[j] = static_cast<float>((p[first + scale] - p[first]) * inverse);
    };
    // The clamp only matters within a box of either end.
    const int begin = std::min(positions, (half + stride - 1) / stride);
    const int end = std::max(begin, std::min(positions, (count - scale + half) / stride + 1));
    for (int j = 0; j < begin; ++j)
        at(j);
    for (int j = begin, first = begin * stride - half; j < end; ++j, first += stride)
        boxed[j] = static_cast<float>((p[first + scale] - p[first]) * inverse);
    for (int j = end; j < positions; ++j)
        at(j);
}

double CombTolerance(double spacing)
{
    return std::max(kCombTolerance, kCombShare * spacing);
}

// The spacing of a comb from the distances between neighbouring lines: the
// shortest distance that most of them are whole multiples of (lines may be
// missing, and a stray line adds two distances that are not), refined as the
// mean of those distances over their multiples; 0 if none is.
double CombSpacing(const std::vector<double> &gaps)
{
    if (gaps.size() + 1 < static_cast<std::size_t>(kCombLines))
        return 0.0;
    std::vector<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    for (double candidate : sorted) {
        if (candidate < 2.0 * kMergeGap)
            continue;
        const double tolerance = CombTolerance(candidate);
        double sum = 0.0;
        double multiples = 0.0;
        std::size_t fitting = 0;
        for (double d : gaps) {
            const double k = std::round(d / candidate);
            if (k >= 1.0 && k <= kCombStep && std::fabs(d - k * candidate) <= tolerance) {
                ++fitting;
                sum += d;
                multiples += k;
            }
        }
        if (3 * fitting >= 2 * gaps.size())
            return sum / multiples;
    }
    return 0.0;
}

} // namespace

TarnBandDetector::TarnBandDetector(double falseAlarmRate) : m_falseAlarmRate(falseAlarmRate)
{
    if (!ValidFalseAlarmRate(falseAlarmRate))
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, kFalseAlarmRefusal);
}

bool TarnBandDetector::ValidFalseAlarmRate(double rate)
{
    return rate > 0.0 && rate < 1.0;
}

double TarnBandDetector::LevelSigma(int frameCount)
{
    return kOneFrameSigma / std::sqrt(static_cast<double>(std::max(frameCount, 1)));
}

double TarnBandDetector::FloorFactor()
{
    // The floor's weights: (1 + e) / 33 on the inner 33 bins, -e / 65 on all
    // 65, with e = 33^2 / (65^2 - 33^2); their squares add up as a box of
    // 1 / sum(w^2) bins would, the window's correlation as for 65 bins.
    const double small = 2.0 * (kFloorHalfWidth / 2) + 1.0;
    const double large = 2.0 * kFloorHalfWidth + 1.0;
    const double e = small * small / (large * large - small * small);
    const double inner = (1.0 + e) / small - e / large;
    const double outer = e / large;
    const double squares = small * inner * inner + (large - small) * outer * outer;
    const double f = ScaleFactor(static_cast<int>(large));
    return f * std::sqrt(squares * large);
}

const std::array<double, TarnBandDetector::kMaxLag + 1> &TarnBandDetector::LevelCorrelation()
{
    return kLevelCorrelation;
}

std::array<double, TarnBandDetector::kMaxLag + 1> TarnBandDetector::DerivedLevelCorrelation()
{
    // The window correlates the complex coefficients of two bins d apart by
    // gamma_d = sum w^2 e^(-2 pi i d n / N) / sum w^2; the logarithms of two
    // exponentials with power correlation |gamma|^2 have the covariance
    // Li2(|gamma|^2), and each the variance Li2(1).
    constexpr int kLength = 4096;
    const std::unique_ptr<double[]> w(BlackmanHarrisWindow(kLength));
    std::array<double, kMaxLag + 1> rho{};
    double energy = 0.0;
    for (int n = 0; n < kLength; ++n)
        energy += w[n] * w[n];
    for (int d = 0; d <= kMaxLag; ++d) {
        double re = 0.0;
        double im = 0.0;
        for (int n = 0; n < kLength; ++n) {
            const double phase = 2.0 * kPi * d * n / kLength;
            re += w[n] * w[n] * std::cos(phase);
            im -= w[n] * w[n] * std::sin(phase);
        }
        const double g2 = (re * re + im * im) / (energy * energy);
        rho[d] = Dilog(g2) / Dilog(1.0);
    }
    return rho;
}

double TarnBandDetector::ScaleFactor(int scale)
{
    if (scale <= 1)
        return 1.0;
    const std::array<double, kMaxLag + 1> &rho = LevelCorrelation();
    double sum = rho[0];
    for (int d = 1; d < scale && d <= kMaxLag; ++d)
        sum += 2.0 * (1.0 - static_cast<double>(d) / scale) * rho[d];
    return std::sqrt(sum / scale);
}

double TarnBandDetector::ExcessSpread(double sigma, int scale)
{
    const double f = ScaleFactor(scale);
    const double floorFactor = FloorFactor();
    return std::sqrt(sigma * sigma * (f * f + floorFactor * floorFactor) + kModelError * kModelError);
}

bool TarnBandDetector::BlockMeans(const float *levels, int count, std::vector<float> &means)
{
    const int blocks = (count + kBlock - 1) / kBlock;
    means.resize(static_cast<std::size_t>(blocks));
    // A NaN or infinite level makes its block's sum so; a finite sum
    // proves every level in it finite.
    bool finite = true;
    const float inverse = 1.0f / kBlock;
    for (int j = 0; j < blocks; ++j) {
        const int first = j * kBlock;
        const int length = std::min(kBlock, count - first);
        float sum = 0.0f;
        for (int k = 0; k < length; ++k)
            sum += levels[first + k];
        finite = finite && std::isfinite(sum);
        means[j] = length == kBlock ? sum * inverse : sum / length;
    }
    return finite;
}

void TarnBandDetector::CoarseFloor(const float *levels, int count, double sigma, std::vector<float> &means,
                                   CoarseBuffers &buffers, std::vector<float> &samples, Coarse &coarse)
{
    const int blocks = static_cast<int>(means.size());
    // Opening: erosion then dilation with the same window removes every peak
    // narrower than it and keeps monotone stretches (tilts, roll-offs) as they
    // are. A long window keeps wide bands out of the floor but cuts into the
    // floor's own crests; a short one follows those, and may rise above the
    // long one by a few standard deviations. Where a tilt meets a roll-off,
    // the long one cuts into the crest by about half the tilt, which with
    // many frames exceeds that bound: so both open the means less the tilt, a
    // straight line (Theil and Sen's) through the short opening where it
    // keeps within the bound, which leaves out bands wider than its window.
    std::vector<float> &wideBlocks = coarse.wideBlocks;
    std::vector<float> &shortBlocks = buffers.shortBlocks;
    const auto open = [&](int window, std::vector<float> &opened) {
        const int half = std::max(1, window / kBlock) / 2;
        SlidingExtreme<true>(means, buffers.eroded, half, buffers.forward, buffers.backward);
        SlidingExtreme<false>(buffers.eroded, opened, half, buffers.forward, buffers.backward);
    };
    const int longWindow = std::min(count, std::max(kMinOpening, count / 2));
    coarse.shortWindow = std::min(count, std::max(kMinOpening / 4, count / 16));
    const float rise = static_cast<float>(kCrestZ * sigma * ScaleFactor(kBlock));
    open(longWindow, wideBlocks);
    open(coarse.shortWindow, shortBlocks);
    buffers.tiltBlocks.clear();
    for (int j = 0; j < blocks; ++j)
        if (shortBlocks[j] <= wideBlocks[j] + rise)
            buffers.tiltBlocks.push_back(j);
    const double tilt = TheilSenSlope(shortBlocks, buffers.tiltBlocks, samples);  // dB per block
    for (int j = 0; j < blocks; ++j)
        means[j] = static_cast<float>(means[j] - tilt * j);
    open(longWindow, wideBlocks);
    open(coarse.shortWindow, shortBlocks);
    const Covered covered = CoveringBand(wideBlocks, shortBlocks, sigma);
    // The tilt put back, the short opening bounded.
    for (int j = 0; j < blocks; ++j) {
        wideBlocks[j] = static_cast<float>(wideBlocks[j] + tilt * j);
        shortBlocks[j] = std::min(static_cast<float>(shortBlocks[j] + tilt * j), wideBlocks[j] + rise);
    }

    // Straight lines between the block centres, flat beyond the outer ones.
    const auto spread = [&](const std::vector<float> &perBlock, std::vector<float> &perBin) {
        perBin.resize(static_cast<std::size_t>(count));
        const int firstCentre = (std::min(kBlock, count) - 1) / 2;
        for (int i = 0; i <= firstCentre; ++i)
            perBin[i] = perBlock[0];
        for (int j = 0; j + 1 < blocks; ++j) {
            const double from = j * kBlock + 0.5 * (kBlock - 1);
            const double to = (j + 1) * kBlock + 0.5 * (std::min(kBlock, count - (j + 1) * kBlock) - 1);
            const int end = std::min(count - 1, static_cast<int>(to));
            const double step = (perBlock[j + 1] - perBlock[j]) / (to - from);
            for (int i = static_cast<int>(from) + 1; i <= end; ++i)
                perBin[i] = static_cast<float>(perBlock[j] + (i - from) * step);
        }
        const int lastCentre = static_cast<int>((blocks - 1) * kBlock + 0.5 * (std::min(kBlock, count - (blocks - 1) * kBlock) - 1));
        for (int i = std::max(lastCentre, firstCentre + 1); i < count; ++i)
            perBin[i] = perBlock[blocks - 1];
    };
    spread(shortBlocks, coarse.perBin);
    // The erosion takes the lowest of many means, which lies below the
    // floor; the noise's lower quartile sets it back (robust while bands
    // hold less than half of the bins).
    // Every few bins suffice, and lie far enough apart to be independent.
    samples.clear();
    for (int i = 0; i < count; i += kQuartileStride)
        if (i < covered.first || i > covered.last)
            samples.push_back(levels[i] - coarse.perBin[i]);
    const std::size_t quarter = samples.size() / 4;
    std::nth_element(samples.begin(), samples.begin() + quarter, samples.end());
    // Kept apart and added where the coarse floor is used, which saves a pass.
    coarse.offset = samples[quarter] + kLowerQuartileZ * sigma;
}

TarnBandDetector::Covered TarnBandDetector::CoveringBand(std::vector<float> &wideBlocks,
                                                        std::vector<float> &shortBlocks, double sigma)
{
    // A band wider than the long window, over most of the span, lifts both
    // openings between stretches of floor at either end. Those stretches are
    // flat: at the lowest level of the opening, within a few dB, over a good
    // share of the span, and no higher towards the band than away from it. A
    // receiver's roll-off is not: it keeps falling to the end of the span.
    // Between them, both openings become the straight line that joins them.
    const Covered none{std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
    const int blocks = static_cast<int>(wideBlocks.size());
    const int shortest = std::max(kCoverMinBlocks, blocks / kCoverShare);
    if (blocks < 2 * shortest + 1)
        return none;
    const double lowest = *std::min_element(wideBlocks.begin(), wideBlocks.end());
    const double spread = sigma * ScaleFactor(kBlock);
    const double top = lowest + kCoverRise + kCrestZ * spread;
    int first = 0;
    while (first < blocks && wideBlocks[first] <= top)
        ++first;
    int last = blocks - 1;
    while (last >= 0 && wideBlocks[last] <= top)
        --last;
    if (first < shortest || blocks - 1 - last < shortest || first > last)
        return none;
    const auto mean = [&](int from, int to) {
        double sum = 0.0;
        for (int j = from; j < to; ++j)
            sum += wideBlocks[j];
        return sum / (to - from);
    };
    // Each stretch's half beside the band against its outer half: a slope
    // or a curve up to the band puts that half higher by half the range.
    const double flat = kCoverFlat * (top - lowest);
    const int leftHalf = first / 2;
    const int rightHalf = (blocks - 1 - last) / 2;
    if (mean(first - leftHalf, first) - mean(0, leftHalf) > flat ||
        mean(last + 1, last + 1 + rightHalf) - mean(blocks - rightHalf, blocks) > flat)
        return none;
    const double from = wideBlocks[first - 1];
    const double to = wideBlocks[last + 1];
    for (int j = first; j <= last; ++j) {
        const double t = static_cast<double>(j - (first - 1)) / (last + 1 - (first - 1));
        wideBlocks[j] = shortBlocks[j] = static_cast<float>(from + t * (to - from));
    }
    return Covered{first * kBlock, (last + 1) * kBlock - 1};
}

void TarnBandDetector::Excise(const float *levels, int count, double sigma, const Coarse &coarse,
                              ExciseBuffers &buffers, std::vector<uint8_t> &excised)
{
    buffers.prefix.resize(static_cast<std::size_t>(count) + 1);
    // Running sums kept in registers: a sum read back from memory would wait
    // for its own store every bin.
    // The two finest scales bin by bin, in the same pass as the sums (bin
    // i - 1's four bins end at the sum just made), the coarsest every few bins.
    excised.resize(static_cast<std::size_t>(count));
    const double single = kExciseZ * sigma;
    const double four = 4.0 * kExciseZ * sigma * ScaleFactor(4);
    double *prefix = buffers.prefix.data();
    uint8_t *marked = excised.data();
    const auto mark = [&](int i) {
        const int first = std::clamp(i - 2, 0, count - 4);
        marked[i] = (prefix[i + 1] - prefix[i] > single) | (prefix[first + 4] - prefix[first] > four);
    };
    const float *coarseFloor = coarse.perBin.data();
    const double offset = coarse.offset;
    double running = 0.0;
    prefix[0] = running;
    for (int i = 0; i < std::min(count, 3); ++i) {
        running += static_cast<double>(levels[i]) - (coarseFloor[i] + offset);
        prefix[i + 1] = running;
    }
    for (int i = 3; i < count; ++i) {
        running += static_cast<double>(levels[i]) - (coarseFloor[i] + offset);
        prefix[i + 1] = running;
        marked[i - 1] = (prefix[i] - prefix[i - 1] > single) | (running - prefix[i - 3] > four);
    }
    for (int i : {0, 1, count - 1})
        mark(i);
    if (kExciseScales.back() <= count / 4) {
        const int scale = kExciseScales.back();
        const float threshold = static_cast<float>(kExciseZ * sigma * ScaleFactor(scale));
        ScaledExcess(buffers.prefix, count, scale, buffers.boxed);
        const int stride = Stride(scale);
        for (std::size_t j = 0; j < buffers.boxed.size(); ++j)
            if (buffers.boxed[j] > threshold)
                std::fill_n(excised.begin() + j * stride, std::min<std::size_t>(stride, count - j * stride), 1);
    }
    // Widen every excised run by the skirts the window and the band's own
    // roll-off leave below the threshold.
    std::vector<Run> &runs = buffers.runs;
    runs.clear();
    for (int i = 0; i < count;) {
        if (!excised[i]) {
            ++i;
            continue;
        }
        int last = i;
        while (last + 1 < count && excised[last + 1])
            ++last;
        runs.push_back({i, last, 0});
        i = last + 1;
    }
    for (const Run &run : runs) {
        const int reach = kSkirt + (run.last - run.first + 1) / 8;
        std::fill(excised.begin() + std::max(0, run.first - reach),
                  excised.begin() + std::min(count, run.last + reach + 1), 1);
    }
}

void TarnBandDetector::RefineFloor(const float *levels, int count, const Coarse &coarse,
                                   const std::vector<uint8_t> &excised, FloorBuffers &buffers, FloorEstimate &floor)
{
    // Means of the kept bins over windows of 2 * 16 + 1 and 2 * 32 + 1 bins,
    // from prefix sums of the kept levels and of their count. A box mean is
    // off by f'' W^2 / 24 on a curved floor (a roll-off's shoulder); the
    // combination of the two widths cancels that term.
    buffers.keptSum.resize(static_cast<std::size_t>(count) + 1);
    buffers.keptCount.resize(static_cast<std::size_t>(count) + 1);
    double *sums = buffers.keptSum.data();
    int32_t *kept = buffers.keptCount.data();
    sums[0] = 0.0;
    kept[0] = 0;
    const uint8_t *excisedBins = excised.data();
    // Without a branch (excision follows the signal, which no predictor
    // guesses): an excised level adds 0 times itself, exactly 0 as it is
    // finite.
    double runningSum = 0.0;
    int32_t runningKept = 0;
    for (int i = 0; i < count; ++i) {
        const int32_t keep = 1 - excisedBins[i];
        runningSum += static_cast<double>(levels[i]) * keep;
        runningKept += keep;
        sums[i + 1] = runningSum;
        kept[i + 1] = runningKept;
    }
    std::vector<float> &perBin = floor.perBin;
    perBin.resize(static_cast<std::size_t>(count));
    const float unknown = std::numeric_limits<float>::quiet_NaN();
    constexpr int kInner = kFloorHalfWidth / 2;
    constexpr double kSmall = 2.0 * kInner + 1.0;
    constexpr double kLarge = 2.0 * kFloorHalfWidth + 1.0;
    constexpr double kExtrapolation = kSmall * kSmall / (kLarge * kLarge - kSmall * kSmall);
    constexpr double kInverseSmall = 1.0 / kSmall;
    constexpr double kInverseLarge = 1.0 / kLarge;
    float *estimate = perBin.data();
    const auto lopsided = [&](int i) {
        const int outerFirst = std::max(0, i - kFloorHalfWidth);
        const int outerEnd = std::min(count, i + kFloorHalfWidth + 1);
        const int outerKept = kept[outerEnd] - kept[outerFirst];
        if (outerKept < kFloorHalfWidth / 2)
            return unknown;
        return static_cast<float>((sums[outerEnd] - sums[outerFirst]) / outerKept);
    };
    const int begin = std::min(count, kFloorHalfWidth);
    const int end = std::max(begin, count - kFloorHalfWidth);
    for (int i = 0; i < begin; ++i)
        estimate[i] = lopsided(i);
    for (int i = begin; i < end; ++i) {
        // Every bin of both windows kept: the combination; near an excised
        // stretch the windows are lopsided: the plain mean of what is kept.
        if (kept[i + kFloorHalfWidth + 1] - kept[i - kFloorHalfWidth] != static_cast<int>(kLarge)) {
            estimate[i] = lopsided(i);
            continue;
        }
        const double outer = (sums[i + kFloorHalfWidth + 1] - sums[i - kFloorHalfWidth]) * kInverseLarge;
        const double inner = (sums[i + kInner + 1] - sums[i - kInner]) * kInverseSmall;
        estimate[i] = static_cast<float>(inner + (inner - outer) * kExtrapolation);
    }
    for (int i = end; i < count; ++i)
        estimate[i] = lopsided(i);
    // The long opening between its block centres.
    const std::vector<float> &wideBlocks = coarse.wideBlocks;
    const int blocks = static_cast<int>(wideBlocks.size());
    const auto wide = [&](int i) {
        const double x = (i - 0.5 * (kBlock - 1)) / kBlock;
        if (x <= 0.0 || blocks == 1)
            return static_cast<double>(wideBlocks[0]);
        const int j = static_cast<int>(x);
        if (j + 1 >= blocks)
            return static_cast<double>(wideBlocks[blocks - 1]);
        return wideBlocks[j] + (x - j) * (wideBlocks[j + 1] - wideBlocks[j]);
    };
    // Across excised stretches: an opening's shape, moved to meet the
    // known floor on both sides (or on the one side there is). The same
    // sweep sums the excess over the final floor.
    floor.excess.resize(static_cast<std::size_t>(count) + 1);
    double *prefix = floor.excess.data();
    double running = 0.0;
    prefix[0] = running;
    for (int i = 0; i < count;) {
        if (!std::isnan(estimate[i])) {
            running += static_cast<double>(levels[i]) - estimate[i];
            prefix[i + 1] = running;
            ++i;
            continue;
        }
        int last = i;
        while (last + 1 < count && std::isnan(perBin[last + 1]))
            ++last;
        const bool left = i > 0;
        const bool right = last + 1 < count;
        // A stretch narrower than the short opening's window cannot have
        // raised it, and that one follows the floor's crests more closely.
        const bool narrow = last - i + 1 <= coarse.shortWindow;
        const auto shape = [&](int k) { return narrow ? static_cast<double>(coarse.perBin[k]) : wide(k); };
        const double leftOffset = left ? perBin[i - 1] - shape(i - 1) : 0.0;
        const double rightOffset = right ? perBin[last + 1] - shape(last + 1) : leftOffset;
        const double firstOffset = left ? leftOffset : rightOffset;
        for (int k = i; k <= last; ++k) {
            const double t = static_cast<double>(k - (i - 1)) / (last + 1 - (i - 1));
            // With no known side, the coarse floor itself.
            perBin[k] = static_cast<float>(shape(k) + (left || right ? firstOffset + t * (rightOffset - firstOffset)
                                                                     : coarse.offset));
            running += static_cast<double>(levels[k]) - estimate[k];
            prefix[k + 1] = running;
        }
        i = last + 1;
    }
}

void TarnBandDetector::FindRuns(const std::vector<double> &excess, int count, double sigma, double falseAlarmRate,
                                std::vector<uint8_t> &claimed, Runs &found)
{
    // Box means closer than a box apart are far from independent: about
    // count / scale tests per scale.
    double tests = 0.0;
    for (int scale : kScales)
        if (scale <= count / 4)
            tests += static_cast<double>(count) / scale;
    const double highZ = UpperTailQuantile(falseAlarmRate / tests);
    found.highZ = highZ;

    std::vector<Run> &runs = found.runs;
    runs.clear();
    claimed.assign(static_cast<std::size_t>(count), 0);
    for (int scale : kScales) {
        if (scale > count / 4)
            break;
        const double spread = ExcessSpread(sigma, scale);
        const float high = static_cast<float>(highZ * spread);
        const float low = static_cast<float>(kLowZ * spread);
        const std::size_t before = runs.size();
        // The box means as ScaledExcess makes them, each as it is needed.
        const int stride = Stride(scale);
        const int positions = (count + stride - 1) / stride;
        const double inverse = 1.0 / scale;
        const int half = scale / 2;
        const double *p = excess.data();
        const auto boxed = [&](int j) {
            const int first = std::clamp(j * stride - half, 0, count - scale);
            return static_cast<float>((p[first + scale] - p[first]) * inverse);
        };
        for (int j = 0; j < positions;) {
            float value = boxed(j);
            if (!(value > low)) {
                ++j;
                continue;
            }
            int last = j;
            bool accepted = value > high;
            while (last + 1 < positions && (value = boxed(last + 1)) > low) {
                ++last;
                accepted = accepted || value > high;
            }
            const int firstBin = j * stride;
            const int lastBin = std::min(count - 1, last * stride + stride - 1);
            // A coarser scale adds only what the finer ones left alone.
            for (int k = firstBin; accepted && k <= lastBin; ++k)
                accepted = !claimed[k];
            if (accepted)
                runs.push_back({firstBin, lastBin, scale});
            j = last + 1;
        }
        for (std::size_t r = before; r < runs.size(); ++r)
            std::fill(claimed.begin() + runs[r].first, claimed.begin() + runs[r].last + 1, 1);
    }
}

void TarnBandDetector::SplitAtValleys(const std::vector<double> &excess, int count, double sigma, Runs &found,
                                      std::vector<Run> &segments)
{
    // Runs closer than a skirt's reach (as Excise widens them) form one
    // stretch; a stretch is cut only at valleys, so that a skirt's piece that
    // noise cut off from its band goes back to it, and two bands whose skirts
    // touch each keep their own level.
    std::vector<Run> &runs = found.runs;
    std::sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.first < b.first; });
    const auto reach = [](const Run &run) { return kSkirt + (run.last - run.first + 1) / 8; };
    segments.clear();
    int stretches = 0;
    for (std::size_t r = 0; r < runs.size(); ++stretches) {
        Run stretch = runs[r];
        int narrowest = stretch.last - stretch.first + 1;
        std::size_t next = r + 1;
        for (; next < runs.size() &&
               runs[next].first - runs[next - 1].last <= std::max(reach(runs[next - 1]), reach(runs[next]));
             ++next) {
            stretch.last = runs[next].last;
            stretch.scale = std::min(stretch.scale, runs[next].scale);
            narrowest = std::min(narrowest, runs[next].last - runs[next].first + 1);
        }
        const std::size_t firstRun = r;
        const std::size_t segmentsBefore = segments.size();
        r = next;
        // The excess averaged over up to 9 bins (no wider than the narrowest
        // run, which would blur its valley away). Two maxima are two bands
        // where the average between them falls below half the lower one's
        // excess power and below it by kValleyZ spreads of the difference,
        // and the lower one would be a band on its own (above the high
        // threshold at that width).
        const int half = std::clamp((narrowest - 1) / 2, 0, kValleyWidth / 2);
        const int width = 2 * half + 1;
        const double spread = sigma * ScaleFactor(width);
        const double depth = kValleyZ * std::sqrt(2.0) * spread;
        const double significant = found.highZ * ExcessSpread(sigma, width);
        const double inverse = 1.0 / width;
        const double *prefix = excess.data();
        const auto average = [&](int j) {
            if (j < half || j + half >= count)
                return BoxMean(excess, std::max(0, j - half), std::min(count - 1, j + half));
            return (prefix[j + half + 1] - prefix[j - half]) * inverse;
        };
        const auto deep = [&](double valley, double peak) {
            return peak > significant && peak - valley > depth &&
                   valley < 10.0 * std::log10(1.0 + kValleyPowerShare * (std::pow(10.0, peak / 10.0) - 1.0));
        };
        const double none = std::numeric_limits<double>::infinity();
        int start = stretch.first;
        double peak = -none;   // highest average of the current band
        double valley = none;  // lowest since that peak
        double rise = -none;   // highest since that valley
        int valleyAt = start;
        std::size_t k = firstRun;  // the first run that does not end before the valley
        // Every half width: a valley that matters spans more than that.
        const int step = std::max(1, half);
        for (int j = stretch.first; j <= stretch.last; j += step) {
            const double x = average(j);
            if (valley == none) {
                if (x >= peak)
                    peak = x;
                else
                    valley = rise = x, valleyAt = j;
                continue;
            }
            if (x < valley) {
                valley = rise = x;
                valleyAt = j;
                continue;
            }
            rise = std::max(rise, x);
            // (A valley before the last cut's resumption, in the gap it
            // skipped, cuts nothing.)
            if (valleyAt >= start && deep(valley, std::min(peak, rise))) {
                // A valley between runs: each band keeps its runs' ends.
                while (runs[k].last < valleyAt)
                    ++k;
                int end = valleyAt;
                int resume = valleyAt + 1;
                if (runs[k].first > valleyAt) {
                    end = runs[k - 1].last;
                    resume = runs[k].first;
                } else if (runs[k].last == valleyAt && k + 1 < next) {
                    resume = runs[k + 1].first;
                }
                segments.push_back({start, end, stretch.scale, stretches});
                start = resume;
                peak = rise;
                valley = none;
            } else if (rise > peak) {
                // The valley is shallow for the lower maximum, whatever
                // rises after it.
                peak = rise;
                valley = none;
            }
        }
        segments.push_back({start, stretch.last, stretch.scale, stretches});
        // Each band's scale: the finest of its runs.
        for (std::size_t seg = segmentsBefore, run = firstRun; seg < segments.size(); ++seg) {
            while (runs[run].last < segments[seg].first)
                ++run;
            segments[seg].scale = runs[run].scale;
            for (std::size_t q = run + 1; q < next && runs[q].first <= segments[seg].last; ++q)
                segments[seg].scale = std::min(segments[seg].scale, runs[q].scale);
        }
    }
}

TarnBandDetector::Smoother TarnBandDetector::SmootherOf(const std::vector<double> &excess, int width, int count)
{
    const int half = width / 2;
    return Smoother{excess.data(), half, count, 1.0 / (2 * half + 1)};
}

double TarnBandDetector::Smoother::operator()(int j) const
{
    if (j >= half && j + half < count)
        return (prefix[j + half + 1] - prefix[j - half]) * inverse;
    const int first = std::max(0, j - half);
    const int last = std::min(count - 1, j + half);
    return (prefix[last + 1] - prefix[first]) / (last - first + 1);
}

int TarnBandDetector::PeakWidth(const Run &run)
{
    return std::max(3, std::min(run.scale, kValleyWidth));
}

TarnBandDetector::Peak TarnBandDetector::PeakOf(const std::vector<double> &excess, const Run &run, int count)
{
    return HighestOf(SmootherOf(excess, PeakWidth(run), count), run);
}

TarnBandDetector::Peak TarnBandDetector::HighestOf(const Smoother &smooth, const Run &run)
{
    Peak peak{run.first, -std::numeric_limits<double>::infinity()};
    for (int k = run.first; k <= run.last; ++k) {
        const double x = smooth(k);
        if (x > peak.excess)
            peak = {k, x};
    }
    return peak;
}

bool TarnBandDetector::IsPlateau(const std::vector<double> &excess, const Run &run, const Peak &peak, int count)
{
    // A channel's flat top: most of its bins hold at least half its peak's
    // excess power. A carrier, a tone or a piece of a skirt is a peak.
    const int bins = run.last - run.first + 1;
    if (bins < kMinPlateauBins)
        return false;
    const Smoother smooth = SmootherOf(excess, PeakWidth(run), count);
    const double half = HalfPower(peak.excess);
    int above = 0;
    for (int k = run.first; k <= run.last; ++k)
        above += smooth(k) >= half;
    return above >= kPlateauShare * bins;
}

bool TarnBandDetector::FallsToFloor(const std::vector<double> &excess, int first, int last, double sigma)
{
    // The mean excess between two runs, tested as a band of that width
    // would be: indistinguishable from the floor, or not.
    if (last < first)
        return false;
    return BoxMean(excess, first, last) <= kLowZ * ExcessSpread(sigma, last - first + 1);
}

double TarnBandDetector::InnerMedian(const float *levels, const FloorEstimate &floor, const Run &run, int margin,
                                     std::vector<float> &samples)
{
    // Every few bins: a median of kMaxMedianSample is as good as of all.
    samples.clear();
    const int stride = 1 + (run.last - run.first - 2 * margin) / kMaxMedianSample;
    for (int k = run.first + margin; k <= run.last - margin; k += stride)
        samples.push_back(static_cast<float>(levels[k] - floor.perBin[k]));
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

bool TarnBandDetector::IsFlat(const float *levels, const FloorEstimate &floor, const Run &run, const Peak &peak,
                              double sigma, std::vector<float> &samples)
{
    // A flat top: the median of the inner bins' excess lies within
    // kFlatTop of the peak, beyond what noise lifts a smoothed peak by.
    const int margin = std::min(2 + run.scale / 2, (run.last - run.first) / 4);
    const double noise = 3.0 * sigma * ScaleFactor(PeakWidth(run));
    return peak.excess - InnerMedian(levels, floor, run, margin, samples) <= kFlatTop + noise;
}

bool TarnBandDetector::DeepValley(const std::vector<double> &excess, const Run &left, const Peak &a, const Run &right,
                                  const Peak &b, double share, int count)
{
    // Two peaks stand apart when the excess between them, in dB over the
    // floor, falls to a share of the lower one's: sidebands, tones and
    // ripples of one emitter keep more.
    const Smoother smooth = SmootherOf(excess, std::min(PeakWidth(left), PeakWidth(right)), count);
    const double lower = std::min(smooth(a.at), smooth(b.at));
    double valley = std::numeric_limits<double>::infinity();
    for (int k = a.at; k <= b.at; ++k)
        valley = std::min(valley, smooth(k));
    return valley <= share * lower;
}

bool TarnBandDetector::DeepAtCoarsest(const std::vector<double> &excess, const Run &left, const Run &right,
                                      double share, int count)
{
    // The valley is still there in the coarsest spectrum: averaged over one
    // of its bins, it lies as deep below the lower of the two maxima.
    const int width = (count / kCoarsestLevels) | 1;
    if (width <= std::min(PeakWidth(left), PeakWidth(right)))
        return true;
    const Smoother smooth = SmootherOf(excess, width, count);
    const Peak a = HighestOf(smooth, left), b = HighestOf(smooth, right);
    const double lower = std::min(a.excess, b.excess);
    double valley = std::numeric_limits<double>::infinity();
    for (int k = a.at; k <= b.at; ++k)
        valley = std::min(valley, smooth(k));
    return valley <= share * lower;
}

bool TarnBandDetector::ValleyAtFloor(const std::vector<double> &excess, const Run &left, const Peak &a,
                                     const Run &right, const Peak &b, int leftWidth, int rightWidth, double sigma,
                                     int count)
{
    // Between two pieces of one stretch the spectrum falls to the floor, or
    // they are pieces of one emitter. A gap between their runs narrower than
    // the window's main lobe and many times narrower than the stretch on
    // either side is a null inside one spectrum (as an FSK signal's between
    // its tones, which a finer resolution shows); another is tested as a band
    // of its width would be, less a bin at either end of a wider one that the
    // window's blur of the pieces' edges still lifts. Where they touch, the
    // excess over a few bins must fall to noise on the floor somewhere.
    const int gap = right.first - left.last - 1;
    if (gap > 0) {
        if (gap < kMergeGap && gap * kNullNarrowness <= std::min(leftWidth, rightWidth))
            return false;
        const int margin = gap >= kMergeGap ? 1 : 0;
        return FallsToFloor(excess, left.last + 1 + margin, right.first - 1 - margin, sigma);
    }
    const Smoother smooth = SmootherOf(excess, kWidthSmoothing, count);
    double valley = std::numeric_limits<double>::infinity();
    for (int k = a.at; k <= b.at; ++k)
        valley = std::min(valley, smooth(k));
    return valley <= kLowZ * ExcessSpread(sigma, kWidthSmoothing);
}

bool TarnBandDetector::IsNotch(const std::vector<double> &excess, const Run &left, const Peak &a, const Run &right,
                               const Peak &b, int count)
{
    // A notch inside one band (an OFDM signal's empty DC carrier): two flat
    // tops of one level, parted by a valley far narrower than either that
    // still holds a good share of their excess. Two touching channels meet in
    // a shallow valley, a guard band between two falls near the floor.
    const Smoother smooth = SmootherOf(excess, kWidthSmoothing, count);
    const double lower = std::min(a.excess, b.excess);
    if (std::fabs(a.excess - b.excess) > kNotchLevels)
        return false;
    int at = a.at;
    double valley = std::numeric_limits<double>::infinity();
    for (int k = a.at; k <= b.at; ++k)
        if (smooth(k) < valley)
            valley = smooth(k), at = k;
    if (!(valley < lower - kNotchDepth && valley > kNotchFloorShare * lower))
        return false;
    // Its width where it lies below half way down.
    const double middle = 0.5 * (valley + lower);
    int first = at;
    while (first > left.first && smooth(first - 1) < middle)
        --first;
    int last = at;
    while (last < right.last && smooth(last + 1) < middle)
        ++last;
    const int narrower = std::min(left.last - left.first, right.last - right.first) + 1;
    return (last - first + 1) * kNotchNarrowness <= narrower;
}

std::vector<TarnDetectedBand> TarnBandDetector::Transmitters(const float *levels, int count, double sigma,
                                                             const FloorEstimate &floor,
                                                             const std::vector<Run> &segments,
                                                             std::vector<float> &samples)
{
    // What one emitter puts on the air is one band. First, neighbouring
    // segments join unless both are channels (flat tops: two touching
    // channels stay two), the spectrum between them falls to the floor, or a
    // valley deep below both peaks parts them.
    struct Group {
        std::size_t first;  // segments first..last
        std::size_t last;
        double peak;        // dB over the floor
        bool plateau;       // one flat-topped segment
        bool alive;
        int at = 0;         // position of its peak
    };
    const std::size_t n = segments.size();
    std::vector<uint8_t> plateau(n);
    std::vector<uint8_t> flat(n);
    std::vector<Peak> peaks(n);
    for (std::size_t i = 0; i < n; ++i) {
        peaks[i] = PeakOf(floor.excess, segments[i], count);
        plateau[i] = IsPlateau(floor.excess, segments[i], peaks[i], count);
        flat[i] = IsFlat(levels, floor, segments[i], peaks[i], sigma, samples);
    }
    const auto narrow = [&](std::size_t k) { return segments[k].last - segments[k].first + 1 <= kSpurBins; };
    // Each segment's stretch: its first and last segments.
    std::vector<std::size_t> stretchFirst(n);
    std::vector<std::size_t> stretchLast(n);
    for (std::size_t i = 0; i < n; ++i)
        stretchFirst[i] = i > 0 && segments[i - 1].stretch == segments[i].stretch ? stretchFirst[i - 1] : i;
    for (std::size_t i = n; i-- > 0;)
        stretchLast[i] = i + 1 < n && segments[i + 1].stretch == segments[i].stretch ? stretchLast[i + 1] : i;
    std::vector<Group> groups;
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        // The band so far (segments i..j - 1): its span's finest scale and its peak.
        Run joined = segments[i];
        Peak highest = peaks[i];
        for (; j < n; ++j) {
            const Run &a = segments[j - 1];
            const Run &b = segments[j];
            if (j - 1 > i) {
                joined.last = a.last;
                joined.scale = std::min(joined.scale, a.scale);
                if (peaks[j - 1].excess > highest.excess)
                    highest = peaks[j - 1];
            }
            if (plateau[j - 1] && plateau[j]) {
                if (a.stretch == b.stretch && IsNotch(floor.excess, a, peaks[j - 1], b, peaks[j], count))
                    continue;
                break;
            }
            // A spur is a carrier of its own, unless it sits on the emitter's own stretch.
            const bool spur = narrow(j - 1) || narrow(j);
            // A flat band beside a channel is parted by a shallower valley than two tones are.
            const bool besideChannel = (plateau[j - 1] && flat[j]) || (flat[j - 1] && plateau[j]);
            const double share = besideChannel ? kFlatValleyShare : kDeepValleyShare;
            // The stretch on either side: from this band's start, and to the stretch's end.
            const int leftWidth = a.last - segments[std::max(i, stretchFirst[j - 1])].first + 1;
            const int rightWidth = segments[stretchLast[j]].last - b.first + 1;
            // Between two flat bands, or a line and a flat band, a deep
            // valley parts two transmitters; between the peaks of one
            // emitter's lines and lobes, only one that falls to the floor does.
            const auto flatBand = [&](std::size_t k) {
                return flat[k] && segments[k].last - segments[k].first + 1 >= kFlatBandBins;
            };
            // Joined to pieces before it, the band is flat only as a whole.
            const bool leftIsFlat = flat[j - 1] && (j - 1 == i || IsFlat(levels, floor, joined, highest, sigma, samples));
            const bool leftFlat = leftIsFlat && flatBand(j - 1);
            const bool flatBands = (leftFlat || narrow(j - 1)) && (flatBand(j) || narrow(j)) &&
                                   (leftFlat || flatBand(j));
            const bool parted =
                a.stretch == b.stretch
                    ? DeepValley(floor.excess, a, peaks[j - 1], b, peaks[j], share, count) &&
                          (besideChannel || flatBands ||
                           (ValleyAtFloor(floor.excess, a, peaks[j - 1], b, peaks[j], leftWidth, rightWidth, sigma,
                                          count) &&
                            ((leftIsFlat && flat[j]) || DeepAtCoarsest(floor.excess, a, b, share, count))))
                    : spur || FallsToFloor(floor.excess, a.last + 1, b.first - 1, sigma);
            if (parted)
                break;
        }
        std::size_t top = i;
        for (std::size_t k = i; k < j; ++k)
            if (peaks[k].excess > peaks[top].excess)
                top = k;
        groups.push_back({i, j - 1, peaks[top].excess, j == i + 1 && plateau[i] != 0, true, peaks[top].at});
        i = j;
    }

    // Then the skirts: a group more than kSkirtDrop below a stronger
    // neighbour, within that one's reach, is a piece of its skirt that noise
    // or a dip cut off. The strongest absorb first, so that a skirt goes to
    // the emitter it belongs to.
    const auto reach = [&](const Group &g) {
        return kSkirt + (segments[g.last].last - segments[g.first].first + 1) / 8;
    };
    std::vector<std::size_t> order(groups.size());
    for (std::size_t g = 0; g < order.size(); ++g)
        order[g] = g;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return groups[a].peak > groups[b].peak; });
    // Each group's live neighbours: beside[0] to the left, beside[1] to the right.
    const std::size_t none = groups.size();
    std::vector<std::size_t> beside[2] = {std::vector<std::size_t>(groups.size()), std::vector<std::size_t>(groups.size())};
    for (std::size_t g = 0; g < groups.size(); ++g) {
        beside[0][g] = g == 0 ? none : g - 1;
        beside[1][g] = g + 1;
    }
    // A weaker line within reach is a sideband: the comb a periodic
    // modulation puts around its carrier.
    const auto line = [&](const Group &g) {
        return g.first == g.last && segments[g.first].last - segments[g.first].first + 1 <= kSpurBins;
    };
    const auto absorbs = [&](const Group &strong, const Group &weak, int gap) {
        return weak.alive && !(strong.plateau && weak.plateau) && gap <= reach(strong) &&
               (weak.peak <= strong.peak - kSkirtDrop || (line(weak) && weak.peak < strong.peak));
    };
    for (std::size_t g : order) {
        Group &strong = groups[g];
        if (!strong.alive)
            continue;
        for (int side = 0; side < 2; ++side) {
            for (std::size_t w = beside[side][g]; w != none; w = beside[side][g]) {
                Group &weak = groups[w];
                const int gap = side == 0 ? segments[strong.first].first - segments[weak.last].last
                                          : segments[weak.first].first - segments[strong.last].last;
                if (!absorbs(strong, weak, gap))
                    break;
                weak.alive = false;
                if (side == 0)
                    strong.first = weak.first;
                else
                    strong.last = weak.last;
                strong.plateau = false;
                beside[side][g] = beside[side][w];
                if (beside[side][g] != none)
                    beside[1 - side][beside[side][g]] = g;
            }
        }
    }

    // Then the line spectra: a periodic modulation puts a comb of lines at a
    // common spacing around its emitter, out to far beyond its skirts. Lines
    // beyond an emitter whose peaks keep that spacing from its edge on (a few
    // may be missing) are pieces of it, and so is what lies between them.
    // A line is a narrow segment, on its own or in a piece of skirt.
    std::vector<double> gaps;
    for (std::size_t g : order) {
        Group &strong = groups[g];
        if (!strong.alive || line(strong))
            continue;
        for (int side = 0; side < 2; ++side) {
            const int step = side == 0 ? -1 : 1;
            const double sign = step;
            // The segments beyond it, nearest first, up to one as strong or
            // another emitter nearly as strong.
            const std::size_t begin = side == 0 ? strong.first : strong.last;
            const auto beyond = [&](std::size_t k) {
                const std::ptrdiff_t next = static_cast<std::ptrdiff_t>(k) + step;
                if (next < 0 || next >= static_cast<std::ptrdiff_t>(n))
                    return n;
                const double excess = peaks[next].excess;
                const bool other = segments[next].last - segments[next].first + 1 > kSpurBins &&
                                   excess > strong.peak - kCombDrop;
                return excess >= strong.peak || other ? n : static_cast<std::size_t>(next);
            };
            // Sidebands lie well below their carrier.
            const auto sideband = [&](std::size_t k, int widest) {
                return segments[k].last - segments[k].first + 1 <= widest &&
                       peaks[k].excess <= strong.peak - kCombDrop;
            };
            // The spacing: of the nearest lines, the shortest that most of
            // their distances are whole multiples of.
            gaps.clear();
            int previous = -1;
            std::size_t looked = 0;
            for (std::size_t k = beyond(begin); k != n && looked < kCombLook; k = beyond(k)) {
                if (!sideband(k, kSpurBins))
                    continue;
                ++looked;
                if (previous >= 0)
                    gaps.push_back(sign * (peaks[k].at - previous));
                previous = peaks[k].at;
            }
            const double spacing = CombSpacing(gaps);
            if (!(spacing > 0.0))
                continue;
            const double tolerance = CombTolerance(spacing);
            const double reach = kCombStep * spacing + tolerance;
            const int widest = std::max(kSpurBins, static_cast<int>(spacing * kCombLineShare));
            const auto onGrid = [&](double d) {
                const double k = std::round(d / spacing);
                return k >= 1.0 && k <= kCombStep && std::fabs(d - k * spacing) <= tolerance;
            };
            // The comb: from one of the first lines beyond the emitter's
            // edge, each next line a few spacings on at most.
            const int edge = side == 0 ? segments[strong.first].first : segments[strong.last].last;
            std::size_t reaches = n;
            int lines = 0;
            int tried = 0;
            for (std::size_t anchor = beyond(begin);
                 anchor != n && tried < kCombAnchors && sign * (peaks[anchor].at - edge) <= reach;
                 anchor = beyond(anchor)) {
                if (!sideband(anchor, widest))
                    continue;
                ++tried;
                int members = 1;
                std::size_t outermost = anchor;
                for (std::size_t k = beyond(anchor); k != n && sign * (peaks[k].at - peaks[outermost].at) <= reach;
                     k = beyond(k)) {
                    if (sideband(k, widest) && onGrid(sign * (peaks[k].at - peaks[outermost].at))) {
                        ++members;
                        outermost = k;
                    }
                }
                if (members > lines)
                    lines = members, reaches = outermost;
            }
            if (lines < kCombLines)
                continue;
            // Every report up to the one holding the outermost line, short
            // of another emitter (which may hold lines taken in before).
            for (std::size_t w = beside[side][g]; w != none; w = beside[side][g]) {
                if (!line(groups[w]) && groups[w].peak > strong.peak - kCombDrop)
                    break;
                groups[w].alive = false;
                if (side == 0)
                    strong.first = groups[w].first;
                else
                    strong.last = groups[w].last;
                strong.plateau = false;
                beside[side][g] = beside[side][w];
                if (beside[side][g] != none)
                    beside[1 - side][beside[side][g]] = g;
                if (groups[w].first <= reaches && reaches <= groups[w].last)
                    break;
            }
        }
    }

    // Gaps narrower than the main lobe cannot be resolved: one band, unless
    // the two are channels, whose half-power edges meet where they touch.
    std::vector<TarnDetectedBand> bands;
    bool lastIsChannel = false;
    for (const Group &group : groups) {
        if (!group.alive)
            continue;
        TarnDetectedBand band;
        if (group.first == group.last) {
            band = Edges(levels, floor, segments[group.first], count, samples);
        } else {
            band.lower = segments[group.first].first;
            band.upper = segments[group.last].last;
        }
        if (!bands.empty() && band.lower - bands.back().upper < kMergeGap && !(lastIsChannel && group.plateau)) {
            bands.back().upper = std::max(bands.back().upper, band.upper);
            lastIsChannel = false;
            continue;
        }
        bands.push_back(band);
        lastIsChannel = group.plateau;
    }
    return bands;
}

TarnDetectedBand TarnBandDetector::Edges(const float *levels, const FloorEstimate &floor, const Run &run, int count,
                                         std::vector<float> &samples)
{
    // Excess smoothed a little for the bands that only a coarse scale found.
    const int width = run.scale == 1 ? 1 : (run.scale == 4 ? 3 : 9);
    const auto excess = [&](int j) {
        const int first = std::max(0, j - width / 2);
        const int last = std::min(count - 1, j + width / 2);
        return BoxMean(floor.excess, first, last);
    };
    // The band's own level: the median excess of its inner bins, or for a
    // narrow band its peak.
    const int margin = 2 + run.scale / 2;
    double reference = -std::numeric_limits<double>::infinity();
    if (run.last - run.first - 2 * margin + 1 >= 8) {
        reference = InnerMedian(levels, floor, run, margin, samples);
    } else {
        for (int k = run.first; k <= run.last; ++k)
            reference = std::max(reference, excess(k));
    }
    TarnDetectedBand band;
    band.lower = run.first;
    band.upper = run.last;
    if (!(reference > 0.0))
        return band;
    // Half the band's excess power: where a sharp edge lies after the
    // window's blur, and the nominal edge of a raised-cosine one.
    const double half = 10.0 * std::log10(1.0 + 0.5 * (std::pow(10.0, reference / 10.0) - 1.0));
    int j = run.first;
    while (j < run.last && excess(j) < half)
        ++j;
    if (j > run.first || excess(j) >= half) {
        const double inside = excess(j);
        const double outside = j > 0 ? excess(j - 1) : inside;
        band.lower = (j > 0 && inside > outside) ? j - 1 + std::clamp((half - outside) / (inside - outside), 0.0, 1.0)
                                                 : j;
    }
    int k = run.last;
    while (k > j && excess(k) < half)
        --k;
    {
        const double inside = excess(k);
        const double outside = k + 1 < count ? excess(k + 1) : inside;
        band.upper = (k + 1 < count && inside > outside)
                         ? k + 1 - std::clamp((half - outside) / (inside - outside), 0.0, 1.0)
                         : k;
    }
    if (band.upper < band.lower)
        band.upper = band.lower;
    return band;
}

bool TarnBandDetector::StandsOutCoarsely(const float *levels, const FloorEstimate &floor, double highZ,
                                         const TarnDetectedBand &band, int count, double sigma)
{
    // A band narrower than a bin of the coarsest spectrum must stand out
    // there too, or a finer transform would report lines of the receiver
    // that a coarser one cannot see: its excess power (its bins and the
    // window's skirt beside them) spread over such a bin, in dB over the
    // floor, tested as a run of that width.
    const int bin = count / kCoarsestLevels;
    const int first = static_cast<int>(std::ceil(band.lower));
    const int last = static_cast<int>(std::floor(band.upper));
    if (bin < 2 || last - first + 1 >= bin)
        return true;
    // The excess power over the floor's, summed over the band, that passes.
    const double enough = bin * (std::exp(kDecibelToLog * highZ * ExcessSpread(sigma, bin)) - 1.0);
    // The mean of exponentials is at least the exponential of the mean: a
    // band whose mean level alone passes needs no sum over its bins.
    if (last >= first &&
        (last - first + 1) * (std::exp(kDecibelToLog * BoxMean(floor.excess, first, last)) - 1.0) > enough)
        return true;
    double excess = 0.0;
    for (int k = std::max(0, first - kSkirt); k <= std::min(count - 1, last + kSkirt); ++k)
        excess += std::exp(kDecibelToLog * (static_cast<double>(levels[k]) - floor.perBin[k])) - 1.0;
    return excess > enough;
}

void TarnBandDetector::Measure(const float *levels, const FloorEstimate &floor, const Hold &hold, int count,
                               OccupancyBuffers &buffers, TarnDetectedBand &band)
{
    band.lower = std::clamp(band.lower, 0.0, count - 1.0);
    band.upper = std::clamp(band.upper, band.lower, count - 1.0);
    int first = static_cast<int>(std::ceil(band.lower));
    int last = static_cast<int>(std::floor(band.upper));
    if (first > last)
        first = last = std::clamp(static_cast<int>(std::lround(0.5 * (band.lower + band.upper))), 0, count - 1);
    double peak = -std::numeric_limits<double>::infinity();
    double peakExcess = -std::numeric_limits<double>::infinity();
    double sum = 0.0;
    double floorSum = 0.0;
    double innerSum = 0.0;
    int inner = 0;
    for (int i = first; i <= last; ++i) {
        const double excess = static_cast<double>(levels[i]) - floor.perBin[i];
        peak = std::max(peak, static_cast<double>(levels[i]));
        peakExcess = std::max(peakExcess, excess);
        sum += levels[i];
        floorSum += floor.perBin[i];
        if (i >= band.lower + kInnerMargin && i <= band.upper - kInnerMargin) {
            innerSum += excess;
            ++inner;
        }
    }
    const int bins = last - first + 1;
    band.peakLevel = peak;
    band.meanLevel = sum / bins;
    band.floorLevel = floorSum / bins;
    band.aboveFloor = inner > 0 ? innerSum / inner : peakExcess;
    Occupancy(levels, floor, hold, first, last, count, buffers, band);
}

void TarnBandDetector::Occupancy(const float *levels, const FloorEstimate &floor, const Hold &hold, int first,
                                 int last, int count, OccupancyBuffers &buffers, TarnDetectedBand &band)
{
    // Levels a little smoothed, so that one noisy bin sets neither the peak
    // nor an edge.
    const int width = last - first + 1 >= 3 * kWidthSmoothing ? kWidthSmoothing : 1;
    // On the hold where there is one: over the hold's own floor.
    std::vector<double> &smoothed = buffers.smoothed;
    smoothed.resize(static_cast<std::size_t>(last - first + 1));
    const Smoother smooth = SmootherOf(floor.excess, width, count);
    for (int k = first; k <= last; ++k) {
        double value = 0.0;
        if (hold.levels != nullptr) {
            const int from = std::max(first, k - width / 2);
            const int to = std::min(last, k + width / 2);
            for (int i = from; i <= to; ++i)
                value += hold.levels[i];
            value /= to - from + 1;
        } else {
            value = smooth(k) + floor.perBin[k];
        }
        smoothed[static_cast<std::size_t>(k - first)] = value;
    }
    const auto level = [&](int k) { return smoothed[static_cast<std::size_t>(k - first)]; };
    const double floorLift = hold.levels != nullptr ? hold.offset : 0.0;
    int at = first;
    double peak = -std::numeric_limits<double>::infinity();
    for (int k = first; k <= last; ++k)
        if (level(k) > peak)
            peak = level(k), at = k;
    // -20 dB where those points stand clear of the floor's noise, else half
    // the peak's height over the floor.
    const double height = peak - floor.perBin[at] - floorLift;
    const double drop = height >= kWidthDrop + kWidthClearance ? kWidthDrop : 0.5 * height;
    const double threshold = peak - drop;
    // The outermost stretches above the threshold, a second tone beyond a
    // dip included; a lone spur (the receiver's DC, an image) narrower than
    // kSpurBins is not.
    int low = at;
    int high = at;
    for (int k = first; k <= last;) {
        if (level(k) < threshold) {
            ++k;
            continue;
        }
        int end = k;
        while (end < last && level(end + 1) >= threshold)
            ++end;
        if (end - k + 1 > kSpurBins || (k <= at && at <= end)) {
            low = std::min(low, k);
            high = std::max(high, end);
        }
        k = end + 1;
    }
    // Between the last bin above the threshold and the next one below it.
    const auto crossing = [&](int inside, int outside) {
        if (outside < first || outside > last)
            return static_cast<double>(inside);
        const double a = level(inside);
        const double b = level(outside);
        const double t = a > b ? std::clamp((a - threshold) / (a - b), 0.0, 1.0) : 0.0;
        return inside + t * (outside - inside);
    };
    band.lower20 = std::max(band.lower, crossing(low, low - 1));
    band.upper20 = std::min(band.upper, crossing(high, high + 1));

    // The 99 % width of the excess power, interpolated within a bin.
    // Over the band's mean floor, which barely tilts under one band: one
    // power per bin, in floats, which the shares need no more.
    std::vector<double> &power = buffers.power;
    power.resize(static_cast<std::size_t>(last - first + 1));
    const float meanFloor = static_cast<float>(band.floorLevel);
    double total = 0.0;
    for (int k = first; k <= last; ++k) {
        const double e = std::max(0.0f, std::exp(kDecibelToLogF * (levels[k] - meanFloor)) - 1.0f);
        power[static_cast<std::size_t>(k - first)] = e;
        total += e;
    }
    band.occupiedLower = band.lower;
    band.occupiedUpper = band.upper;
    if (!(total > 0.0))
        return;
    const double tail = 0.5 * (1.0 - kOccupiedShare) * total;
    double below = 0.0;
    for (int k = first; k <= last; ++k) {
        const double e = power[static_cast<std::size_t>(k - first)];
        if (below + e >= tail) {
            band.occupiedLower = std::max(band.lower, k - 0.5 + (e > 0.0 ? (tail - below) / e : 0.0));
            break;
        }
        below += e;
    }
    double above = 0.0;
    for (int k = last; k >= first; --k) {
        const double e = power[static_cast<std::size_t>(k - first)];
        if (above + e >= tail) {
            band.occupiedUpper = std::min(band.upper, k + 0.5 - (e > 0.0 ? (tail - above) / e : 0.0));
            break;
        }
        above += e;
    }
    band.occupiedUpper = std::max(band.occupiedUpper, band.occupiedLower);
}

std::string TarnBandDetector::Refusal(const float *levels, int count, int frameCount)
{
    return Refusal(levels, count, frameCount, true);
}

std::string TarnBandDetector::Refusal(const float *levels, int count, int frameCount, bool scanLevels)
{
    if (levels == nullptr)
        return "no levels given (NULL)";
    if (count < kMinCount)
        return "the spectrum has " + std::to_string(count) + " levels; the detector needs at least " +
               std::to_string(kMinCount);
    if (frameCount < 1)
        return "the frame count is " + std::to_string(frameCount) + "; it must be at least 1";
    for (int i = 0; scanLevels && i < count; ++i)
        if (!std::isfinite(levels[i]))
            return "level " + std::to_string(i) + " is not a finite number (" +
                   (std::isnan(levels[i]) ? "NaN" : "infinite") + ")";
    return std::string();
}

std::vector<TarnDetectedBand> TarnBandDetector::Detect(const float *levels, int count, int frameCount,
                                                      const float *maxHold)
{
    // The levels' finiteness is checked with the block means, which read
    // them anyway; only a block that is not finite needs the full scan.
    const std::string refusal = Refusal(levels, count, frameCount, false);
    if (!refusal.empty())
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, refusal);
    if (!BlockMeans(levels, count, m_means)) {
        const std::string notFinite = Refusal(levels, count, frameCount);
        if (!notFinite.empty())
            throw TarnError(TARN_ERROR_INVALID_ARGUMENT, notFinite);
    }

    const double sigma = LevelSigma(frameCount);
    CoarseFloor(levels, count, sigma, m_means, m_coarseBuffers, m_samples, m_coarse);
    Excise(levels, count, sigma, m_coarse, m_exciseBuffers, m_excised);
    RefineFloor(levels, count, m_coarse, m_excised, m_floorBuffers, m_floor);
    FindRuns(m_floor.excess, count, sigma, m_falseAlarmRate, m_claimed, m_runs);
    SplitAtValleys(m_floor.excess, count, sigma, m_runs, m_segments);

    Hold hold;
    if (maxHold != nullptr)
        hold = Hold{maxHold, HoldOffset(maxHold, count, m_floor, m_excised, m_samples)};
    std::vector<TarnDetectedBand> bands = Transmitters(levels, count, sigma, m_floor, m_segments, m_samples);
    bands.erase(std::remove_if(bands.begin(), bands.end(),
                               [&](const TarnDetectedBand &band) {
                                   return !StandsOutCoarsely(levels, m_floor, m_runs.highZ, band, count, sigma);
                               }),
                bands.end());
    // Two touching channels share an edge: each keeps its side of it.
    for (std::size_t k = 1; k < bands.size(); ++k)
        if (bands[k].lower < bands[k - 1].upper)
            bands[k].lower = bands[k - 1].upper = 0.5 * (bands[k].lower + bands[k - 1].upper);
    for (TarnDetectedBand &band : bands)
        Measure(levels, m_floor, hold, count, m_occupancyBuffers, band);
    return bands;
}

double TarnBandDetector::HoldOffset(const float *maxHold, int count, const FloorEstimate &floor,
                                    const std::vector<uint8_t> &excised, std::vector<float> &samples)
{
    samples.clear();
    for (int i = 0; i < count; i += kQuartileStride)
        if (!excised[i])
            samples.push_back(maxHold[i] - floor.perBin[i]);
    if (samples.empty())
        return 0.0;
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}
