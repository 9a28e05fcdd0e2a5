/*
 * Implements a dense layer y = act(x·Wᵀ + b), optionally added to what the output already holds.
 * Float32 or bfloat16 weights run through a oneDNN matmul, in plain rows or a layout oneDNN picks;
 * int8 weights go through Int8Rows, and int8Packed through a oneDNN s8 × s8 matmul. The
 * constructors read the weight and bias and call store once to lay them out; forward checks
 * shapes, converts the input through inputAs where needed, then either runs a cached matmul with
 * the bias, activation and sum fused in, or computes raw int8 products and lets finishProducts
 * apply scales, bias, activation and accumulation. Primitives holds the mutable state behind the
 * const methods: primitives cached by shape, types and strides, and scratch buffers that every
 * call on one object shares.
 */
#include "inference/common/Linear.h"

#include "inference/common/Dnnl.h"
#include "inference/common/HalfFloat.h"
#include "inference/common/ModelLoadError.h"
#include "inference/common/Parallel.h"
#include "inference/common/QuantisedRows.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

using dnnl::memory;

namespace {

using MatmulKey = std::tuple<std::int64_t, int, std::int64_t, int, std::int64_t, int, bool>;

// Row-major with an explicit row stride ({stride, 1}), so a view may sit inside a wider buffer
// with stride above cols.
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
    // Activation::none maps to undef; every caller builds or appends an eltwise only for the other
    // activations.
    return dnnl::algorithm::undef;
}

} // namespace

// Reached through state_, so the const methods can fill caches and scratch. Which members are used
// depends on the layout: weightsDesc and weights for rows, packed and int8Packed; int8 for int8;
// weightScales, quantised and rowScales for int8Packed.
struct Linear::Primitives {
    memory::desc weightsDesc;
    memory weights;
    memory bias;
    // Keyed by rows, input type, input stride, output type, output stride, activation and
    // accumulate; int8Packed uses -1 as the input type, so its entries never meet a float one.
    std::map<MatmulKey, dnnl::matmul> cache;
    // Sized in floats; a bfloat16 conversion reuses it as uint16 storage.
    std::vector<float> scratch; // input converted to the type the product reads
    Int8Rows int8;
    // Used by int8, and by int8Packed whenever its output cannot take the products directly.
    std::vector<float> products; // of the int8 kernels, before bias and activation
    // int8Packed: each output's weight scale, and the input quantised with its rows' scales.
    std::vector<float> weightScales;
    std::vector<std::int8_t> quantised;
    std::vector<float> rowScales;
    // Keyed by rows × outputs, since the eltwise runs over one flat vector of that many floats.
    std::map<std::int64_t, dnnl::eltwise_forward> activations; // by element count
};

// int8 weights are quantised from float32, whatever the compute type.
bool Linear::readsBFloat16() const
{
    // The int8 quantisers take float32, so only the other layouts read bfloat16 weights.
    return options_.computeType == DataType::bfloat16 && options_.layout != Layout::int8 &&
           options_.layout != Layout::int8Packed;
}

