#include "inference/common/Linear.h"

#include "inference/common/Dnnl.h"
#include "inference/common/HalfFloat.h"
#include "inference/common/ModelLoadError.h"

#include <cstring>
#include <stdexcept>
#include <unordered_map>

using dnnl::memory;

namespace {

using MatmulKey = std::tuple<std::int64_t, int, std::int64_t, int, std::int64_t, int, bool>;

memory::desc matrixDesc(std::int64_t rows, std::int64_t cols, DataType type, std::int64_t stride)
{
    return memory::desc({rows, cols}, Dnnl::type(type), memory::dims{stride, 1});
}

dnnl::algorithm algorithmOf(Activation activation)
{
    switch (activation) {
    case Activation::gelu: return dnnl::algorithm::eltwise_gelu_erf;
    case Activation::relu: return dnnl::algorithm::eltwise_relu;
    case Activation::silu: return dnnl::algorithm::eltwise_swish;
    case Activation::none: break;
    }
    return dnnl::algorithm::undef;
}

} // namespace

struct Linear::Primitives {
    memory::desc weightsDesc;
    memory weights;
    memory bias;
    std::map<MatmulKey, dnnl::matmul> cache;
    std::vector<float> scratch; // input converted to the type the product reads
    Int8Rows int8;
    std::vector<float> products; // of the int8 kernel, before bias and activation
};

// int8 weights are quantised from float32, whatever the compute type.
bool Linear::readsBFloat16() const
{
    return options_.computeType == DataType::bfloat16 && options_.layout != Layout::int8;
}

Linear::Linear(const SafeTensors& file, const SafeTensors::Tensor& weight,
               const SafeTensors::Tensor* bias, const Options& options)
    : options_(options), state_(std::make_unique<Primitives>())
{
    if (weight.shape.size() < 2)
        throw ModelLoadError(file.path() + ": tensor \"" + weight.name + "\" is not a matrix");
    outputs_ = weight.shape[0];
    inputs_ = outputs_ ? weight.elementCount() / outputs_ : 0;
    std::vector<float> biasValues;
    if (bias) {
        if (bias->shape != std::vector<std::int64_t>{outputs_})
            throw ModelLoadError(file.path() + ": tensor \"" + bias->name +
                                 "\" does not match the " + std::to_string(outputs_) +
                                 " outputs of \"" + weight.name + "\"");
        biasValues.resize(std::size_t(outputs_));
        file.copyAsFloat32(*bias, biasValues.data());
    }
    if (readsBFloat16()) {
        std::vector<std::uint16_t> values(std::size_t(weight.elementCount()));
        file.copyAsBFloat16(weight, values.data());
        store(nullptr, &values, biasValues);
    } else {
        std::vector<float> values(std::size_t(weight.elementCount()));
        file.copyAsFloat32(weight, values.data());
        store(&values, nullptr, biasValues);
    }
}

Linear::Linear(const std::vector<float>& weight, const std::vector<float>& bias,
               std::int64_t outputs, std::int64_t inputs, const Options& options)
    : options_(options), outputs_(outputs), inputs_(inputs), state_(std::make_unique<Primitives>())
{
    if (std::int64_t(weight.size()) != outputs * inputs ||
        (!bias.empty() && std::int64_t(bias.size()) != outputs))
        throw std::invalid_argument("Linear: weight or bias size does not match the shape");
    if (readsBFloat16()) {
        std::vector<std::uint16_t> values(weight.size());
        HalfFloat::toBFloat16(weight.data(), values.data(), values.size());
        store(nullptr, &values, bias);
    } else {
        store(&weight, nullptr, bias);
    }
}

Linear Linear::stacked(const SafeTensors& file, const std::vector<std::string>& prefixes,
                       std::int64_t inputs, const Options& options)
{
    std::vector<float> weight, bias;
    for (const auto& prefix : prefixes) {
        const auto& part = file.tensor(prefix + ".weight");
        if (part.shape.size() != 2 || part.shape[1] != inputs)
            throw ModelLoadError(file.path() + ": tensor \"" + part.name + "\" is not [outputs, " +
                                 std::to_string(inputs) + "]");
        const std::size_t rows = std::size_t(part.shape[0]);
        weight.resize(weight.size() + rows * std::size_t(inputs));
        file.copyAsFloat32(part, weight.data() + weight.size() - rows * std::size_t(inputs));
        bias.resize(bias.size() + rows, 0.0f);
        if (file.contains(prefix + ".bias"))
            file.copyAsFloat32(file.expect(prefix + ".bias", {part.shape[0]}),
                               bias.data() + bias.size() - rows);
    }
    return Linear(weight, bias, std::int64_t(bias.size()), inputs, options);
}

Linear::~Linear() = default;
Linear::Linear(Linear&&) noexcept = default;
Linear& Linear::operator=(Linear&&) noexcept = default;

