#include "view/TarnLevelScale.h"

#include <cmath>

namespace {

// 10^308 dB per tick is past any finite span: the candidates always end.
constexpr int kMaxDecades = 308;

} // namespace

TarnLevelScale::TarnLevelScale(double low, double high, int pixels)
{
    const double span = high - low;
    if (!(std::isfinite(low) && std::isfinite(high) && std::isfinite(span) && span > 0.0) || pixels <= 0)
        return;
    const double wanted = span / pixels * kMinimumSpacing;
    double decade = 1.0;
    for (int k = 0; k <= kMaxDecades; ++k, decade *= 10.0) {
        for (const double mantissa : {1.0, 2.0, 5.0}) {
            const double candidate = mantissa * decade;
            if (candidate >= wanted) {
                step = candidate;
                first = std::ceil(low / step) * step;
                // ceil of a small negative quotient is -0: the tick reads 0.
                if (first == 0.0)
                    first = 0.0;
                return;
            }
        }
    }
}

QString TarnLevelScale::Text(double level)
{
    const double whole = std::round(level);
    return QString::number(whole == 0.0 ? 0.0 : whole, 'f', 0);
}
