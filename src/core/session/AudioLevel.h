#pragma once

#include <span>

// The input level meter: 0 at -60 dBFS RMS and below, 1 at 0 dBFS, linear in decibels between.
namespace AudioLevel {

float meter(std::span<const float> samples);

} // namespace AudioLevel
