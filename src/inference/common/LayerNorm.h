#pragma once

#include "inference/common/MatrixView.h"
#include "inference/formats/SafeTensors.h"

#include <string>
#include <vector>

// Layer normalisation over each row with learned scale and shift, computed in float32.
class LayerNorm {
public:
    // Reads "<prefix>.weight" and "<prefix>.bias", both [size].
    LayerNorm(const SafeTensors& file, const std::string& prefix, std::int64_t size, float epsilon);
    LayerNorm(std::vector<float> scale, std::vector<float> shift, float epsilon);

    // input: float32 rows; output: float32 or bfloat16 rows of the same size (may alias a
    // float32 input).
    void forward(const MatrixView& input, const MatrixView& output) const;

    std::int64_t size() const { return std::int64_t(scale_.size()); }

private:
    std::vector<float> scale_;
    std::vector<float> shift_;
    float epsilon_;
};
