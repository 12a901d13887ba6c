/*
 * Turns the options of the generate command into a recipe, synthesises noise, bands, bursts and
 * carriers from it and writes the samples with their SigMF metadata. run parses the arguments,
 * recipeOf checks them, and generate hands the recipe to synthesisOf, which settles the levels and
 * scales them all down together when the expected peak would not fit the datatype. writeSamples
 * and metadataOf both work from that settled Synthesis, so the file and its description agree.
 * Powers and amplitudes are kept in one unit for all datatypes and are divided by full scale only
 * when a value is encoded. Unusable options throw before an output file is opened.
 */
#include "tools/GenerateCommand.h"

#include "tools/CommandLine.h"
#include "tools/NoiseSynthesizer.h"
#include "tools/OutputFile.h"
#include "tools/SampleFormat.h"
#include "tools/SigmfMeta.h"
#include "tools/ToolError.h"

#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Synthesis block: band edges are resolved to rate / 65536, far finer than the
// bins of the spectra that analyze computes by default.
constexpr int kBlockLength = 1 << 16;
// The synthesizer's unit: full scale of every datatype is 32768, as for 16 bits.
constexpr double kFullScale = 32768.0;
// Gaussian samples stay within 5 standard deviations but for about one in two
// million; the recording is scaled so that this peak still fits the datatype.
constexpr double kPeakFactor = 5.0;
// Well past anything that fits on a disk, small enough for exact arithmetic.
constexpr double kMaxSampleCount = 1e13;

const QString kUsage = QStringLiteral(
    "tarnscope generate OUT.sigmf-data --complex|--real|--datatype T --sample-rate HZ --seconds S "
    "[--center HZ] [--noise DB] [--signal OFFSET:BANDWIDTH:LEVEL[:ROLLOFF]]... [--burst OFFSET:BANDWIDTH:LEVEL:START:END]... "
    "[--carrier OFFSET:LEVEL]... "
    "[--tilt DB] [--receiver-rolloff FRACTION:DEPTH] [--seed N]");

const QString kDescription = QStringLiteral(
    "Writes a synthetic recording of 16-bit little-endian samples, or of any SigMF datatype, to "
    "OUT.sigmf-data and its SigMF metadata to OUT.sigmf-meta: white Gaussian noise as the noise floor "
    "plus flat-topped bands of Gaussian noise with sharp or raised-cosine edges, and carriers. A "
    "receiver's shape, a tilt and a roll-off at both ends of the band, can colour all of it. The same "
    "options and seed always give the same file.\n"
    "If the bands are so strong that the samples would clip, the whole recording is scaled down "
    "(the floor with it, so the levels above the floor stay) and a warning says so.");

constexpr double kPi = 3.14159265358979323846;

// Writes a band back in the option's own syntax for error messages, for example 250000:10000:20,
// and adds the fourth field only when there is a roll-off.
QString bandText(const GenerateCommand::Band &band)
{
    const QString text =
        QStringLiteral("%1:%2:%3").arg(band.offset, 0, 'g', 12).arg(band.bandwidth, 0, 'g', 12).arg(band.level, 0, 'g', 12);
    return band.rolloff > 0.0 ? text + QStringLiteral(":%1").arg(band.rolloff, 0, 'g', 12) : text;
}

// Raised-cosine shape of a band at f: 1 within (1 - rolloff) of its half
// width, 0 beyond (1 + rolloff), half at its nominal edges.
double bandShape(const GenerateCommand::Band &band, double f)
{
    // With a bandwidth of 1000 Hz and a roll-off of 0.2, half is 500 and a is 100: the shape is 1
    // up to 400 Hz from the centre, about 0.85 at 450, 0.5 at 500 and 0 from 600 on.
    const double d = std::abs(f - band.offset);
    const double half = 0.5 * band.bandwidth;
    const double a = band.rolloff * half;
    if (d <= half - a)
        return 1.0;
    if (d >= half + a)
        return 0.0;
    // A roll-off of 0 makes a zero, but then the two tests above already cover both sides of the
    // edge, so this division is not reached.
    return 0.5 * (1.0 + std::cos(kPi * (d - (half - a)) / (2.0 * a)));
}

// For powers, not amplitudes: 20 dB gives 100. Amplitudes are the square root of a power converted
// here.
double dbToRatio(double db)
{
    return std::pow(10.0, db / 10.0);
}

// Mean power per sample of a floor at noiseDb dBFS.
double floorPowerOf(double noiseDb)
{
    // At -60 dBFS this is 32768 squared times 1e-6, about 1073.7.
    return kFullScale * kFullScale * dbToRatio(noiseDb);
}

// The frequency of coefficient k of a synthesis block, relative to the centre
// (complex) or 0 Hz (real).
double binFrequency(bool isComplex, int k, int blockLength, double sampleRate)
{
    // Complex coefficients are in FFT order, the upper half standing for negative frequencies.
    // With 65536 coefficients at 65536 Hz, k = 1 is 1 Hz, k = 32768 is -32768 Hz and k = 65535 is
    // -1 Hz. Real spectra stop at half the block and need no sign.
    const int signedBin = (isComplex && k >= blockLength / 2) ? k - blockLength : k;
    return signedBin * (sampleRate / blockLength);
}

// The largest value of the format in the synthesizer's unit; floats get the
// headroom of 16 bits, so that they hold the same recording.
double maxSampleOf(const SampleFormat &format)
{
    // Full scale less one step of the format: 32768 - 1 = 32767 for 16 bits, 32768 - 256 = 32512
    // for 8 bits.
    const int bits = format.kind() == SampleFormat::Kind::Float ? 16 : format.bits();
    return kFullScale - std::ldexp(kFullScale, 1 - bits);
}

// "16 bits", "8 bits" or "cf32_le" for the warnings.
QString widthText(const SampleFormat &format)
{
    return format.kind() == SampleFormat::Kind::Float ? format.name() : QStringLiteral("%1 bits").arg(format.bits());
}

} // namespace