Linear::Linear(const SafeTensors& file, const SafeTensors::Tensor& weight,
               const SafeTensors::Tensor* bias, const Options& options)
    : options_(options), state_(std::make_unique<Primitives>())
{
    if (weight.shape.size() < 2)
        throw ModelLoadError(file.path() + ": tensor \"" + weight.name + "\" is not a matrix");
    outputs_ = weight.shape[0];
    // Every dimension after the first folds into inputs_, so [out, a, b] is treated as [out, a·b];
    // zero outputs gives zero inputs rather than a division by zero.
    inputs_ = outputs_ ? weight.elementCount() / outputs_ : 0;
    std::vector<float> biasValues;
    if (bias) {
        // The bias must be exactly [outputs_]; any other shape is a load error naming both
        // tensors.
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
        // store receives exactly one of the two weight pointers, matching readsBFloat16, and the
        // bias, which may be empty.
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
    // An empty bias is allowed; any other bias must hold one value per output.
    if (std::int64_t(weight.size()) != outputs * inputs ||
        (!bias.empty() && std::int64_t(bias.size()) != outputs))
        throw std::invalid_argument("Linear: weight or bias size does not match the shape");
    if (readsBFloat16()) {
        std::vector<std::uint16_t> values(weight.size());
        // The weights arrive as float32 here, so they are converted before store when the product
        // reads bfloat16.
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
        // Each part must be [rows, inputs]; the row counts may differ and add up to the outputs:
        // parts of 768, 768 and 768 rows give a 2304-output layer.
        if (part.shape.size() != 2 || part.shape[1] != inputs)
            throw ModelLoadError(file.path() + ": tensor \"" + part.name + "\" is not [outputs, " +
                                 std::to_string(inputs) + "]");
        const std::size_t rows = std::size_t(part.shape[0]);
        weight.resize(weight.size() + rows * std::size_t(inputs));
        // Copies into the tail just grown, so the parts stack in the order of prefixes.
        file.copyAsFloat32(part, weight.data() + weight.size() - rows * std::size_t(inputs));
        // The bias grows with zeros, so a part without a bias contributes zeros while the other
        // parts keep theirs.
        bias.resize(bias.size() + rows, 0.0f);
        if (file.contains(prefix + ".bias"))
            file.copyAsFloat32(file.expect(prefix + ".bias", {part.shape[0]}),
                               bias.data() + bias.size() - rows);
    }
    // bias.size() equals the total row count, because it grows by each part's rows whether or not
    // that part has a bias.
    return Linear(weight, bias, std::int64_t(bias.size()), inputs, options);
}

// Defaulted here, where Primitives is complete, as destroying or replacing the unique_ptr
// requires.
Linear::~Linear() = default;
Linear::Linear(Linear&&) noexcept = default;
Linear& Linear::operator=(Linear&&) noexcept = default;

void Linear::store(const std::vector<float>* weightF32, const std::vector<std::uint16_t>* weightBF16,
                   const std::vector<float>& bias)
{
    // float16 is rejected before anything is allocated.
    if (options_.computeType == DataType::float16)
        throw std::invalid_argument("Linear: float16 is a storage type, not a compute type");
    auto& engine = Dnnl::engine();
    if (!bias.empty()) {
        // Kept as a 1 × outputs f32 memory: the matmul takes it as its bias, and finishProducts
        // reads the same buffer as plain floats.
        state_->bias = memory({{1, outputs_}, memory::data_type::f32, memory::format_tag::ab}, engine);
        std::memcpy(state_->bias.get_data_handle(), bias.data(), bias.size() * sizeof(float));
    }
    // int8 keeps its weights only in Int8Rows; weightF32 is set here, since readsBFloat16 is false
    // for both int8 layouts.
    if (options_.layout == Layout::int8) {
        state_->int8 = Int8Rows(weightF32->data(), outputs_, inputs_);
        return;
    }
    if (options_.layout == Layout::int8Packed) {
        storeInt8Packed(*weightF32);
        return;
    }
    const void* plainData = weightF32 ? static_cast<const void*>(weightF32->data())
                                      : static_cast<const void*>(weightBF16->data());
    // [out, in] rows are the transposed [in, out] operand oneDNN multiplies by.
    const memory::desc plainDesc({inputs_, outputs_}, Dnnl::type(options_.computeType),
                                 memory::dims{1, inputs_});
    // rows keeps that layout as it is, so row() can address each W row directly; any other layout
    // lets oneDNN choose one and reorders into it.
    if (options_.layout == Layout::rows) {
        state_->weightsDesc = plainDesc;
        state_->weights = memory(plainDesc, engine);
        std::memcpy(state_->weights.get_data_handle(), plainData, plainDesc.get_size());
    } else {
        const memory::desc anyWeights({inputs_, outputs_}, Dnnl::type(options_.computeType),
                                      memory::format_tag::any);
        // typicalRows only shapes the query that chooses the layout, with anything below 1 taken
        // as 1; later primitives reuse weightsDesc whatever their row count.
        const auto rows = std::max<std::int64_t>(1, options_.typicalRows);
        const dnnl::matmul::desc query(matrixDesc(rows, inputs_, options_.computeType, inputs_),
                                       anyWeights,
                                       matrixDesc(rows, outputs_, DataType::float32, outputs_));
        const dnnl::matmul::primitive_desc chosen(query, engine);
        state_->weightsDesc = chosen.weights_desc();
        state_->weights = memory(state_->weightsDesc, engine);
        // Wraps the caller's buffer without copying; the reorder only reads it.
        memory plain(plainDesc, engine, const_cast<void*>(plainData));
        dnnl::reorder(plain, state_->weights).execute(Dnnl::stream(), plain, state_->weights);
        // The wait makes the reorder finish before store returns and the caller's weight buffer
        // can go away.
        Dnnl::stream().wait();
    }
}

int Linear::int8PackedWeightLimit()
{
    const CpuClass cpu = CpuClass::current();
    // With either VNNI flag the weights use the full ±127; otherwise they are limited to ±63.
    return cpu.has(CpuClass::avx512CoreVnni) || cpu.has(CpuClass::avx2Vnni) ? 127 : 63;
}

void Linear::storeInt8Packed(const std::vector<float>& weight)
{
    // Symmetric per output: the row's largest magnitude becomes the limit.
    const float limit = float(int8PackedWeightLimit());
    std::vector<std::int8_t> values(weight.size());
    state_->weightScales.assign(std::size_t(outputs_), 1.0f);
    for (std::int64_t n = 0; n < outputs_; ++n) {
        const float* row = weight.data() + n * inputs_;
        float largest = 0.0f;
        for (std::int64_t k = 0; k < inputs_; ++k) largest = std::max(largest, std::abs(row[k]));
        // An all-zero row keeps scale 1 so the division below stays finite. Largest 2.54 with
        // limit 127 gives scale 0.02, so a weight of -1.0 becomes -50.
        const float scale = largest > 0.0f ? largest / limit : 1.0f;
        state_->weightScales[std::size_t(n)] = scale;
        for (std::int64_t k = 0; k < inputs_; ++k)
            values[std::size_t(n * inputs_ + k)] = std::int8_t(std::lrint(row[k] / scale));
    }
    auto& engine = Dnnl::engine();
    const memory::desc plainDesc({inputs_, outputs_}, memory::data_type::s8, memory::dims{1, inputs_});
    const auto rows = std::max<std::int64_t>(1, options_.typicalRows);
    const dnnl::matmul::desc query(memory::desc({rows, inputs_}, memory::data_type::s8, memory::dims{inputs_, 1}),
                                   memory::desc({inputs_, outputs_}, memory::data_type::s8, memory::format_tag::any),
                                   matrixDesc(rows, outputs_, DataType::float32, outputs_));
    dnnl::primitive_attr attributes;
    // Mask 1 << 1 gives one scale per column of the [in, out] operand, that is, per output;
    // forwardInt8Packed builds its primitives with the same scales.
    attributes.set_output_scales(1 << 1, state_->weightScales);
    const dnnl::matmul::primitive_desc chosen(query, attributes, engine);
    state_->weightsDesc = chosen.weights_desc();
    state_->weights = memory(state_->weightsDesc, engine);
    // values is local, so the wait below must come before it is freed.
    memory plain(plainDesc, engine, values.data());
    dnnl::reorder(plain, state_->weights).execute(Dnnl::stream(), plain, state_->weights);
    Dnnl::stream().wait();
}

const dnnl::matmul& Linear::primitive(std::int64_t rows, DataType inputType,
                                      std::int64_t inputStride, const MatrixView& output,
                                      Activation activation, bool accumulate) const
{
    // Every property that changes the primitive is in the key, so one entry serves each
    // combination of these seven values.
    const MatmulKey key{rows, int(inputType), inputStride, int(output.type), output.stride,
                  int(activation), accumulate};
    auto found = state_->cache.find(key);
    if (found != state_->cache.end())
        return found->second;

    dnnl::post_ops postOps;
    // silu passes alpha 1, making swish x·sigmoid(x); gelu and relu take alpha 0.
    if (activation != Activation::none)
        postOps.append_eltwise(1.0f, algorithmOf(activation), activation == Activation::silu ? 1.0f : 0.0f, 0.0f);
    // Appended after the activation, so accumulate gives y = old y + act(x·Wᵀ + b).
    if (accumulate)
        postOps.append_sum(1.0f);
    dnnl::primitive_attr attributes;
    attributes.set_post_ops(postOps);

    const auto source = matrixDesc(rows, inputs_, inputType, inputStride);
    const auto target = matrixDesc(rows, outputs_, output.type, output.stride);
    // The bias argument is given only when a bias was stored, as forward adds DNNL_ARG_BIAS only
    // then.
    const auto description =
        state_->bias ? dnnl::matmul::desc(source, state_->weightsDesc,
                                          state_->bias.get_desc(), target)
                     : dnnl::matmul::desc(source, state_->weightsDesc, target);
    const dnnl::matmul::primitive_desc chosen(description, attributes, Dnnl::engine());
    // std::map keeps references to its elements valid across later inserts, so the returned
    // reference outlives further calls.
    return state_->cache.emplace(key, dnnl::matmul(chosen)).first->second;
}

void Linear::forward(const MatrixView& input, const MatrixView& output, Activation activation,
                     bool accumulate) const
{
    if (input.cols != inputs_ || output.cols != outputs_ || input.rows != output.rows)
        throw std::invalid_argument("Linear: matrix sizes do not match the layer");
    // Zero rows return before any primitive or memory is built.
    if (input.rows == 0)
        return;
    if (options_.layout == Layout::int8)
        return forwardInt8(input, output, activation, accumulate);
    if (options_.layout == Layout::int8Packed)
        return forwardInt8Packed(input, output, activation, accumulate);
    const DataType computeType = options_.computeType;
    const MatrixView converted = inputAs(computeType, input);
    void* source = converted.data;
    const std::int64_t sourceStride = converted.stride;
    // The key uses the converted stride, which is inputs_ whenever inputAs had to convert.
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
    // After the wait the output is complete and scratch may be reused by the next call.
    Dnnl::stream().wait();
}

MatrixView Linear::inputAs(DataType type, const MatrixView& input) const
{
    if (input.type == type)
        return input;
    const std::size_t count = std::size_t(input.rows * inputs_);
    // scratch holds floats, so the byte count is rounded up to whole floats: 3 rows × 5 inputs as
    // bfloat16 is 30 bytes, giving 8 floats.
    state_->scratch.resize((count * elementSize(type) + 3) / 4);
    auto* halves = reinterpret_cast<std::uint16_t*>(state_->scratch.data());
    for (std::int64_t r = 0; r < input.rows; ++r) {
        // float32 to bfloat16 is the one conversion into a 16-bit type; any other pair is read as
        // bfloat16 rows and widened to float32.
        if (type == DataType::bfloat16)
            HalfFloat::toBFloat16(input.floats() + r * input.stride, halves + r * inputs_, std::size_t(inputs_));
        else
            HalfFloat::toFloat32(input.halves() + r * input.stride, true, state_->scratch.data() + r * inputs_,
                                 std::size_t(inputs_));
    }
    // The result is packed with stride inputs_ and points into scratch, so it holds only until the
    // next inputAs on this object.
    return {state_->scratch.data(), type, input.rows, inputs_, inputs_};
}

void Linear::forwardInt8(const MatrixView& input, const MatrixView& output, Activation activation,
                         bool accumulate) const
{
    const MatrixView source = inputAs(DataType::float32, input);
    auto& products = state_->products;
    products.resize(std::size_t(input.rows * outputs_));
    // Products are written with stride outputs_, without bias or activation; Int8Rows chooses its
    // kernel from int8Products and the current CPU class.
    state_->int8.multiply(source.floats(), input.rows, source.stride, products.data(), outputs_,
                          options_.int8Products, CpuClass::current());
    // No row scales: Int8Rows has already applied each input row's scale.
    finishProducts(products.data(), nullptr, output, activation, accumulate);
}

void Linear::forwardInt8Packed(const MatrixView& input, const MatrixView& output, Activation activation,
                               bool accumulate) const
{
    const std::int64_t rows = input.rows;
    const CpuClass cpu = CpuClass::current();
    const MatrixView source = inputAs(DataType::float32, input);
    auto& quantised = state_->quantised;
    auto& rowScales = state_->rowScales;
    quantised.resize(std::size_t(rows * inputs_));
    rowScales.resize(std::size_t(rows));
    // Each range quantises its own rows into its own slices of quantised and rowScales, packed
    // with stride inputs_.
    Parallel::forRange(rows, 16, [&](std::int64_t begin, std::int64_t end) {
        QuantisedRows::quantise(source.floats() + begin * source.stride, end - begin, source.stride, inputs_,
                                quantised.data() + begin * inputs_, inputs_, rowScales.data() + begin, cpu);
    });

    // -1: int8 input, which no DataType names.
    const MatmulKey key{rows, -1, inputs_, int(DataType::float32), outputs_, 0, false};
    // One primitive per row count; the per-output weight scales are folded into it, which leaves
    // only the row scales to finishProducts.
    auto found = state_->cache.find(key);
    if (found == state_->cache.end()) {
        dnnl::primitive_attr attributes;
        attributes.set_output_scales(1 << 1, state_->weightScales);
        const dnnl::matmul::desc description(
            memory::desc({rows, inputs_}, memory::data_type::s8, memory::dims{inputs_, 1}), state_->weightsDesc,
            matrixDesc(rows, outputs_, DataType::float32, outputs_));
        found = state_->cache.emplace(key, dnnl::matmul({description, attributes, Dnnl::engine()})).first;
    }
    // Straight into a float32 output that is overwritten, saving a pass over the products.
    const bool inPlace = output.type == DataType::float32 && !accumulate && output.stride == outputs_;
    auto& products = state_->products;
    // products grows only when the output cannot take the matmul's result directly.
    if (!inPlace)
        products.resize(std::size_t(rows * outputs_));
    float* target = inPlace ? output.floats() : products.data();
    auto& engine = Dnnl::engine();
    memory sourceMemory(memory::desc({rows, inputs_}, memory::data_type::s8, memory::dims{inputs_, 1}), engine,
                        quantised.data());
    // The destination uses stride outputs_, which is why writing in place needs output.stride ==
    // outputs_.
    memory targetMemory(matrixDesc(rows, outputs_, DataType::float32, outputs_), engine, target);
    found->second.execute(Dnnl::stream(), {{DNNL_ARG_SRC, sourceMemory},
                                           {DNNL_ARG_WEIGHTS, state_->weights},
                                           {DNNL_ARG_DST, targetMemory}});
    Dnnl::stream().wait();
    // The row scales are still to be applied, then bias, activation and accumulation.
    finishProducts(target, rowScales.data(), output, activation, accumulate);
}

void Linear::finishProducts(float* products, const float* rowScales, const MatrixView& output,
                            Activation activation, bool accumulate) const
{
    const std::int64_t rows = output.rows;
    const CpuClass cpu = CpuClass::current();
    // The bias is read straight from the oneDNN memory's buffer as floats.
    const float* bias = state_->bias ? static_cast<const float*>(state_->bias.get_data_handle()) : nullptr;
    // Without an activation, scale and bias go straight to a float32 output in one pass.
    const bool direct = activation == Activation::none && output.type == DataType::float32;
    Parallel::forRange(rows, 16, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t r = begin; r < end; ++r) {
            // When direct, the finished row lands in output and accumulate is applied here;
            // otherwise each row is rescaled in place in products and the later passes finish it.
            float* target = direct ? output.floats() + r * output.stride : products + r * outputs_;
            QuantisedRows::rescale(products + r * outputs_, rowScales ? rowScales[r] : 1.0f, bias, outputs_,
                                   direct && accumulate, target, cpu);
        }
    });
    if (direct)
        return;
    if (activation != Activation::none) {
        // oneDNN's vectorised activation: a scalar erf per element would cost as much as the
        // integer product itself over an encoder's rows.
        const std::int64_t count = rows * outputs_;
        // Cached by element count, since the eltwise covers all rows × outputs as one vector.
        auto found = state_->activations.find(count);
        if (found == state_->activations.end()) {
            const memory::desc values({count}, memory::data_type::f32, memory::format_tag::a);
            const dnnl::eltwise_forward::desc description(dnnl::prop_kind::forward_inference, algorithmOf(activation),
                                                          values, activation == Activation::silu ? 1.0f : 0.0f);
            found = state_->activations.emplace(count, dnnl::eltwise_forward({description, Dnnl::engine()})).first;
        }
        memory values({{count}, memory::data_type::f32, memory::format_tag::a}, Dnnl::engine(), products);
        // Source and destination are the same memory, so the activation runs in place over
        // products.
        found->second.execute(Dnnl::stream(), {{DNNL_ARG_SRC, values}, {DNNL_ARG_DST, values}});
        Dnnl::stream().wait();
    }
    // Reached when the int8Packed matmul wrote straight into a float32 output without accumulate,
    // so nothing is left to copy or add.
    if (output.type == DataType::float32 && products == output.floats())
        return;
    // As oneDNN's sum post-op: the activation first, then what the output held.
    Parallel::forRange(rows, 16, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t r = begin; r < end; ++r) {
            const float* row = products + r * outputs_;
            if (output.type == DataType::float32) {
                // Scale 1 and no bias: only the copy into output with its stride, plus the old
                // value when accumulating.
                QuantisedRows::rescale(row, 1.0f, nullptr, outputs_, accumulate, output.floats() + r * output.stride, cpu);
            } else {
                std::uint16_t* target = output.halves() + r * output.stride;
                for (std::int64_t n = 0; n < outputs_; ++n)
                    target[n] = HalfFloat::toBFloat16(accumulate ? HalfFloat::fromBFloat16(target[n]) + row[n] : row[n]);
            }
        }
    });
}