void Linear::store(const std::vector<float>* weightF32, const std::vector<std::uint16_t>* weightBF16,
                   const std::vector<float>& bias)
{
    if (options_.computeType == DataType::float16)
        throw std::invalid_argument("Linear: float16 is a storage type, not a compute type");
    auto& engine = Dnnl::engine();
    if (!bias.empty()) {
        state_->bias = memory({{1, outputs_}, memory::data_type::f32, memory::format_tag::ab}, engine);
        std::memcpy(state_->bias.get_data_handle(), bias.data(), bias.size() * sizeof(float));
    }
    if (options_.layout == Layout::int8) {
        state_->int8 = Int8Rows(weightF32->data(), outputs_, inputs_);
        return;
    }
    const void* plainData = weightF32 ? static_cast<const void*>(weightF32->data())
                                      : static_cast<const void*>(weightBF16->data());
    // [out, in] rows are the transposed [in, out] operand oneDNN multiplies by.
    const memory::desc plainDesc({inputs_, outputs_}, Dnnl::type(options_.computeType),
                                 memory::dims{1, inputs_});
    if (options_.layout == Layout::rows) {
        state_->weightsDesc = plainDesc;
        state_->weights = memory(plainDesc, engine);
        std::memcpy(state_->weights.get_data_handle(), plainData, plainDesc.get_size());
    } else {
        const memory::desc anyWeights({inputs_, outputs_}, Dnnl::type(options_.computeType),
                                      memory::format_tag::any);
        const auto rows = std::max<std::int64_t>(1, options_.typicalRows);
        const dnnl::matmul::desc query(matrixDesc(rows, inputs_, options_.computeType, inputs_),
                                       anyWeights,
                                       matrixDesc(rows, outputs_, DataType::float32, outputs_));
        const dnnl::matmul::primitive_desc chosen(query, engine);
        state_->weightsDesc = chosen.weights_desc();
        state_->weights = memory(state_->weightsDesc, engine);
        memory plain(plainDesc, engine, const_cast<void*>(plainData));
        dnnl::reorder(plain, state_->weights).execute(Dnnl::stream(), plain, state_->weights);
        Dnnl::stream().wait();
    }
}

const dnnl::matmul& Linear::primitive(std::int64_t rows, DataType inputType,
                                      std::int64_t inputStride, const MatrixView& output,
                                      Activation activation, bool accumulate) const
{
    const MatmulKey key{rows, int(inputType), inputStride, int(output.type), output.stride,
                  int(activation), accumulate};
    auto found = state_->cache.find(key);
    if (found != state_->cache.end())
        return found->second;

    dnnl::post_ops postOps;
    if (activation != Activation::none)
        postOps.append_eltwise(1.0f, algorithmOf(activation), activation == Activation::silu ? 1.0f : 0.0f, 0.0f);
    if (accumulate)
        postOps.append_sum(1.0f);
    dnnl::primitive_attr attributes;
    attributes.set_post_ops(postOps);

    const auto source = matrixDesc(rows, inputs_, inputType, inputStride);
    const auto target = matrixDesc(rows, outputs_, output.type, output.stride);
    const auto description =
        state_->bias ? dnnl::matmul::desc(source, state_->weightsDesc,
                                          state_->bias.get_desc(), target)
                     : dnnl::matmul::desc(source, state_->weightsDesc, target);
    const dnnl::matmul::primitive_desc chosen(description, attributes, Dnnl::engine());
    return state_->cache.emplace(key, dnnl::matmul(chosen)).first->second;
}

void Linear::forward(const MatrixView& input, const MatrixView& output, Activation activation,
                     bool accumulate) const
{
    if (input.cols != inputs_ || output.cols != outputs_ || input.rows != output.rows)
        throw std::invalid_argument("Linear: matrix sizes do not match the layer");
    if (input.rows == 0)
        return;
    if (options_.layout == Layout::int8)
        return forwardInt8(input, output, activation, accumulate);
    const DataType computeType = options_.computeType;
    const MatrixView converted = inputAs(computeType, input);
    void* source = converted.data;
    const std::int64_t sourceStride = converted.stride;
    const auto& matmul = primitive(input.rows, computeType, sourceStride, output, activation, accumulate);
    auto& engine = Dnnl::engine();
    memory sourceMemory(matrixDesc(input.rows, inputs_, computeType, sourceStride), engine, source);
    memory targetMemory(matrixDesc(output.rows, outputs_, output.type, output.stride), engine, output.data);
    std::unordered_map<int, memory> arguments{{DNNL_ARG_SRC, sourceMemory},
                                              {DNNL_ARG_WEIGHTS, state_->weights},
                                              {DNNL_ARG_DST, targetMemory}};
    if (state_->bias)
        arguments.emplace(DNNL_ARG_BIAS, state_->bias);
    matmul.execute(Dnnl::stream(), arguments);
    Dnnl::stream().wait();
}

MatrixView Linear::inputAs(DataType type, const MatrixView& input) const
{
    if (input.type == type)
        return input;
    const std::size_t count = std::size_t(input.rows * inputs_);
    state_->scratch.resize((count * elementSize(type) + 3) / 4);
    auto* halves = reinterpret_cast<std::uint16_t*>(state_->scratch.data());
    for (std::int64_t r = 0; r < input.rows; ++r) {
        if (type == DataType::bfloat16)
            HalfFloat::toBFloat16(input.floats() + r * input.stride, halves + r * inputs_, std::size_t(inputs_));
        else
            HalfFloat::toFloat32(input.halves() + r * input.stride, true, state_->scratch.data() + r * inputs_,
                                 std::size_t(inputs_));
    }
    return {state_->scratch.data(), type, input.rows, inputs_, inputs_};
}

