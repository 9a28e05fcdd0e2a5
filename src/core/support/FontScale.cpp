/*
 * Keeps the text scale on a one-decimal grid within its range, and stepping goes through clamp, so
 * 1.6 plus 0.1 stays 1.6.
 */
#include "core/support/FontScale.h"

#include <algorithm>
#include <cmath>

namespace FontScale {

double clamp(double x)
{
    if (std::isnan(x))
        return 1.0;
    return std::clamp(std::round(x * 10.0) / 10.0, minimum, maximum);
}

double increased(double x) { return clamp(x + step); }
double decreased(double x) { return clamp(x - step); }
bool canIncrease(double x) { return x < 1.599; }
bool canDecrease(double x) { return x > 0.801; }

} // namespace FontScale