const void* Linear::row(std::int64_t r) const
{
    // Only the rows layout keeps W's rows contiguous; any other layout throws here.
    if (options_.layout != Layout::rows)
        throw std::logic_error("Linear: rows of packed weights are not addressable");
    const auto* bytes = static_cast<const std::uint8_t*>(state_->weights.get_data_handle());
    // Row r starts r · inputs_ elements in, counted in bytes of the compute type.
    return bytes + r * inputs_ * std::int64_t(elementSize(options_.computeType));
}

void Linear::gatherRows(const std::vector<int>& ids, const MatrixView& output) const
{
    // The output must be float32 with inputs_ columns and at least one row per id; extra rows are
    // left untouched.
    if (output.type != DataType::float32 || output.cols != inputs_ ||
        output.rows < std::int64_t(ids.size()))
        throw std::invalid_argument("Linear: rows are gathered into float32 rows of the input size");
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Each id is checked just before its row is written, so rows before a bad id are already
        // filled when it throws.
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
    // W row r is column r of the [in, out] operand, so each element is found through the blocked
    // layout's outer strides and inner blocks.
    const auto& blocking = state_->weightsDesc.data.format_desc.blocking;
    const auto* base = static_cast<const std::uint8_t*>(state_->weights.get_data_handle());
    const bool half = options_.computeType == DataType::bfloat16;
    for (std::int64_t k = 0; k < inputs_; ++k) {
        // Coordinates in the [in, out] operand: input k, output r.
        std::int64_t position[2] = {k, r};
        std::int64_t offset = state_->weightsDesc.data.offset0;
        std::int64_t blockStride = 1;
        // Inner blocks are peeled from the innermost: each adds the remainder times the size of
        // the blocks inside it and leaves the quotient for the outer strides. One block of 16 on
        // dimension 1 with r = 37 adds 5, leaves 2, then adds 2 · strides[1].
        for (int block = blocking.inner_nblks - 1; block >= 0; --block) {
            const int dimension = int(blocking.inner_idxs[block]);
            offset += position[dimension] % blocking.inner_blks[block] * blockStride;
            position[dimension] /= blocking.inner_blks[block];
            blockStride *= blocking.inner_blks[block];
        }
        offset += position[0] * blocking.strides[0] + position[1] * blocking.strides[1];
        if (half) {
            std::uint16_t value;
            // Offsets count elements, so bytes are offset × 2 for bfloat16 and × 4 for float32.
            std::memcpy(&value, base + offset * 2, 2);
            target[k] = HalfFloat::fromBFloat16(value);
        } else {
            std::memcpy(&target[k], base + offset * 4, 4);
        }
    }
}

std::string Linear::implementation(std::int64_t rows) const
{
    // int8 has no oneDNN primitive, so it reports Int8Rows' kernel for its products setting and
    // the current CPU.
    if (options_.layout == Layout::int8)
        return "int8 rows: " + Int8Rows::kernel(options_.int8Products, CpuClass::current());
    MatrixView output{nullptr, DataType::float32, rows, outputs_, outputs_};
    // Builds and caches the primitive if absent, for plain input of stride inputs_ and a float32
    // output.
    const auto& matmul = primitive(rows, options_.computeType, inputs_, output, Activation::none, false);
    const char* name = nullptr;
    dnnl_primitive_desc_query(matmul.get_primitive_desc(), dnnl_query_impl_info_str, 0, &name);
    // An empty name comes back when the query leaves name null.
    return name ? name : "";
}
