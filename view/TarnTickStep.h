#pragma once

// Rounds a to a step of 1, 2 or 5 times a power of ten for grid lines and axis
// labels (5 gives 2, 6 gives 5, 10 gives 10, 25 gives 20; 0 gives 0). Callers
// raise a result below 1 to 1.
int roundTickStep(int a);