// Without a datatype the recipe gets 16-bit integers, complex or real as it says. fromName's
// result is used unchecked there, so both constants must be names it knows. Otherwise the two
// flags are passed as opposites, so that exactly one is set and agrees with isComplex.
SampleFormat GenerateCommand::formatOf(const Recipe &recipe)
{
    if (recipe.datatype.isEmpty())
        return *SampleFormat::fromName(recipe.isComplex ? SigmfMeta::kComplexInt16 : SigmfMeta::kRealInt16);
    return SampleFormat::fromOption(recipe.datatype, recipe.isComplex, !recipe.isComplex);
}

// Checks only what the text alone can tell: "250000:10000:20:0.2" is a band 10 kHz wide at 250
// kHz, 20 dB up, with a roll-off of 0.2. Whether it fits the recorded span and the block's
// resolution depends on the sample rate and is checked in recipeOf.
GenerateCommand::Band GenerateCommand::parseBand(const QString &text)
{
    const QStringList fields = text.split(QLatin1Char(':'));
    if (fields.size() != 3 && fields.size() != 4)
        throw ToolError::usage(
            QStringLiteral("malformed --signal '%1': expected OFFSET_HZ:BANDWIDTH_HZ:LEVEL_DB[:ROLLOFF]").arg(text));
    const QString what = QStringLiteral("--signal '%1'").arg(text);
    Band band;
    band.offset = CommandLine::toDouble(fields.at(0), what);
    band.bandwidth = CommandLine::toDouble(fields.at(1), what);
    band.level = CommandLine::toDouble(fields.at(2), what);
    if (fields.size() == 4) {
        band.rolloff = CommandLine::toDouble(fields.at(3), what);
        // The ranges here and below are written as negated conditions, so that a NaN would be
        // refused as well.
        if (!(band.rolloff >= 0.0 && band.rolloff <= 1.0))
            throw ToolError::usage(QStringLiteral("--signal '%1': the roll-off must lie between 0 and 1").arg(text));
    }
    if (!(band.bandwidth > 0.0))
        throw ToolError::usage(QStringLiteral("--signal '%1': the bandwidth must be positive").arg(text));
    // blockVariances adds the level's ratio less one: at 0 dB the band would add nothing, and
    // below it a negative variance.
    if (!(band.level > 0.0))
        throw ToolError::usage(QStringLiteral("--signal '%1': the level must lie above the floor (> 0 dB)").arg(text));
    return band;
}

// Needs all five fields. The roll-off has no field, so the band keeps its default. An end past the
// recording's length is accepted here and cut in synthesisOf, since the length is not known yet.
GenerateCommand::Burst GenerateCommand::parseBurst(const QString &text)
{
    const QStringList fields = text.split(QLatin1Char(':'));
    if (fields.size() != 5)
        throw ToolError::usage(
            QStringLiteral("malformed --burst '%1': expected OFFSET_HZ:BANDWIDTH_HZ:LEVEL_DB:START_S:END_S").arg(text));
    const QString what = QStringLiteral("--burst '%1'").arg(text);
    Burst burst;
    burst.band.offset = CommandLine::toDouble(fields.at(0), what);
    burst.band.bandwidth = CommandLine::toDouble(fields.at(1), what);
    burst.band.level = CommandLine::toDouble(fields.at(2), what);
    burst.start = CommandLine::toDouble(fields.at(3), what);
    burst.end = CommandLine::toDouble(fields.at(4), what);
    if (!(burst.band.bandwidth > 0.0))
        throw ToolError::usage(QStringLiteral("--burst '%1': the bandwidth must be positive").arg(text));
    if (!(burst.band.level > 0.0))
        throw ToolError::usage(QStringLiteral("--burst '%1': the level must lie above the floor (> 0 dB)").arg(text));
    if (!(burst.start >= 0.0 && burst.end > burst.start))
        throw ToolError::usage(QStringLiteral("--burst '%1': it must start at 0 s or later and end after it starts")
                                   .arg(text));
    return burst;
}

GenerateCommand::Carrier GenerateCommand::parseCarrier(const QString &text)
{
    const QStringList fields = text.split(QLatin1Char(':'));
    if (fields.size() != 2)
        throw ToolError::usage(QStringLiteral("malformed --carrier '%1': expected OFFSET_HZ:LEVEL_DBHZ").arg(text));
    const QString what = QStringLiteral("--carrier '%1'").arg(text);
    Carrier carrier;
    carrier.offset = CommandLine::toDouble(fields.at(0), what);
    // Any finite level is accepted, also a negative one: it is measured against the floor's power
    // in 1 Hz, so even a weak carrier has a positive power of its own.
    carrier.level = CommandLine::toDouble(fields.at(1), what);
    return carrier;
}

// The receiver's gain in dB at f. u runs from 0 at the lowest to 1 at the highest recorded
// frequency, and the tilt is zero in the middle: 6 dB of tilt gives -3 dB at the bottom and +3 dB
// at the top. The sample rate must be positive, as the span is divided by.
double GenerateCommand::Recipe::receiverDb(double f) const
{
    const double low = isComplex ? -0.5 * sampleRate : 0.0;
    const double u = (f - low) / (0.5 * sampleRate - low);
    const double tilt = tiltDb * (u - 0.5);
    if (rolloffFraction > 0.0) {
        // A half cosine in dB from the tilted passband to the full depth at
        // the band's ends, the same at both, so that they meet without a step
        // where a complex spectrum wraps round.
        const double inward = std::min(u, 1.0 - u) / rolloffFraction;
        // inward is 0 at an end of the band and 1 where the roll-off begins; further in, only the
        // tilt counts. A frequency outside the span makes it negative, and the clamp then holds
        // the full depth where the cosine would rise again.
        if (inward < 1.0) {
            const double r = 0.5 * (1.0 + std::cos(kPi * std::max(inward, 0.0)));
            // r fades from the tilt to the depth. With a tilt of 6 dB, a fraction of 0.1 and a
            // depth of 20 dB, u = 0.05 gives inward 0.5, r 0.5 and a tilt of -2.7 dB, so -1.35 -
            // 10 = -11.35 dB.
            return (1.0 - r) * tilt - r * rolloffDepth;
        }
    }
    return tilt;
}

