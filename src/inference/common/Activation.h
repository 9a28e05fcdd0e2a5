#pragma once

#include <cstdint>

// Element-wise activations of feed-forward layers. gelu is the exact erf form.
enum class Activation { none, gelu, relu, silu };

void applyActivation(Activation activation, float* values, std::int64_t count);