void Linear::forwardInt8(const MatrixView& input, const MatrixView& output, Activation activation,
                         bool accumulate) const
{
    const MatrixView source = inputAs(DataType::float32, input);
    auto& products = state_->products;
    products.resize(std::size_t(input.rows * outputs_));
    state_->int8.multiply(source.floats(), input.rows, source.stride, products.data(), outputs_,
                          options_.int8Products, CpuClass::current());
    const float* bias = state_->bias ? static_cast<const float*>(state_->bias.get_data_handle()) : nullptr;
    for (std::int64_t r = 0; r < input.rows; ++r) {
        float* row = products.data() + r * outputs_;
        if (bias)
            for (std::int64_t n = 0; n < outputs_; ++n)
                row[n] += bias[n];
        applyActivation(activation, row, outputs_);
        // As oneDNN's sum post-op: the activation first, then what the output held.
        if (output.type == DataType::float32) {
            float* target = output.floats() + r * output.stride;
            for (std::int64_t n = 0; n < outputs_; ++n)
                target[n] = accumulate ? target[n] + row[n] : row[n];
        } else {
            std::uint16_t* target = output.halves() + r * output.stride;
            for (std::int64_t n = 0; n < outputs_; ++n)
                target[n] = HalfFloat::toBFloat16(accumulate ? HalfFloat::fromBFloat16(target[n]) + row[n] : row[n]);
        }
    }
}

const void* Linear::row(std::int64_t r) const
{
    if (options_.layout != Layout::rows)
        throw std::logic_error("Linear: rows of packed weights are not addressable");
    const auto* bytes = static_cast<const std::uint8_t*>(state_->weights.get_data_handle());
    return bytes + r * inputs_ * std::int64_t(elementSize(options_.computeType));
}

void Linear::gatherRows(const std::vector<int>& ids, const MatrixView& output) const
{
    if (output.type != DataType::float32 || output.cols != inputs_ ||
        output.rows < std::int64_t(ids.size()))
        throw std::invalid_argument("Linear: rows are gathered into float32 rows of the input size");
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] < 0 || ids[i] >= outputs_)
            throw std::out_of_range("Linear: row " + std::to_string(ids[i]) + " is out of range");
        float* target = output.floats() + std::int64_t(i) * output.stride;
        if (options_.layout == Layout::int8) {
            state_->int8.dequantizeRow(ids[i], target);
        } else if (options_.layout == Layout::packed) {
            gatherPackedRow(ids[i], target);
        } else if (options_.computeType == DataType::bfloat16) {
            HalfFloat::toFloat32(static_cast<const std::uint16_t*>(row(ids[i])), true, target,
                                 std::size_t(inputs_));
        } else {
            std::memcpy(target, row(ids[i]), std::size_t(inputs_) * sizeof(float));
        }
    }
}

// Row r of W is column r of the [in, out] operand; its elements are found through the blocked
// layout's description (outer strides plus inner blocks), as oneDNN itself addresses them.
void Linear::gatherPackedRow(std::int64_t r, float* target) const
{
    const auto& blocking = state_->weightsDesc.data.format_desc.blocking;
    const auto* base = static_cast<const std::uint8_t*>(state_->weights.get_data_handle());
    const bool half = options_.computeType == DataType::bfloat16;
    for (std::int64_t k = 0; k < inputs_; ++k) {
        std::int64_t position[2] = {k, r};
        std::int64_t offset = state_->weightsDesc.data.offset0;
        std::int64_t blockStride = 1;
        for (int block = blocking.inner_nblks - 1; block >= 0; --block) {
            const int dimension = int(blocking.inner_idxs[block]);
            offset += position[dimension] % blocking.inner_blks[block] * blockStride;
            position[dimension] /= blocking.inner_blks[block];
            blockStride *= blocking.inner_blks[block];
        }
        offset += position[0] * blocking.strides[0] + position[1] * blocking.strides[1];
        if (half) {
            std::uint16_t value;
            std::memcpy(&value, base + offset * 2, 2);
            target[k] = HalfFloat::fromBFloat16(value);
        } else {
            std::memcpy(&target[k], base + offset * 4, 4);
        }
    }
}

std::string Linear::implementation(std::int64_t rows) const
{
    if (options_.layout == Layout::int8)
        return "int8 rows: " + Int8Rows::kernel(options_.int8Products, CpuClass::current());
    MatrixView output{nullptr, DataType::float32, rows, outputs_, outputs_};
    const auto& matmul = primitive(rows, options_.computeType, inputs_, output, Activation::none, false);
    const char* name = nullptr;
    dnnl_primitive_desc_query(matmul.get_primitive_desc(), dnnl_query_impl_info_str, 0, &name);
    return name ? name : "";
}
