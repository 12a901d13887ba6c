// Accuracy of the band detector against SignalDetecting on spectra of known
// content, many seeds per kind of scene: bands found once, missed, split or
// falsely reported, and the edge errors. Not a CTest test: run it by hand,
//   build/bin/tarn_band_accuracy [seeds per scene, default 50] [noise-only spectra, default 200]
// and it prints a Markdown table.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dsp/detect/TarnBandDetector.h"
#include "dsp/detect/TarnSignalDetection.h"
#include "tests/dsp/TarnBandScene.h"

namespace {

using TarnBandScene::Band;
using TarnBandScene::Carrier;
using TarnBandScene::Scene;

// Every spectrum here has 2^12 = 4096 bins. Positions, widths and edges are in bins, so the
// margins and slot sizes in Kinds have to be looked at again if this changes.
constexpr int kPower = 12;
constexpr int kBins = 1 << kPower;
constexpr int kFrames = 32;  // the fewest that --power auto averages

// Running sums for one detector over many spectra. The edge errors are kept one by one, since a
// median or quantile cannot be put together from those of single spectra.
struct Totals {
    int truths = 0;
    int found = 0;
    int missed = 0;
    int split = 0;
    int falseBands = 0;
    int spectra = 0;
    int spectraWithFalse = 0;
    int edgesOutside = 0;
    std::vector<double> errors;
    std::vector<double> relative;

    void Add(const TarnBandScene::Score &s, int truthCount)
    {
        truths += truthCount;
        found += s.found;
        missed += s.missed;
        split += s.split;
        falseBands += s.falseBands;
        ++spectra;
        // Counts a spectrum once however many false bands it has: spectra with 0, 3 and 1 false
        // bands add 4 to falseBands and 2 here.
        spectraWithFalse += s.falseBands > 0 ? 1 : 0;
        edgesOutside += s.edgesOutside;
        errors.insert(errors.end(), s.edgeErrors.begin(), s.edgeErrors.end());
        relative.insert(relative.end(), s.relativeErrors.begin(), s.relativeErrors.end());
    }
};

// Takes a copy because nth_element reorders it. With an even count the upper of the two middle
// values is returned, so 1, 2, 3, 4 gives 3. An empty list gives 0, so a printed 0.00 can also
// mean that no errors were recorded.
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

double Quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0.0;
    // The index is q times the size, rounded down: 50 values with q = 0.95 give 47, the 48th
    // smallest. The clamp to the last element matters for q = 1, where the product equals the
    // size.
    const std::size_t k = std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()));
    std::nth_element(v.begin(), v.begin() + k, v.end());
    return v[k];
}

TarnBandScene::Score WithBandDetector(const Scene &scene, const std::vector<float> &levels)
{
    // A new detector for each spectrum, so nothing can carry over from one seed to the next.
    TarnBandDetector detector;
    std::vector<double> lowers, uppers;
    for (const TarnDetectedBand &b : detector.Detect(levels.data(), kBins, scene.frames)) {
        lowers.push_back(b.lower);
        uppers.push_back(b.upper);
    }
    return TarnBandScene::Compare(TarnBandScene::TruthOf(scene), lowers, uppers);
}

// The levels come by value, so anything done to the array during detection stays out of the
// caller's spectrum.
TarnBandScene::Score WithSignalDetecting(const Scene &scene, std::vector<float> levels)
{
    // The array is sized by MaxSignalRecords for this number of bins, and its size is passed along
    // as the limit.
    std::vector<TarnSignalRecord> records(static_cast<std::size_t>(MaxSignalRecords(kBins)));
    const int n = DetectSignals(levels.data(), kBins, 1.0, 6.0, records.data(), static_cast<int>(records.size()));
    std::vector<double> lowers, uppers;
    for (int k = 0; k < n; ++k) {
        // Records hold centre and bandwidth, while Compare takes edges: centre 100 and bandwidth 6
        // become 97 and 103. If n is 0 or less both lists stay empty.
        lowers.push_back(records[k].centre - 0.5 * records[k].bandwidth);
        uppers.push_back(records[k].centre + 0.5 * records[k].bandwidth);
    }
    return TarnBandScene::Compare(TarnBandScene::TruthOf(scene), lowers, uppers);
}

// Non-overlapping positions for `count` bands of these widths, away from the ends.
std::vector<double> Places(std::mt19937 &random, const std::vector<double> &widths, double margin)
{
    std::vector<double> centres;
    std::uniform_real_distribution<double> where(margin, kBins - margin);
    for (double width : widths) {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const double c = where(random);
            // The whole band has to keep the margin, not just its centre: a width of 300 with
            // margin 200 needs a centre above 350.
            bool clear = c - width / 2 > margin && c + width / 2 < kBins - margin;
            // For widths of 100 and 60 the centres must be more than 80 + 40 = 120 apart, which
            // leaves over 40 bins between the facing edges. The loop stops at the first conflict.
            for (std::size_t k = 0; clear && k < centres.size(); ++k)
                clear = std::abs(c - centres[k]) > 0.5 * (width + widths[k]) + 40.0;
            if (clear) {
                centres.push_back(c);
                break;
            }
        }
    }
    return centres;
}

