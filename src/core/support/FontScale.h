#pragma once

// The interface text scale: one decimal, between 0.8 and 1.6.
namespace FontScale {

inline constexpr double minimum = 0.8;
inline constexpr double maximum = 1.6;
inline constexpr double step = 0.1;

// Rounded to one decimal (halves away from zero), then held within the range; NaN gives 1.0.
double clamp(double x);
double increased(double x);
double decreased(double x);
// The margins absorb floating-point error in scales that were stepped to the limits.
bool canIncrease(double x);
bool canDecrease(double x);

} // namespace FontScale
