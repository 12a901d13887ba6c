#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One occupied band of a spectrum. Positions count bins from the spectrum's
// first value (fractional: edges are interpolated between bins).
struct TarnDetectedBand
{
    double lower = 0.0;      // position where the band's excess over the floor falls to half its level
    double upper = 0.0;
    double peakLevel = 0.0;  // dB, highest level in the band
    double meanLevel = 0.0;  // dB, mean level of the bins inside the band
    double aboveFloor = 0.0; // dB, mean level above the local floor of the band's inner bins
    double floorLevel = 0.0; // dB, mean local floor under the band
    // The -20 dB width: the positions around the band's peak whose level
    // lies at most 20 dB below it (half the peak's height over the floor,
    // for a peak less than 26 dB above it). Its centre is the
    // emitter's frequency, which skirts and sidebands do not pull.
    double lower20 = 0.0;
    double upper20 = 0.0;
    // The occupied bandwidth: 0.5 % of the band's excess power over the floor
    // lies below occupiedLower, 0.5 % above occupiedUpper.
    double occupiedLower = 0.0;
    double occupiedUpper = 0.0;
};

// Finds the occupied bands of an averaged spectrum: the mean of frameCount
// Blackman-Harris windowed frames' dB levels, as CalcFFT returns it,
// unsmoothed. The method (README, "How signals are found"):
//  1. a coarse floor: the morphological opening of 16-bin block means over
//     half the spectrum, which follows tilts and roll-offs but not bands
//     narrower than its window, and one over a sixteenth that may rise above
//     it by 4 standard deviations of a block mean to follow the floor's
//     crests, both of the means less the floor's tilt (Theil and Sen's line
//     through the short opening where it keeps within that bound), shifted
//     to the noise's lower quartile; a band over most of the span, between
//     flat stretches of floor at both ends, bridged by the line joining them;
//  2. excision: bins above it by 4 standard deviations (at 1, 4 and 16 bin
//     scales), widened by the window's skirts, are left out;
//  3. the floor: moving averages of the bins left over 33 and 65 bins,
//     combined so that a curved floor's bias cancels; across excised
//     stretches an opening's shape fitted to both sides (the short one's
//     for stretches narrower than its window);
//  4. double thresholding of the excess over the floor at scales of 1, 4, 16
//     and 64 bins: a run above the low threshold (2 standard deviations) that
//     reaches the high one (set from the false-alarm target and the number of
//     tests) is a band; coarser scales only add bands where finer ones found
//     none, which keeps adjacent channels apart;
//  5. valleys: runs closer than a skirt's reach (6 bins plus an eighth of a
//     run's width) form one stretch, which is cut only at valleys: where the
//     excess averaged over 9 bins (at most the narrowest run's width) falls,
//     between two maxima, below half the lower one's excess power and below
//     it by 5 standard deviations of the difference, the lower one itself
//     above the high threshold. Each piece is a band of its own level: a
//     weaker band whose skirt touches a stronger one's is not swallowed,
//     and a piece of a skirt that noise cut off stays with its band;
//  6. emitters: the pieces of one stretch joined where the spectrum between
//     them stays above the floor (unless flat bands part at a deep valley),
//     skirts and weaker lines within reach taken in, and the comb of lines at
//     a common spacing beyond an emitter (its modulation's line spectrum);
//  7. edges: where the excess falls to half the band's own level (the true
//     edge of a band convolved with the window, and the nominal edge of a
//     raised-cosine band), within its piece; bands closer than the window's
//     6 dB main lobe are merged.
// The standard deviation of one frame's dB level of noise is 5.57 dB
// (10 log10 of an exponential power); it shrinks with the square root of the
// frame count, and neighbouring bins correlate through the window.
// Linear in the count. Buffers are kept between calls.
class TarnBandDetector
{
public:
    static constexpr double kDefaultFalseAlarmRate = 1e-3;  // bands per noise-only spectrum
    static constexpr int kSpurBins = 8;  // a band no wider is a line: the window's main lobe and a little
    static constexpr int kMinCount = 32;

    // falseAlarmRate: expected number of false bands per noise-only spectrum,
    // in (0, 1). Throws TarnError otherwise.
    explicit TarnBandDetector(double falseAlarmRate = kDefaultFalseAlarmRate);

    static constexpr const char *kFalseAlarmRefusal = "the false-alarm rate must lie between 0 and 1";
    static bool ValidFalseAlarmRate(double rate);
    // A request's false-alarm rate: 0 stands for kDefaultFalseAlarmRate.
    static double RequestedFalseAlarmRate(double rate) { return rate == 0.0 ? kDefaultFalseAlarmRate : rate; }
    // Why Detect would refuse these arguments (a null levels pointer, count
    // < kMinCount, frameCount < 1, a level that is not finite), or empty.
    static std::string Refusal(const float *levels, int count, int frameCount);