// A recipe for one row of scenes. make draws the layout from the generator it is given; main then
// sets power and seed, and may replace the frame count.
struct Kind {
    const char *name;
    std::function<Scene(std::mt19937 &)> make;
};

// The noise table in main spells these numbers out in its label for the tilted floor, so the two
// have to be changed together.
void Receiver(Scene &scene)
{
    scene.tilt = 4.0;
    scene.rolloffFraction = 0.08;
    scene.rolloffDepth = 25.0;
}

// Rows are printed in this order. Each recipe gets a freshly seeded generator, so adding or moving
// a kind leaves the scenes of the others as they were.
std::vector<Kind> Kinds()
{
    std::vector<Kind> kinds;
    kinds.push_back({"3-bin bands, 10 dB", [](std::mt19937 &r) {
                         Scene s;
                         const std::vector<double> widths(6, 3.0);
                         for (double c : Places(r, widths, 200))
                             s.bands.push_back({c, 3.0, 10.0});
                         return s;
                     }});
    kinds.push_back({"10-300-bin bands, 10-30 dB, roll-off 0-0.5", [](std::mt19937 &r) {
                         Scene s;
                         std::uniform_real_distribution<double> width(10, 300), level(10, 30), rolloff(0, 0.5);
                         std::vector<double> widths;
                         for (int k = 0; k < 5; ++k)
                             widths.push_back(width(r));
                         // The widths are drawn first because placing the bands needs them. Level
                         // and roll-off follow band by band, in the order of the braces. Changing
                         // the order of the draws changes the scene that belongs to a seed.
                         const std::vector<double> centres = Places(r, widths, 200);
                         for (std::size_t k = 0; k < centres.size(); ++k)
                             s.bands.push_back({centres[k], widths[k], level(r), rolloff(r)});
                         return s;
                     }});
    kinds.push_back({"1000-bin band, 6 dB, 64 frames", [](std::mt19937 &r) {
                         Scene s;
                         // The kind's name has to contain "64 frames" for this to last: main
                         // resets a 64-frame scene without those words to kFrames.
                         s.frames = 64;
                         // Half the band is 500 bins, so a centre between 800 and 3296 leaves at
                         // least 300 bins free at either end.
                         std::uniform_real_distribution<double> where(800, kBins - 800);
                         s.bands.push_back({where(r), 1000.0, 6.0});
                         return s;
                     }});
    kinds.push_back({"carriers, 15 dB", [](std::mt19937 &r) {
                         Scene s;
                         // A carrier has no width of its own here; it is placed as if it were 1
                         // bin wide.
                         for (double c : Places(r, std::vector<double>(6, 1.0), 200))
                             s.carriers.push_back({c, 15.0});
                         return s;
                     }});
    kinds.push_back({"adjacent pairs, 8-bin gap, 10 dB", [](std::mt19937 &r) {
                         Scene s;
                         std::uniform_real_distribution<double> width(5, 80);
                         // Each centre stands for a slot that holds a whole pair. The widest pair
                         // takes 80 + 8 + 80 = 168 bins, which fits in 180, so Places also keeps
                         // neighbouring pairs apart.
                         for (double c : Places(r, std::vector<double>(3, 180.0), 200)) {
                             const double a = width(r), b = width(r);
                             // The inner edges lie at c - 4 and c + 4, whatever the widths. With a
                             // = 20 the first band is centred at c - 14 and reaches from c - 24 to
                             // c - 4.
                             s.bands.push_back({c - 4.0 - a / 2, a, 10.0});
                             s.bands.push_back({c + 4.0 + b / 2, b, 10.0});
                         }
                         return s;
                     }});
    // A wide band and a narrow one of other levels, their half-power edges
    // as far apart as their skirts reach and up to 8 bins more.
    kinds.push_back({"pairs whose skirts nearly touch, 10-30 dB, roll-off 0.2-0.5", [](std::mt19937 &r) {
                         Scene s;
                         std::uniform_real_distribution<double> wide(50, 200), narrow(10, 60), level(10, 30),
                             rolloff(0.2, 0.5), extra(0, 8), side(0, 1);
                         // The largest pair needs 200 + 60 bins and a gap of up to 65 + 8,
                         // together 333, which fits in the slot of 400.
                         for (double c : Places(r, std::vector<double>(3, 400.0), 200)) {
                             Band a{0.0, wide(r), level(r), rolloff(r)};
                             Band b{0.0, narrow(r), level(r), rolloff(r)};
                             // Half of each band's roll-off times its width is counted as its
                             // skirt. Widths 100 and 40 with roll-offs 0.4 and 0.5 give 0.5 * (40
                             // + 20) = 30 bins, to which extra adds up to 8. The gap does not go
                             // below 8.
                             const double gap =
                                 std::max(8.0, 0.5 * (a.rolloff * a.width + b.rolloff * b.width)) + extra(r);
                             // Puts the wide band on the left or the right with equal chance.
                             const double sign = side(r) < 0.5 ? -1.0 : 1.0;
                             // Each centre is shifted by half the gap plus half the other band's
                             // width. That centres the pair as a whole on c and leaves exactly gap
                             // between the facing edges.
                             a.centre = c - sign * 0.5 * (gap + b.width);
                             b.centre = c + sign * 0.5 * (gap + a.width);
                             s.bands.push_back(a);
                             s.bands.push_back(b);
                         }
                         return s;
                     }});
    kinds.push_back({"mixed on a tilted, rolled-off floor", [](std::mt19937 &r) {
                         Scene s;
                         Receiver(s);
                         std::uniform_real_distribution<double> width(3, 200), level(10, 25);
                         std::vector<double> widths;
                         for (int k = 0; k < 4; ++k)
                             widths.push_back(width(r));
                         const std::vector<double> centres = Places(r, widths, 150);
                         for (std::size_t k = 0; k < centres.size(); ++k)
                             s.bands.push_back({centres[k], widths[k], level(r), 0.25});
                         for (double c : Places(r, {1.0}, 400))
                             s.carriers.push_back({c, 20.0});
                         return s;
                     }});
    return kinds;
}