// Returns the variance of each coefficient of a synthesis block. With a white floor the result
// holds the bands alone, and the floor has to be added separately; with a shaped floor it already
// contains the floor. Callers must ask shapedFloor too, or the floor is counted twice or lost.
std::vector<double> GenerateCommand::blockVariances(const Recipe &recipe, int blockLength)
{
    // A real signal's remaining coefficients are conjugates of these, so half the block plus one
    // is enough.
    const int bins = recipe.isComplex ? blockLength : blockLength / 2 + 1;
    const double floorPower = floorPowerOf(recipe.noiseDb);
    // White noise of power P puts P / L into every coefficient; a band raises
    // the density to its level above the floor, adding (ratio − 1) floors, and
    // overlapping bands add up.
    std::vector<double> ratios(bins, 0.0);
    for (const Band &band : recipe.bands) {
        const double lower = band.offset - 0.5 * band.bandwidth;
        const double upper = band.offset + 0.5 * band.bandwidth;
        // A 10 dB band adds 9 floors to the one already there, which makes 10. Two such bands on
        // top of each other give 1 + 9 + 9 = 19 floors, about 12.8 dB.
        const double extra = dbToRatio(band.level) - 1.0;
        for (int k = 0; k < bins; ++k) {
            const double f = binFrequency(recipe.isComplex, k, blockLength, recipe.sampleRate);
            // A sharp band takes in the bins lying exactly on its edges. The shape is only
            // evaluated for a real roll-off.
            if (band.rolloff > 0.0)
                ratios[k] += extra * bandShape(band, f);
            else if (f >= lower && f <= upper)
                ratios[k] += extra;
        }
    }
    std::vector<double> variances(bins);
    for (int k = 0; k < bins; ++k)
        variances[k] = floorPower / blockLength * ratios[k];
    // A shaped floor joins the bands, and the receiver's gain applies to all.
    if (recipe.shapedFloor())
        for (int k = 0; k < bins; ++k) {
            const double f = binFrequency(recipe.isComplex, k, blockLength, recipe.sampleRate);
            // Replaces the value set above: 1 is the floor itself, ratios the bands on top. A 10
            // dB band where the gain is -3 dB ends at about 5 floors, still 10 dB above the
            // equally lowered floor beside it.
            variances[k] = floorPower / blockLength * (1.0 + ratios[k]) * dbToRatio(recipe.receiverDb(f));
        }
    return variances;
}

namespace {

// What generate synthesises, every level settled: the noise and the bursts'
// spectral variances, the carriers' amplitudes, all scaled down where the
// peaks would not fit the format, and the samples each burst sounds over.
struct Synthesis {
    explicit Synthesis(const SampleFormat &format) : format(format) {}