    // Throws TarnError (invalid argument) with the Refusal, if any. Bands come
    // sorted by position, disjoint, inside [0, count - 1].
    // maxHold, or NULL: the per-bin maximum of the frames' levels, on which
    // each band's -20 dB width is then measured (the level an emitter has
    // while it is on, which the mean of its silences does not compress).
    std::vector<TarnDetectedBand> Detect(const float *levels, int count, int frameCount,
                                         const float *maxHold = nullptr);

    // The floor of the last Detect, one value per bin.
    const std::vector<float> &Floor() const { return m_floor.perBin; }

    // Standard deviation of one bin's mean of frameCount dB levels of noise.
    static double LevelSigma(int frameCount);
    // The correlation of the dB levels of two bins 0 to kMaxLag apart (the
    // Blackman-Harris window's; nearly none beyond): a table, and the same
    // derived from the window.
    static constexpr int kMaxLag = 8;
    static const std::array<double, kMaxLag + 1> &LevelCorrelation();
    static std::array<double, kMaxLag + 1> DerivedLevelCorrelation();
    // Standard deviation of the mean over `scale` neighbouring bins, relative
    // to LevelSigma (the window's bin correlation included).
    static double ScaleFactor(int scale);
    // The same for the floor's estimate of one bin.
    static double FloorFactor();
    // The spread of the excess over the floor averaged over `scale` bins:
    // the levels', the floor estimate's and an allowance for the floor's shape.
    static double ExcessSpread(double sigma, int scale);

private:
    struct Run
    {
        int first;
        int last;
        int scale;
        int stretch = 0;  // SplitAtValleys: the stretch of touching runs the segment comes from
    };
    // The stages are static: each takes what it reads and fills what it writes; the results
    // and buffers below live in the detector only so that their storage is
    // reused from one Detect to the next.
    // CoarseFloor's result.
    struct Coarse
    {
        std::vector<float> perBin;  // without offset
        double offset = 0.0;
        std::vector<float> wideBlocks;  // the long opening, per block
        int shortWindow = 0;            // bins of the short opening
    };
    // Bins of a band over most of the span, left out of the coarse floor's quartile.
    struct Covered
    {
        int first;
        int last;
    };
    // RefineFloor's result.
    struct FloorEstimate
    {
        std::vector<float> perBin;
        std::vector<double> excess;  // prefix sums of the levels' excess over it, count + 1
    };
    // FindRuns's result.
    struct Runs
    {
        std::vector<Run> runs;  // SplitAtValleys sorts them by position
        double highZ = 0.0;     // the high threshold, in spreads of the excess
    };
    // The maximum hold that the -20 dB widths are measured on, if any.
    struct Hold
    {
        const float *levels = nullptr;
        double offset = 0.0;  // dB from the floor to the hold's floor
    };
    // The stages' working storage.
    struct CoarseBuffers
    {
        std::vector<float> shortBlocks;  // the short opening, per block
        std::vector<float> eroded;
        std::vector<float> forward;      // running extremes of the openings
        std::vector<float> backward;
        std::vector<int> tiltBlocks;     // blocks the floor's tilt is fitted to
    };
    struct ExciseBuffers
    {
        std::vector<double> prefix;  // prefix sums of the excess over the coarse floor
        std::vector<float> boxed;    // the excess averaged at one scale
        std::vector<Run> runs;       // the excised runs before they are widened
    };
    struct FloorBuffers
    {
        std::vector<double> keptSum;  // prefix sums of the kept levels and their count
        std::vector<int32_t> keptCount;
    };
    struct OccupancyBuffers
    {
        std::vector<double> smoothed;  // a band's smoothed levels, for its -20 dB width
        std::vector<double> power;     // a band's excess powers, for its occupied bandwidth
    };

