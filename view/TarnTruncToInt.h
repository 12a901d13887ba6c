#pragma once

// Truncation toward zero into int for pixel and tick arithmetic. Values beyond
// int saturate and NaN gives INT_MIN, so degenerate ranges land far outside
// any layer (and give the widest tick step) instead of being undefined;
// everything in range is the plain conversion.
int truncToInt(double value);
