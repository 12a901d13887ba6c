/*
 * Tests limits before casting; the lower bound lets fractions just below INT_MIN truncate.
 */
#include "view/TarnTruncToInt.h"

#include <climits>
#include <cmath>

int truncToInt(double value)
{
    if (std::isnan(value) || value <= -2147483649.0)
        return INT_MIN;
    if (value >= 2147483648.0)
        return INT_MAX;
    return static_cast<int>(value);
}