void Row(const char *kind, const char *detector, const Totals &t)
{
    // The eleven fields follow the header printed in main, so a column has to be added or moved in
    // both places. The relative error is a fraction and is printed as a percentage.
    std::printf("| %s | %s | %d | %d | %d | %d | %d | %.2f | %.2f | %.2f %% | %d |\n", kind, detector, t.truths, t.found,
                t.missed, t.split, t.falseBands, Median(t.errors), Quantile(t.errors, 0.95), 100.0 * Median(t.relative),
                t.edgesOutside);
}

} // namespace

int main(int argc, char **argv)
{
    // atoi turns text that is not a number into 0; the loops then do not run and the rows show
    // zeros.
    const int seeds = argc > 1 ? std::atoi(argv[1]) : 50;
    const int noiseSpectra = argc > 2 ? std::atoi(argv[2]) : 200;
    std::printf("%d-bin spectra of %d frames (unless stated), %d seeds per scene\n\n", kBins, kFrames, seeds);
    std::printf("| scene | detector | bands | found once | missed | split | false | median edge error (bins) | "
                "95 %% edge error | median error / width | edges beyond 2 bins + roll-off |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Kind &kind : Kinds()) {
        Totals bands, smoothed;
        for (int seed = 1; seed <= seeds; ++seed) {
            // The layout generator starts from 1000 + seed and the scene itself gets seed, so a
            // row is the same on each run with the same library.
            std::mt19937 random(1000u + static_cast<unsigned>(seed));
            Scene scene = kind.make(random);
            // The frame count is judged by the kind's name: 64 stays only where the name says "64
            // frames". Renaming that kind would quietly turn its 64 frames into 32.
            if (scene.frames == 64 && std::string(kind.name).find("64 frames") == std::string::npos)
                scene.frames = kFrames;
            scene.power = kPower;
            scene.seed = static_cast<uint32_t>(seed);
            // Computed once, after power, seed and frames are final, and given to both detectors
            // so that their rows compare like with like.
            const std::vector<float> levels = TarnBandScene::Spectrum(scene);
            const int truths = static_cast<int>(scene.bands.size() + scene.carriers.size());
            bands.Add(WithBandDetector(scene, levels), truths);
            smoothed.Add(WithSignalDetecting(scene, levels), truths);
        }
        Row(kind.name, "bands", bands);
        Row(kind.name, "SignalDetecting", smoothed);
    }

    std::printf("\nNoise only, %d spectra each: spectra with a false band (false bands in all)\n\n", noiseSpectra);
    std::printf("| floor | frames | bands | SignalDetecting |\n|---|---|---|---|\n");
    // Many frames make the spread small next to a receiver's curves: the
    // tilted floor also with 1024.
    for (int receiver = 0; receiver < 2; ++receiver) {
        std::vector<int> frameCounts = {kFrames, 64, 256};
        if (receiver)
            frameCounts.push_back(1024);
        for (int frames : frameCounts) {
            Totals bands, smoothed;
            for (int seed = 1; seed <= noiseSpectra; ++seed) {
                Scene scene;
                scene.power = kPower;
                scene.frames = frames;
                // Starts at 50001, apart from the seeds of the scenes above at ordinary counts.
                // Each floor and frame count uses the same seeds, so the rows differ only in those
                // two settings.
                scene.seed = static_cast<uint32_t>(50000 + seed);
                if (receiver)
                    Receiver(scene);
                const std::vector<float> levels = TarnBandScene::Spectrum(scene);
                // The scene was given no bands or carriers, so the number of truths is 0.
                bands.Add(WithBandDetector(scene, levels), 0);
                smoothed.Add(WithSignalDetecting(scene, levels), 0);
            }
            std::printf("| %s | %d | %d (%d) | %d (%d) |\n", receiver ? "tilt 4 dB, roll-off 25 dB over 8 %" : "flat",
                        frames, bands.spectraWithFalse, bands.falseBands, smoothed.spectraWithFalse,
                        smoothed.falseBands);
        }
    }
    return 0;
}
