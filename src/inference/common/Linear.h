#pragma once

#include "inference/common/Activation.h"
#include "inference/common/DataType.h"
#include "inference/common/Int8Rows.h"
#include "inference/common/MatrixView.h"
#include "inference/formats/SafeTensors.h"

#include <map>
#include <memory>
#include <string>
#include <oneapi/dnnl/dnnl.hpp>
#include <tuple>
#include <vector>

// A fully connected layer y = x W^T + b, W stored as [out, in] like PyTorch. The weights are
// held once, in one of three layouts:
// - packed: the compute type (float32 or bfloat16) in oneDNN's preferred layout for the
//   expected number of rows (fastest), multiplied by oneDNN;
// - rows: the compute type in plain [out, in] rows, readable with row(), multiplied by oneDNN;
// - int8: int8 rows with a scale per row, multiplied by the layer's own kernels (Int8Rows): a
//   quarter of float32's bytes, for layers applied to one or a few rows at a time (a decoder's
//   steps), where reading the weights is the cost; inputs and outputs keep their types;
// - int8Packed: the same int8 weights in oneDNN's preferred layout, multiplied by the input
//   rows quantised to int8 (each with a scale of its own) through oneDNN's integer product:
//   for many rows at a time (an encoder) on CPUs without bfloat16 products, where arithmetic is
//   the cost and integers give 1.5-3x float32's rate.
// Rows of any layout can be gathered, so an embedding table can double as the tied output
// projection.
// Not thread-safe: one model, one thread at a time.
class Linear {
public:
    enum class Layout { packed, rows, int8, int8Packed };

    struct Options {
        DataType computeType = DataType::float32;
        std::int64_t typicalRows = 1; // the row count the packed layout is tuned for
        Layout layout = Layout::packed;
        // For Layout::int8: how the rows meet the inputs (the float reference by default).
        Int8Rows::Products int8Products = Int8Rows::Products::floatInputs;
    };

    // weight: [out, in...] (trailing dimensions are flattened, so a 1-D convolution kernel
    // [out, channels, width] becomes [out, channels * width]); bias: [out] or none.
    Linear(const SafeTensors& file, const SafeTensors::Tensor& weight,
           const SafeTensors::Tensor* bias, const Options& options);
    Linear(const std::vector<float>& weight, const std::vector<float>& bias,
           std::int64_t outputs, std::int64_t inputs, const Options& options);
    // One layer computing several projections of the same input side by side: the weights
    // "<prefix>.weight" [out_i, inputs] stacked in order, biases "<prefix>.bias" where stored
    // (zero otherwise). Outputs of prefix i are the columns after those of prefixes 0 .. i-1.
    static Linear stacked(const SafeTensors& file, const std::vector<std::string>& prefixes,
                          std::int64_t inputs, const Options& options);
    ~Linear();
    Linear(Linear&&) noexcept;
    Linear& operator=(Linear&&) noexcept;

    // output = activation(input W^T + b) [+ output before the call, when accumulate is set].
    // input may be float32 or bfloat16 (converted to the compute type as needed); output is
    // float32 or bfloat16. input.cols must equal inputs(), output.cols outputs(), rows equal.
    void forward(const MatrixView& input, const MatrixView& output,
                 Activation activation = Activation::none, bool accumulate = false) const;

    std::int64_t inputs() const { return inputs_; }
    std::int64_t outputs() const { return outputs_; }
    DataType computeType() const { return options_.computeType; }
    // Row r of W in the compute type; only for Layout::rows.
    const void* row(std::int64_t r) const;
    // Copies rows of W to float32 rows of output (an embedding lookup), in either layout.
    void gatherRows(const std::vector<int>& ids, const MatrixView& output) const;

    // The largest magnitude of an int8Packed weight at this process's CPU class: 127 where bytes
    // multiply into 32-bit sums (VNNI, AMX); 63 elsewhere, where the multiply-add of bytes sums
    // pairs in 16 bits, which full-range weights against shifted inputs would overflow.
    static int int8PackedWeightLimit();

    // The implementation chosen for a given row count (for diagnostics).
    std::string implementation(std::int64_t rows) const;

private:
    struct Primitives;
    bool readsBFloat16() const;
    void store(const std::vector<float>* weightF32, const std::vector<std::uint16_t>* weightBF16,
               const std::vector<float>& bias);
    void storeInt8Packed(const std::vector<float>& weight);
    // The input in the given type: itself, or converted into the scratch buffer.
    MatrixView inputAs(DataType type, const MatrixView& input) const;
    void forwardInt8(const MatrixView& input, const MatrixView& output, Activation activation,
                     bool accumulate) const;
    void forwardInt8Packed(const MatrixView& input, const MatrixView& output, Activation activation,
                           bool accumulate) const;
    // Scales products [rows x outputs] by their row's scale (rowScales may be null), adds the
    // bias, applies the activation and writes (or adds) them to output. products may be
    // output's own float32 values.
    void finishProducts(float* products, const float* rowScales, const MatrixView& output,
                        Activation activation, bool accumulate) const;
    void gatherPackedRow(std::int64_t r, float* target) const;
    const dnnl::matmul& primitive(std::int64_t rows, DataType inputType, std::int64_t inputStride,
                                  const MatrixView& output, Activation activation,
                                  bool accumulate) const;

    Options options_;
    std::int64_t outputs_ = 0;
    std::int64_t inputs_ = 0;
    std::unique_ptr<Primitives> state_;
};