    SampleFormat format;
    int64_t sampleCount = 0;
    std::vector<double> variances;                      // GenerateCommand::blockVariances
    // In the order of the recipe's bursts, as burstSpans is; writeSamples pairs them by index.
    std::vector<std::vector<double>> burstVariances;    // each burst's own
    std::vector<double> amplitudes;                     // the carriers'
    // The end is limited to the recording's length but the start is not, so first may lie beyond
    // end. Such a span is empty.
    std::vector<std::pair<int64_t, int64_t>> burstSpans;  // samples [first, end)
    // Mean power per sample after any scaling. It is set for a shaped floor too, although the
    // floor then comes out of variances.
    double floorPower = 0.0;
    double floorDb = 0.0;                               // the floor as written, dBFS
};

// Settles what recipe synthesises; warnings of a lowered floor and of one
// below the format's resolution go to err. Throws a usage ToolError.
Synthesis synthesisOf(const GenerateCommand::Recipe &recipe, QTextStream &err)
{
    using Burst = GenerateCommand::Burst;
    using Band = GenerateCommand::Band;
    using Carrier = GenerateCommand::Carrier;
    using Recipe = GenerateCommand::Recipe;
    // Rounded because a product can fall just short of a whole number: 0.29 s at 100 Hz comes to
    // 28.999999999999996 and means 29 samples. Both limits are tested on the double, since
    // converting one too large for int64_t is undefined.
    const double exactCount = std::round(recipe.seconds * recipe.sampleRate);
    if (exactCount < 1.0)
        throw ToolError::usage(QStringLiteral("--seconds %1 at --sample-rate %2 gives no sample")
                                   .arg(recipe.seconds).arg(recipe.sampleRate));
    if (exactCount > kMaxSampleCount)
        throw ToolError::usage(QStringLiteral("--seconds %1 at --sample-rate %2 gives too many samples")
                                   .arg(recipe.seconds).arg(recipe.sampleRate));
    Synthesis synthesis(GenerateCommand::formatOf(recipe));
    synthesis.sampleCount = static_cast<int64_t>(exactCount);

    const SampleFormat &format = synthesis.format;
    const double maxSample = maxSampleOf(format);
    // variances, floorPower, amplitudes, burstVariances and floorDb are references into synthesis,
    // so the scaling further down changes the result itself.
    std::vector<double> &variances = synthesis.variances;
    variances = GenerateCommand::blockVariances(recipe, kBlockLength);
    double &floorPower = synthesis.floorPower;
    floorPower = floorPowerOf(recipe.noiseDb);
    // Carrier amplitudes from their power over the floor's density (the floor
    // spreads over the sample rate for complex samples, half of it for real ones).
    const double density = floorPower / (recipe.isComplex ? recipe.sampleRate : 0.5 * recipe.sampleRate);
    std::vector<double> &amplitudes = synthesis.amplitudes;
    double carrierPower = 0.0;
    for (const Carrier &carrier : recipe.carriers) {
        // The receiver's gain at the carrier applies as it does to the floor there, which keeps
        // the level above it. With a white floor at -60 dBFS and a complex rate of 1 MHz, 50 dB-Hz
        // gives 1e5 x 0.00107 = 107.4, a tenth of the whole floor's power.
        const double c = dbToRatio(carrier.level) * density * dbToRatio(recipe.receiverDb(carrier.offset));
        carrierPower += c;
        // A complex carrier of amplitude A has power A squared, a real cosine only half of that,
        // hence the factor 2.
        amplitudes.push_back(std::sqrt(recipe.isComplex ? c : 2.0 * c));
    }

    // Each burst is a band of its own synthesis, added while it sounds.
    std::vector<std::vector<double>> &burstVariances = synthesis.burstVariances;
    double burstPower = 0.0;
    for (const Burst &burst : recipe.bursts) {
        // A copy with this burst as its only band and no receiver shape, so that blockVariances
        // returns the band without the floor. With the shape left in, the burst would bring a
        // second floor along. The receiver's gain is multiplied on afterwards.
        Recipe alone = recipe;
        alone.bands = {burst.band};
        alone.tiltDb = alone.rolloffFraction = 0.0;
        std::vector<double> own = GenerateCommand::blockVariances(alone, kBlockLength);
        if (recipe.shapedFloor())
            for (size_t k = 0; k < own.size(); ++k)
                own[k] *= dbToRatio(recipe.receiverDb(
                    binFrequency(recipe.isComplex, static_cast<int>(k), kBlockLength, recipe.sampleRate)));
        // Summed as if all bursts sounded together and throughout. Bursts that do not overlap can
        // therefore lower the gain further than their own peaks need.
        burstPower += NoiseSynthesizer::outputPower(recipe.isComplex, own);
        burstVariances.push_back(std::move(own));
    }

    // A shaped floor is already inside variances, and adding it here would count it twice.
    const double whitePower = recipe.shapedFloor() ? 0.0 : floorPower;
    const double power =
        whitePower + carrierPower + burstPower + NoiseSynthesizer::outputPower(recipe.isComplex, variances);
    const double partSigma = std::sqrt(recipe.isComplex ? 0.5 * power : power);
    // The signals' peaks must fit, and the floor, scaled down with them, must
    // stay a number of the format.
    double highest = -HUGE_VAL;
    // highest is only for the error message below; the scaling follows from the total power.
    for (const Band &band : recipe.bands)
        highest = std::max(highest, band.level);
    for (const Burst &burst : recipe.bursts)
        highest = std::max(highest, burst.band.level);
    for (const Carrier &carrier : recipe.carriers)
        highest = std::max(highest, carrier.level);
    // A float floor must stay a normal float (the synthesizer's values are
    // floats, and cf32 holds them over kFullScale); integers warn of their
    // resolution below instead.
    // Headroom: everything scaled down when the expected peak would clip.
    const double gain = std::min(1.0, maxSample / (kPeakFactor * partSigma));
    // Below the smallest normal float, about 1.2e-38, values lose their precision. The division by
    // full scale is the one encoding applies.
    const bool floorVanishes = format.kind() == SampleFormat::Kind::Float
                               && std::sqrt(floorPower) * gain / kFullScale < double(std::numeric_limits<float>::min());
    // Extreme levels overflow to infinity, such as 4000 dB, and the gain would then be 0. This has
    // to be refused before the scaling, which takes the logarithm of the gain.
    if (!std::isfinite(power) || floorVanishes)
        throw ToolError::usage(QStringLiteral("the signals' levels (up to %1 dB above the floor) are too high for %2: "
                                              "scaled to fit, the noise floor would vanish")
                                   .arg(highest, 0, 'g', 6)
                                   .arg(widthText(format)));
    double &floorDb = synthesis.floorDb;
    floorDb = recipe.noiseDb;
    // Variances and powers change by the gain squared, amplitudes by the gain itself, so all
    // levels above the floor stay as asked. A gain of 0.5 quarters the powers and moves a floor of
    // -60 dBFS to about -66.
    if (gain < 1.0) {
        for (double &v : variances)
            v *= gain * gain;
        for (std::vector<double> &own : burstVariances)
            for (double &v : own)
                v *= gain * gain;
        for (double &a : amplitudes)
            a *= gain;
        floorPower *= gain * gain;
        floorDb += 20.0 * std::log10(gain);
        err << QStringLiteral("tarnscope: warning: lowered the noise floor from %1 to %2 dBFS so that the "
                              "signals' peaks fit %3\n")
                   .arg(recipe.noiseDb, 0, 'f', 1).arg(floorDb, 0, 'f', 1).arg(widthText(format));
    }
    // Taken after the scaling, as a lowered floor may only now fall below one step.
    const double floorPartSigma = std::sqrt(recipe.isComplex ? 0.5 * floorPower : floorPower);
    // One step of an integer format, in the synthesizer's unit.
    const bool isInteger = format.kind() != SampleFormat::Kind::Float;
    // At -60 dBFS each part of a complex floor has a deviation of about 23. One step is 1 for 16
    // bits, so there is no warning, but 256 for 8 bits, where there is.
    if (isInteger && floorPartSigma < std::ldexp(kFullScale, 1 - format.bits()))
        err << QStringLiteral("tarnscope: warning: the noise floor (%1 dBFS) lies below the resolution of "
                              "%2-bit samples; levels near it will be off\n")
                   .arg(floorDb, 0, 'f', 1).arg(format.bits());

    // Seconds become sample numbers, with the end held to the recording's length. A burst from 0.5
    // s to 1.25 s in a recording of 1 s at 48 kHz sounds over [24000, 48000).
    for (const Burst &burst : recipe.bursts)
        synthesis.burstSpans.emplace_back(
            static_cast<int64_t>(std::round(burst.start * recipe.sampleRate)),
            static_cast<int64_t>(std::round(std::min(burst.end, recipe.seconds) * recipe.sampleRate)));
    return synthesis;
}

// Synthesises the samples into data; returns how many values were clipped.
int64_t writeSamples(const GenerateCommand::Recipe &recipe, const Synthesis &synthesis, OutputFile &data)
{
    const SampleFormat &format = synthesis.format;
    const int64_t sampleCount = synthesis.sampleCount;
    // With a shaped floor the variances already hold it, so the white floor is switched off; this
    // matches whitePower in synthesisOf.
    NoiseSynthesizer synthesizer(recipe.isComplex, recipe.shapedFloor() ? 0.0 : synthesis.floorPower, kBlockLength,
                                 synthesis.variances, recipe.seed);
    const int channels = recipe.isComplex ? 2 : 1;
    const int hop = synthesizer.hopLength();
    std::vector<float> values(static_cast<size_t>(hop) * channels);
    // Their own seeds, so that the floor and the bands stay as they are without them.
    std::vector<std::unique_ptr<NoiseSynthesizer>> burstSynthesizers;
    // The factor is odd, so the multiples differ for all b even when they wrap round at 64 bits.
    // Counting from b + 1 keeps the first burst off the seed of the floor and bands.
    for (int b = 0; b < recipe.bursts.size(); ++b)
        burstSynthesizers.push_back(std::make_unique<NoiseSynthesizer>(
            recipe.isComplex, 0.0, kBlockLength, synthesis.burstVariances[static_cast<size_t>(b)],
            recipe.seed + 0x9e3779b97f4a7c15ULL * static_cast<uint64_t>(b + 1)));
    const std::vector<std::pair<int64_t, int64_t>> &burstSpans = synthesis.burstSpans;
    const std::vector<double> &amplitudes = synthesis.amplitudes;
    std::vector<float> burstValues(values.size());
    const int valueBytes = format.valueBytes();
    std::vector<unsigned char> samples(values.size() * static_cast<size_t>(valueBytes));

    int64_t clipped = 0;
    // written counts samples, not values. The last round still synthesises a whole hop, but only
    // now samples of it are used: with a hop of 1000 and 2500 samples, the third round keeps 500.
    for (int64_t written = 0; written < sampleCount; written += hop) {
        // Has to come first, because the bursts and carriers are added to what it puts into
        // values.
        synthesizer.nextHop(values.data());
        const int64_t now = std::min<int64_t>(hop, sampleCount - written);
        for (size_t b = 0; b < burstSynthesizers.size(); ++b) {
            // Runs in every hop, also while the burst is silent. The noise at a given sample thus
            // depends on its position in the recording and not on when the burst starts.
            burstSynthesizers[b]->nextHop(burstValues.data());
            // The burst's span relative to this hop. For [2500, 4200) and a hop of 1000, the hop
            // at 2000 adds samples 500 to 1000, the one at 3000 all of them and the one at 4000
            // the first 200. In other hops first is not below last and nothing is added.
            const int64_t first = std::max<int64_t>(burstSpans[b].first - written, 0);
            const int64_t last = std::min<int64_t>(burstSpans[b].second - written, now);
            for (int64_t i = first * channels; i < last * channels; ++i)
                values[static_cast<size_t>(i)] += burstValues[static_cast<size_t>(i)];
        }
        for (int c = 0; c < recipe.carriers.size(); ++c) {
            // Cycles per sample; the phase from the sample number, reduced to one cycle.
            const double cycles = recipe.carriers.at(c).offset / recipe.sampleRate;
            for (int64_t i = 0; i < now; ++i) {
                // Working from the sample number keeps rounding errors from piling up over a long
                // recording. fmod keeps the sign, so negative offsets turn the other way: -12 kHz
                // at 48 kHz is -0.25 cycles, and sample 5 gives -1.25, reduced to -0.25.
                const double phase = 2.0 * kPi * std::fmod(cycles * static_cast<double>(written + i), 1.0);
                if (recipe.isComplex) {
                    values[2 * i] += static_cast<float>(amplitudes[c] * std::cos(phase));
                    values[2 * i + 1] += static_cast<float>(amplitudes[c] * std::sin(phase));
                } else {
                    values[i] += static_cast<float>(amplitudes[c] * std::cos(phase));
                }
            }
        }
        const size_t count = static_cast<size_t>(now) * channels;
        // Counts values, not samples: a complex sample clipped in both parts adds 2. The division
        // turns the synthesizer's unit into a full scale of 1.0.
        for (size_t i = 0; i < count; ++i)
            clipped += format.encode(static_cast<double>(values[i]) / kFullScale, &samples[i * valueBytes]);
        data.write(samples.data(), count * static_cast<size_t>(valueBytes));
    }
    return clipped;
}

// The recording's metadata: its format, rate and centre, what was
// synthesised, and an annotation of every band, carrier and burst.
SigmfMeta metadataOf(const GenerateCommand::Recipe &recipe, const Synthesis &synthesis)
{
    using Band = GenerateCommand::Band;
    using Burst = GenerateCommand::Burst;
    using Carrier = GenerateCommand::Carrier;
    const int64_t sampleCount = synthesis.sampleCount;
    const std::vector<std::pair<int64_t, int64_t>> &burstSpans = synthesis.burstSpans;
    SigmfMeta meta;
    meta.datatype = synthesis.format.name();
    meta.sampleRate = recipe.sampleRate;
    meta.frequency = recipe.centre;
    meta.recorder = QStringLiteral("tarnscope generate");
    // Names the floor as written, after any scaling. The levels in the annotations are relative to
    // the floor and need no such correction.
    meta.description = QStringLiteral("Synthetic recording: noise floor %1 dBFS, %2 band(s), seed %3")
                           .arg(synthesis.floorDb, 0, 'f', 1).arg(recipe.bands.size()).arg(recipe.seed);
    if (!recipe.carriers.isEmpty())
        meta.description += QStringLiteral(", %1 carrier(s)").arg(recipe.carriers.size());
    if (!recipe.bursts.isEmpty())
        meta.description += QStringLiteral(", %1 burst(s)").arg(recipe.bursts.size());
    if (recipe.shapedFloor())
        meta.description += QStringLiteral(", receiver tilt %1 dB, roll-off %2 dB over %3 of the band at each end")
                                .arg(recipe.tiltDb, 0, 'g', 6)
                                .arg(recipe.rolloffDepth, 0, 'g', 6)
                                .arg(recipe.rolloffFraction, 0, 'g', 6);
    // A band lasts for the whole recording. Its edges are the nominal ones, where a rolled-off
    // band has half its density, so its skirts reach a little further. With a centre of 100 MHz,
    // an offset of 250 kHz and a width of 10 kHz they are 100.245 and 100.255 MHz.
    for (int i = 0; i < recipe.bands.size(); ++i) {
        const Band &band = recipe.bands.at(i);
        SigmfMeta::Annotation annotation;
        annotation.sampleCount = sampleCount;
        annotation.lowerEdge = recipe.centre + band.offset - 0.5 * band.bandwidth;
        annotation.upperEdge = recipe.centre + band.offset + 0.5 * band.bandwidth;
        annotation.label = QStringLiteral("band %1").arg(i + 1);
        annotation.comment = QStringLiteral("%1 dB above the noise floor").arg(band.level, 0, 'g', 12);
        if (band.rolloff > 0.0)
            annotation.comment += QStringLiteral(", raised-cosine roll-off %1").arg(band.rolloff, 0, 'g', 12);
        // Not "tarnscope": analyze --annotate replaces only its own annotations.
        annotation.generator = meta.recorder;
        meta.annotations << annotation;
    }
    for (int i = 0; i < recipe.carriers.size(); ++i) {
        const Carrier &carrier = recipe.carriers.at(i);
        SigmfMeta::Annotation annotation;
        annotation.sampleCount = sampleCount;
        // A carrier has no width, so both edges are the same frequency.
        annotation.lowerEdge = annotation.upperEdge = recipe.centre + carrier.offset;
        annotation.label = QStringLiteral("carrier %1").arg(i + 1);
        annotation.comment = QStringLiteral("%1 dB-Hz above the noise floor").arg(carrier.level, 0, 'g', 12);
        annotation.generator = meta.recorder;
        meta.annotations << annotation;
    }
    for (int i = 0; i < recipe.bursts.size(); ++i) {
        const Burst &burst = recipe.bursts.at(i);
        SigmfMeta::Annotation annotation;
        // Keeps the annotation inside the recording. A burst starting after the end, say at sample
        // 60000 of 48000, gets start 48000; the difference from its end is then 0, and the maximum
        // rules out a negative count.
        annotation.sampleStart = std::min(burstSpans[static_cast<size_t>(i)].first, sampleCount);
        annotation.sampleCount =
            std::max<int64_t>(0, std::min(burstSpans[static_cast<size_t>(i)].second, sampleCount) - annotation.sampleStart);
        annotation.lowerEdge = recipe.centre + burst.band.offset - 0.5 * burst.band.bandwidth;
        annotation.upperEdge = recipe.centre + burst.band.offset + 0.5 * burst.band.bandwidth;
        annotation.label = QStringLiteral("burst %1").arg(i + 1);
        // Gives the times as asked for, which may run past the recording's end, unlike the
        // annotated samples.
        annotation.comment = QStringLiteral("%1 dB above the noise floor from %2 s to %3 s")
                                 .arg(burst.band.level, 0, 'g', 12)
                                 .arg(burst.start, 0, 'g', 12)
                                 .arg(burst.end, 0, 'g', 12);
        annotation.generator = meta.recorder;
        meta.annotations << annotation;
    }
    return meta;
}

} // namespace

