/*
 * Gets the leading power of ten from the digit count, then compares a strictly against its
 * multiples.
 */
#include "view/TarnTickStep.h"

#include <cmath>

int roundTickStep(int a)
{
    int digits = 0;
    for (int v = a; v != 0; v /= 10)
        ++digits;
    const double x = std::pow(10.0, digits - 1);
    if (a > 5 * x)
        return static_cast<int>(5 * x);
    if (a > 2 * x)
        return static_cast<int>(2 * x);
    return static_cast<int>(x);
}