    static std::string Refusal(const float *levels, int count, int frameCount, bool scanLevels);
    // Fills means; false if a block's sum is not finite.
    static bool BlockMeans(const float *levels, int count, std::vector<float> &means);
    // means: BlockMeans's, less the floor's tilt on return. samples: working storage.
    static void CoarseFloor(const float *levels, int count, double sigma, std::vector<float> &means,
                            CoarseBuffers &buffers, std::vector<float> &samples, Coarse &coarse);
    // Between flat stretches of floor at both ends, the openings made the
    // line that joins them; the covered bins, or an empty range.
    static Covered CoveringBand(std::vector<float> &wideBlocks, std::vector<float> &shortBlocks, double sigma);
    static void Excise(const float *levels, int count, double sigma, const Coarse &coarse, ExciseBuffers &buffers,
                       std::vector<uint8_t> &excised);
    static void RefineFloor(const float *levels, int count, const Coarse &coarse, const std::vector<uint8_t> &excised,
                            FloorBuffers &buffers, FloorEstimate &floor);
    static void FindRuns(const std::vector<double> &excess, int count, double sigma, double falseAlarmRate,
                         std::vector<uint8_t> &claimed, Runs &found);
    // Joins runs closer than a skirt's reach and cuts them at valleys only:
    // fills segments, one per band.
    static void SplitAtValleys(const std::vector<double> &excess, int count, double sigma, Runs &found,
                               std::vector<Run> &segments);
    // The hold's floor: the floor lifted by the median of the noise's maxima.
    static double HoldOffset(const float *maxHold, int count, const FloorEstimate &floor,
                             const std::vector<uint8_t> &excised, std::vector<float> &samples);
    // Joins the segments of one emitter (its pieces, skirts and the line
    // spectrum of its modulation) into one band each.
    static std::vector<TarnDetectedBand> Transmitters(const float *levels, int count, double sigma,
                                                      const FloorEstimate &floor, const std::vector<Run> &segments,
                                                      std::vector<float> &samples);
    // The excess over the floor averaged over 2 * half + 1 bins around a
    // position (fewer at the ends), from the prefix sums.
    struct Smoother
    {
        const double *prefix;
        int half;
        int count;
        double inverse;
        double operator()(int j) const;
    };
    struct Peak
    {
        int at;
        double excess;  // dB, the smoothed excess there
    };
    // excess: FloorEstimate's prefix sums, here and below.
    static Smoother SmootherOf(const std::vector<double> &excess, int width, int count);
    static int PeakWidth(const Run &run);
    static Peak PeakOf(const std::vector<double> &excess, const Run &run, int count);
    // The highest of the smoothed excess over the run, and where (its first bin).
    static Peak HighestOf(const Smoother &smooth, const Run &run);
    static bool IsPlateau(const std::vector<double> &excess, const Run &run, const Peak &peak, int count);
    static bool FallsToFloor(const std::vector<double> &excess, int first, int last, double sigma);
    // The median excess of a run's bins, margin bins in from either end (at least one lies there).
    static double InnerMedian(const float *levels, const FloorEstimate &floor, const Run &run, int margin,
                              std::vector<float> &samples);
    static bool IsFlat(const float *levels, const FloorEstimate &floor, const Run &run, const Peak &peak,
                       double sigma, std::vector<float> &samples);
    // leftWidth, rightWidth: the bins of the stretch on either side of the
    // valley (on the left, from the start of the band being joined).
    static bool ValleyAtFloor(const std::vector<double> &excess, const Run &left, const Peak &a, const Run &right,
                              const Peak &b, int leftWidth, int rightWidth, double sigma, int count);
    static bool IsNotch(const std::vector<double> &excess, const Run &left, const Peak &a, const Run &right,
                        const Peak &b, int count);
    static bool DeepValley(const std::vector<double> &excess, const Run &left, const Peak &a, const Run &right,
                           const Peak &b, double share, int count);
    static bool DeepAtCoarsest(const std::vector<double> &excess, const Run &left, const Run &right, double share,
                               int count);
    static TarnDetectedBand Edges(const float *levels, const FloorEstimate &floor, const Run &run, int count,
                                  std::vector<float> &samples);
    static bool StandsOutCoarsely(const float *levels, const FloorEstimate &floor, double highZ,
                                  const TarnDetectedBand &band, int count, double sigma);
    static void Measure(const float *levels, const FloorEstimate &floor, const Hold &hold, int count,
                        OccupancyBuffers &buffers, TarnDetectedBand &band);
    // The -20 dB width and the occupied bandwidth of the band's bins first to last.
    static void Occupancy(const float *levels, const FloorEstimate &floor, const Hold &hold, int first, int last,
                          int count, OccupancyBuffers &buffers, TarnDetectedBand &band);

    double m_falseAlarmRate;
    // Results of the stages.
    std::vector<float> m_means;  // per block of the coarse floor
    Coarse m_coarse;
    std::vector<uint8_t> m_excised;
    FloorEstimate m_floor;
    Runs m_runs;
    std::vector<Run> m_segments;
    // Working storage.
    CoarseBuffers m_coarseBuffers;
    ExciseBuffers m_exciseBuffers;
    FloorBuffers m_floorBuffers;
    std::vector<uint8_t> m_claimed;  // bins a finer scale's run holds
    std::vector<float> m_samples;    // levels a median or quartile is taken of
    OccupancyBuffers m_occupancyBuffers;
};