void GenerateCommand::generate(const Recipe &recipe, const QString &dataPath, QTextStream &out, QTextStream &err)
{
    const QString metaPath = SigmfMeta::metaPathFor(dataPath);
    // Settled before either output is opened, so levels or lengths that cannot be used throw
    // without starting a file.
    const Synthesis synthesis = synthesisOf(recipe, err);
    const SampleFormat &format = synthesis.format;

    OutputFile data(dataPath);
    const int64_t clipped = writeSamples(recipe, synthesis, data);
    // Clipping is only a warning: the scaling aims at 5 standard deviations, and rare noise peaks
    // go beyond that.
    if (clipped > 0)
        err << QStringLiteral("tarnscope: warning: %1 sample values clipped to the %2-bit range\n")
                   .arg(clipped)
                   .arg(format.bits());

    // Both files are written whole before either replaces an older one.
    OutputFile metaFile(metaPath);
    metaFile.write(SigmfMeta::encoded(metadataOf(recipe, synthesis).toJson()));
    data.finish();
    metaFile.finish();
    data.rename();
    metaFile.rename();
    for (const QString &warning : {data.ownerWarning(), metaFile.ownerWarning()})
        if (!warning.isEmpty())
            err << warning << '\n';

    // The length comes from the rounded sample count and can differ slightly from --seconds. Both
    // paths go into one arg call, which fills them in together, so a "%7" inside the first path is
    // not taken for a marker.
    out << QStringLiteral("Wrote %1 %2 samples (%3, %4 s at %5 Hz) to %6 and %7\n")
               .arg(synthesis.sampleCount)
               .arg(recipe.isComplex ? QStringLiteral("complex") : QStringLiteral("real"))
               .arg(format.name())
               .arg(synthesis.sampleCount / recipe.sampleRate, 0, 'g', 12)
               .arg(recipe.sampleRate, 0, 'g', 12)
               .arg(dataPath, metaPath);
}

