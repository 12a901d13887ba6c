#pragma once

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
    const std::vector<float> &Floor() const { return m_floor; }

    // Standard deviation of one bin's mean of frameCount dB levels of noise.
    static double LevelSigma(int frameCount);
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

    static std::string Refusal(const float *levels, int count, int frameCount, bool scanLevels);
    // Fills m_means; false if a block's sum is not finite.
    bool BlockMeans(const float *levels, int count);
    void CoarseFloor(const float *levels, int count, double sigma);
    // Between flat stretches of floor at both ends, the openings made the
    // line that joins them, and the covered bins noted.
    void CoveringBand(double sigma);
    void Excise(const float *levels, int count, double sigma);
    void RefineFloor(const float *levels, int count);
    void FindRuns(int count, double sigma, double falseAlarmRate);
    // Joins runs closer than a skirt's reach and cuts them at valleys only:
    // fills m_segments, one per band.
    void SplitAtValleys(int count, double sigma);
    // Joins the segments of one emitter (its pieces, skirts and the line
    // spectrum of its modulation) into one band each.
    std::vector<TarnDetectedBand> Transmitters(const float *levels, int count, double sigma);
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
    Smoother SmootherOf(int width, int count) const;
    static int PeakWidth(const Run &run);
    Peak PeakOf(const Run &run, int count) const;
    bool IsPlateau(const Run &run, const Peak &peak, int count) const;
    bool FallsToFloor(int first, int last, double sigma) const;
    // The median excess of a run's bins, margin bins in from either end (at least one lies there).
    double InnerMedian(const float *levels, const Run &run, int margin);
    bool IsFlat(const float *levels, const Run &run, const Peak &peak, double sigma);
    // leftWidth, rightWidth: the bins of the stretch on either side of the
    // valley (on the left, from the start of the band being joined).
    bool ValleyAtFloor(const Run &left, const Peak &a, const Run &right, const Peak &b, int leftWidth, int rightWidth,
                       double sigma, int count) const;
    bool IsNotch(const Run &left, const Peak &a, const Run &right, const Peak &b, int count) const;
    bool DeepValley(const Run &left, const Peak &a, const Run &right, const Peak &b, double share, int count) const;
    TarnDetectedBand Edges(const float *levels, const Run &run, int count);
    bool StandsOutCoarsely(const float *levels, const TarnDetectedBand &band, int count, double sigma) const;
    void Measure(const float *levels, TarnDetectedBand &band, int count);
    // The -20 dB width and the occupied bandwidth of the band's bins first to last.
    void Occupancy(const float *levels, TarnDetectedBand &band, int first, int last, int count);

    double m_falseAlarmRate;
    int m_shortWindow = 0;              // bins of the short opening
    std::vector<float> m_coarse;        // without m_coarseOffset
    double m_coarseOffset = 0.0;
    std::vector<float> m_means;         // per block of the coarse floor (less the tilt after CoarseFloor)
    std::vector<float> m_wideBlocks;    // the long opening, per block
    std::vector<int> m_tiltBlocks;      // blocks the floor's tilt is fitted to
    int m_coveredFirst = 0;             // bins of a band over most of the span, left out of the quartile
    int m_coveredLast = -1;
    std::vector<float> m_eroded;
    std::vector<float> m_forward;       // running extremes of the openings
    std::vector<float> m_backward;
    std::vector<float> m_floor;
    std::vector<double> m_power;        // a band's excess powers, for its occupied bandwidth
    std::vector<double> m_smoothed;     // a band's smoothed levels, for its -20 dB width
    const float *m_hold = nullptr;      // Detect's maxHold
    double m_holdOffset = 0.0;          // dB from the floor to the hold's floor
    std::vector<float> m_scratch;
    std::vector<float> m_blocks;
    std::vector<float> m_boxed;         // the excess averaged at one scale
    std::vector<double> m_prefix;       // prefix sums of the excess over a floor
    std::vector<double> m_keptSum;      // prefix sums of the kept levels and their count
    std::vector<int32_t> m_keptCount;
    std::vector<uint8_t> m_excised;
    std::vector<uint8_t> m_claimed;
    std::vector<Run> m_runs;
    std::vector<Run> m_segments;
    double m_highZ = 0.0;
};
