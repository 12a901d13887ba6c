/*
 * Chooses a display unit, a tick step and a number of decimals for a frequency span, and formats
 * frequencies with them. The constructor for ticks fixes the unit first, then sets the decimals
 * anew for each candidate step before measuring labels, because label width depends on both. The
 * constructor taking a resolution leaves the step at 0, so such a scale formats text but has no
 * ticks.
 */
#include "view/TarnFrequencyScale.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace {

// Candidate steps tried upwards from the smallest useful one; enough for any
// finite span (a factor of 10 per three candidates).
constexpr int kMaxCandidates = 40;

// The largest 1, 2 or 5 times a power of ten that is at most value (> 0).
double roundDown(double value)
{
    // For 0.03 the logarithm is about -1.52, so the decade is 0.01, the mantissa 3 and the result
    // 0.02.
    const double decade = std::pow(10.0, std::floor(std::log10(value)));
    const double mantissa = value / decade;
    if (mantissa >= 5.0)
        return 5.0 * decade;
    if (mantissa >= 2.0)
        return 2.0 * decade;
    return decade;
}

// The next step up: 1 -> 2 -> 5 -> 10 times the decade.
double nextStep(double step)
{
    // The small offset keeps an exact power of ten in its own decade when its logarithm comes out
    // a hair too low.
    const double decade = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double mantissa = std::round(step / decade);
    return (mantissa < 1.5 ? 2.0 : mantissa < 3.5 ? 5.0 : 10.0) * decade;
}

} // namespace

TarnFrequencyScale::TarnFrequencyScale(double low, double high, int pixels, const QFontMetrics &metrics)
{
    const double span = high - low;
    ChooseUnit(span);
    if (!(std::isfinite(low) && std::isfinite(high) && span > 0.0) || pixels <= 0)
        return;
    const double perPixel = span / pixels;
    // With 2 MHz over 1000 pixels, a pixel is 2000 Hz and the first candidate 100 kHz, exactly 50
    // pixels. If the widest label takes 40 pixels, 54 are needed, so the next candidate, 200 kHz
    // at 100 pixels, is taken.
    double candidate = roundDown(perPixel * kMinimumSpacing);
    for (int n = 0; n < kMaxCandidates; ++n, candidate = nextStep(candidate)) {
        if (candidate / perPixel < kMinimumSpacing)
            continue;
        SetResolution(candidate);
        step = candidate;
        const int widest = std::max(metrics.horizontalAdvance(Text(FirstTick(low))),
                                    metrics.horizontalAdvance(Text(high)));
        if (candidate / perPixel >= widest + kLabelGap)
            return;
    }
}

TarnFrequencyScale::TarnFrequencyScale(double span, double resolution)
{
    ChooseUnit(span);
    SetResolution(resolution);
}

void TarnFrequencyScale::ChooseUnit(double span)
{
    const double magnitude = std::fabs(span);
    if (magnitude >= 1e9) {
        divisor = 1e9;
        unit = QStringLiteral("GHz");
    } else if (magnitude >= 1e6) {
        divisor = 1e6;
        unit = QStringLiteral("MHz");
    } else if (magnitude >= 1e3) {
        divisor = 1e3;
        unit = QStringLiteral("kHz");
    } else {
        divisor = 1.0;
        unit = QStringLiteral("Hz");
    }
}

void TarnFrequencyScale::SetResolution(double resolution)
{
    // A resolution of 200 kHz shown in MHz is 0.2, which gives one decimal.
    const double inUnit = resolution / divisor;
    decimals = inUnit > 0.0 && std::isfinite(inUnit)
        ? std::clamp(static_cast<int>(std::ceil(-std::log10(inUnit) - 1e-9)), 0, 9)
        : 0;
}

double TarnFrequencyScale::FirstTick(double low) const
{
    // The tolerance keeps a tick at low itself when the quotient lands just above a whole number
    // through rounding.
    return step > 0.0 ? std::ceil(low / step - 1e-9) * step : low;
}

QString TarnFrequencyScale::Text(double hertz) const
{
    const double value = hertz / divisor;
    QString text = QString::number(value, 'f', decimals);
    // A value that rounds to zero reads 0, whichever side it lies on.
    if (text.startsWith(QLatin1Char('-')) && text.count(QLatin1Char('0')) == text.size() - 1 - (decimals > 0))
        text.remove(0, 1);
    return text;
}

QString TarnFrequencyScale::TextWithUnit(double hertz) const
{
    return Text(hertz) + QLatin1Char(' ') + unit;
}