namespace {

// generate's options, each with its help.
void addOptions(CommandLine &line)
{
    // An option with only a name and a help text is a flag; a third string names its value and a
    // fourth is the default. center, noise and seed have defaults, which is why recipeOf reads
    // them without asking whether they are set.
    line.addOption({QStringLiteral("complex"),
                    QStringLiteral("Interleaved I/Q samples (ci16_le); band offsets count from the centre "
                                   "frequency.")});
    line.addOption({QStringLiteral("real"),
                    QStringLiteral("Real samples (ri16_le); band offsets count from 0 Hz, whose radio "
                                   "frequency is --center.")});
    line.addOption({QStringLiteral("datatype"),
                    QStringLiteral("The samples' SigMF datatype instead of 16 bits (cf32_le, ci8, cu8, ri16_be, "
                                   "...): full scale is 1.0 for floats and the integer range for integers, "
                                   "unsigned ones centred on the midpoint."),
                    QStringLiteral("T")});
    line.addOption({QStringLiteral("sample-rate"), QStringLiteral("Sample rate in Hz (required)."),
                    QStringLiteral("HZ")});
    line.addOption({QStringLiteral("seconds"), QStringLiteral("Length of the recording (required)."),
                    QStringLiteral("S")});
    line.addOption({QStringLiteral("center"),
                    QStringLiteral("Radio frequency of the centre (complex) or of 0 Hz (real), written "
                                   "to the metadata; default 0."),
                    QStringLiteral("HZ"), QStringLiteral("0")});
    line.addOption({QStringLiteral("noise"),
                    QStringLiteral("Power of the noise floor over the whole recorded band in dBFS, "
                                   "0 dBFS being a mean power of full scale squared per sample (32768^2 "
                                   "for 16 bits, 1.0 for floats; of |I + jQ|^2 for complex samples); "
                                   "default -60."),
                    QStringLiteral("DB"), QStringLiteral("-60")});
    line.addOption({QStringLiteral("signal"),
                    QStringLiteral("A band BANDWIDTH Hz wide centred OFFSET Hz from the centre "
                                   "(complex) or from 0 Hz (real) whose spectral density lies LEVEL dB "
                                   "above the floor's, which is the level analyze reports for it. With "
                                   "ROLLOFF (0 to 1) its edges are raised-cosine: the density falls from "
                                   "full to none over ROLLOFF x BANDWIDTH, and is half at the nominal edges. "
                                   "Repeatable."),
                    QStringLiteral("OFFSET:BANDWIDTH:LEVEL[:ROLLOFF]")});
    line.addOption({QStringLiteral("burst"),
                    QStringLiteral("A band as --signal (sharp edges) that sounds only from START to END seconds "
                                   "from the start of the recording; annotated with its samples. Repeatable."),
                    QStringLiteral("OFFSET:BANDWIDTH:LEVEL:START:END")});
    line.addOption({QStringLiteral("carrier"),
                    QStringLiteral("An unmodulated carrier OFFSET Hz from the centre (complex) or from 0 Hz "
                                   "(real) whose power lies LEVEL dB above the floor's power in 1 Hz (dB-Hz; "
                                   "above the floor in a bin of B Hz by LEVEL - 10 log10 B). Repeatable."),
                    QStringLiteral("OFFSET:LEVEL")});
    // No default string here or for the roll-off: recipeOf asks whether they are set and otherwise
    // leaves the recipe's own values.
    line.addOption({QStringLiteral("tilt"),
                    QStringLiteral("The receiver's gain rises by DB from the lowest to the highest frequency "
                                   "(negative: falls), for the floor, the bands and the carriers alike; "
                                   "levels above the floor stay. Default 0."),
                    QStringLiteral("DB")});
    line.addOption({QStringLiteral("receiver-rolloff"),
                    QStringLiteral("The receiver's gain falls by DEPTH dB towards both ends of the band, along "
                                   "a half cosine over FRACTION (0 to 0.5) of the span at each end, as an "
                                   "anti-alias filter does."),
                    QStringLiteral("FRACTION:DEPTH")});
    line.addOption({QStringLiteral("seed"), QStringLiteral("Seed of the noise; default 1."),
                    QStringLiteral("N"), QStringLiteral("1")});
}

// The recipe the options give; throws a usage ToolError for anything it cannot use.
GenerateCommand::Recipe recipeOf(const CommandLine &line)
{
    using Band = GenerateCommand::Band;
    using Burst = GenerateCommand::Burst;
    using Carrier = GenerateCommand::Carrier;
    using Recipe = GenerateCommand::Recipe;
    const bool complexSet = line.isSet(QStringLiteral("complex"));
    const bool realSet = line.isSet(QStringLiteral("real"));
    Recipe recipe;
    if (line.isSet(QStringLiteral("datatype"))) {
        // The datatype says complex or real; the flags may repeat it.
        recipe.datatype = line.value(QStringLiteral("datatype"));
        recipe.isComplex = SampleFormat::fromOption(recipe.datatype, complexSet, realSet).isComplex();
    } else if (complexSet == realSet) {
        // Equal flags mean either neither or both were given, and without a datatype neither case
        // tells the sample type.
        throw ToolError::usage(QStringLiteral("give exactly one of --complex and --real"));
    } else {
        recipe.isComplex = complexSet;
    }
    // Neither option has a default, so a missing one is reported by name before its empty text is
    // read as a number.
    for (const QString &required : {QStringLiteral("sample-rate"), QStringLiteral("seconds")})
        if (!line.isSet(required))
            throw ToolError::usage(QStringLiteral("missing --%1").arg(required));

    recipe.sampleRate = line.doubleValue(QStringLiteral("sample-rate"));
    recipe.seconds = line.doubleValue(QStringLiteral("seconds"));
    recipe.centre = line.doubleValue(QStringLiteral("center"));
    recipe.noiseDb = line.doubleValue(QStringLiteral("noise"));
    recipe.seed = line.unsignedValue(QStringLiteral("seed"));
    // Later steps divide by the sample rate, so it must be settled before the spans and
    // resolutions below are worked out.
    if (!(recipe.sampleRate > 0.0))
        throw ToolError::usage(QStringLiteral("--sample-rate must be positive"));
    if (!(recipe.seconds > 0.0))
        throw ToolError::usage(QStringLiteral("--seconds must be positive"));

    // The recorded span, relative to the centre (complex) or to 0 Hz (real).
    const double spanLow = recipe.isComplex ? -0.5 * recipe.sampleRate : 0.0;
    // At 48 kHz the span is -24000 to 24000 Hz for complex samples and 0 to 24000 Hz for real
    // ones.
    const double spanHigh = 0.5 * recipe.sampleRate;
    for (const QString &text : line.values(QStringLiteral("signal"))) {
        const Band band = GenerateCommand::parseBand(text);
        // Half the width including the skirt: 10 kHz with a roll-off of 0.2 reaches 6 kHz from its
        // centre. Touching an end of the span is allowed.
        const double reach = 0.5 * band.bandwidth * (1.0 + band.rolloff);
        if (band.offset - reach < spanLow || band.offset + reach > spanHigh)
            throw ToolError::usage(QStringLiteral("--signal %1 reaches beyond the recorded span of %2 to %3 Hz")
                                       .arg(bandText(band))
                                       .arg(spanLow, 0, 'g', 12)
                                       .arg(spanHigh, 0, 'g', 12));
        // A sharp band narrower than one bin could fall between two bins and get no power at all.
        // At 1 MHz a bin is about 15.3 Hz wide.
        if (band.bandwidth < recipe.sampleRate / kBlockLength)
            throw ToolError::usage(QStringLiteral("--signal %1 is narrower than the generator's resolution of %2 Hz")
                                       .arg(bandText(band))
                                       .arg(recipe.sampleRate / kBlockLength, 0, 'g', 6));
        recipe.bands << band;
    }
    for (const QString &text : line.values(QStringLiteral("burst"))) {
        const Burst burst = GenerateCommand::parseBurst(text);
        // Bursts have sharp edges, so their reach is just half the bandwidth. The messages quote
        // the option as typed, since bandText has no times.
        const double reach = 0.5 * burst.band.bandwidth;
        if (burst.band.offset - reach < spanLow || burst.band.offset + reach > spanHigh)
            throw ToolError::usage(QStringLiteral("--burst %1 reaches beyond the recorded span of %2 to %3 Hz")
                                       .arg(text)
                                       .arg(spanLow, 0, 'g', 12)
                                       .arg(spanHigh, 0, 'g', 12));
        if (burst.band.bandwidth < recipe.sampleRate / kBlockLength)
            throw ToolError::usage(QStringLiteral("--burst %1 is narrower than the generator's resolution of %2 Hz")
                                       .arg(text)
                                       .arg(recipe.sampleRate / kBlockLength, 0, 'g', 6));
        recipe.bursts << burst;
    }
    for (const QString &text : line.values(QStringLiteral("carrier"))) {
        const Carrier carrier = GenerateCommand::parseCarrier(text);
        // The upper end is excluded, unlike for bands: at half the sample rate a complex carrier
        // has the same samples as one at the lower end, and a real one would carry twice the power
        // its amplitude is worked out for.
        if (carrier.offset < spanLow || carrier.offset >= spanHigh)
            throw ToolError::usage(QStringLiteral("--carrier %1 lies beyond the recorded span of %2 to %3 Hz")
                                       .arg(text)
                                       .arg(spanLow, 0, 'g', 12)
                                       .arg(spanHigh, 0, 'g', 12));
        recipe.carriers << carrier;
    }
    if (line.isSet(QStringLiteral("tilt")))
        recipe.tiltDb = line.doubleValue(QStringLiteral("tilt"));
    if (line.isSet(QStringLiteral("receiver-rolloff"))) {
        const QString text = line.value(QStringLiteral("receiver-rolloff"));
        const QStringList fields = text.split(QLatin1Char(':'));
        if (fields.size() != 2)
            throw ToolError::usage(
                QStringLiteral("malformed --receiver-rolloff '%1': expected FRACTION:DEPTH_DB").arg(text));
        const QString what = QStringLiteral("--receiver-rolloff '%1'").arg(text);
        recipe.rolloffFraction = CommandLine::toDouble(fields.at(0), what);
        recipe.rolloffDepth = CommandLine::toDouble(fields.at(1), what);
        // The fraction is a share of the span at each end, so at 0.5 the two roll-offs meet in the
        // middle, and more would make them overlap. receiverDb takes a fraction of 0 as no
        // roll-off.
        if (!(recipe.rolloffFraction > 0.0 && recipe.rolloffFraction <= 0.5) || !(recipe.rolloffDepth > 0.0))
            throw ToolError::usage(QStringLiteral("--receiver-rolloff '%1': the fraction must lie in (0, 0.5] and "
                                                  "the depth above 0 dB")
                                       .arg(text));
    }
    return recipe;
}

} // namespace

int GenerateCommand::run(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    CommandLine line(kUsage, kDescription);
    addOptions(line);
    // parse returns false only for --help, which counts as success. Errors leave run as a
    // ToolError and not as a return value, so it returns 0 whenever it returns.
    if (!line.parse(arguments, 1, 1)) {
        out << line.helpText();
        return 0;
    }

    const QString dataPath = line.positionalArguments().first();
    // metaPathFor gives an empty path for a name with another ending. Checking here lets generate
    // use the metadata path without a test of its own.
    if (SigmfMeta::metaPathFor(dataPath).isEmpty())
        throw ToolError::usage(QStringLiteral("the output file name '%1' must end in .sigmf-data").arg(dataPath));
    // recipeOf is evaluated before generate is entered, so a bad option throws with nothing
    // written.
    generate(recipeOf(line), dataPath, out, err);
    return 0;
}
