/*
 * Runs the text decoder one batch of tokens at a time against one encoded window. The constructor
 * loads the token embedding, the learned positions (as float32) and each layer's norms and
 * projections. start() must come first: it projects the encoder output into per-layer
 * cross-attention keys and values, zeroes the self-attention caches and resets the length. Each
 * step() then embeds its tokens at positions length_ onward, appends their keys and values to
 * every layer's cache, and returns logits. truncate() only rewinds length_, so the next step
 * overwrites the forgotten cache rows.
 */
#include "inference/whisper/WhisperDecoder.h"

#include "inference/whisper/CheckpointLayers.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

// Self-attention runs over the cache rounded up to this many keys (unused keys masked), so
// the attention shapes, and their compiled kernels, repeat while the cache fills.
constexpr std::int64_t keyBucket = 32;

// Per-token layers get 1 in the slot where the window layers pass sourcePositions; int8 picks the
// int8 layout, and int8Inputs picks which int8 products they use.
Linear::Options stepOptions(DataType computeType, bool int8, bool int8Inputs)
{
    return {computeType, 1, int8 ? Linear::Layout::int8 : Linear::Layout::packed,
            int8Inputs ? Int8Rows::Products::int8Inputs : Int8Rows::Products::floatInputs};
}

} // namespace

WhisperDecoder::WhisperDecoder(const SafeTensors& file, const WhisperConfig& config,
                               DataType computeType, bool int8Steps, bool int8Inputs)
    : config_(config), computeType_(computeType),
      embedding_(file, file.expect("model.decoder.embed_tokens.weight", {config.vocabSize, config.modelSize}),
                 nullptr, stepOptions(computeType, int8Steps, int8Inputs)),
      finalNorm_(file, "model.decoder.layer_norm", config.modelSize, config.layerNormEpsilon),
      attention_(config.decoderHeads, config.modelSize / config.decoderHeads, computeType)
{
    const std::int64_t d = config.modelSize;
    const Linear::Options step = stepOptions(computeType, int8Steps, int8Inputs);
    // Only the cross-attention key and value projections use these options, since they see the
    // whole encoder output once per window rather than one token at a time.
    const Linear::Options window{computeType, config.sourcePositions};
    // Without proj_out.weight, projection_ stays null and step() projects through the embedding.
    if (file.contains("proj_out.weight"))
        projection_ = std::make_unique<Linear>(
            CheckpointLayers::linear(file, "proj_out", config.vocabSize, {d}, false, step));
    const auto& positions = file.expect("model.decoder.embed_positions.weight", {config.targetPositions, d});
    // Kept as float32 so step() can add them straight onto the float32 residual stream.
    positions_.resize(std::size_t(config.targetPositions * d));
    file.copyAsFloat32(positions, positions_.data());
    for (int i = 0; i < config.decoderLayers; ++i) {
        const std::string p = "model.decoder.layers." + std::to_string(i) + ".";
        const float eps = config.layerNormEpsilon;
        const std::int64_t ffn = config.decoderFfnSize;
        // The initialisers follow Layer's field order; the four trailing {} are the cache and
        // cross buffers, sized later by view().
        layers_.push_back(Layer{
            LayerNorm(file, p + "self_attn_layer_norm", d, eps),
            CheckpointLayers::attentionProjections(file, p + "self_attn.", d, step),
            CheckpointLayers::linear(file, p + "self_attn.out_proj", d, {d}, true, step),
            LayerNorm(file, p + "encoder_attn_layer_norm", d, eps),
            CheckpointLayers::linear(file, p + "encoder_attn.q_proj", d, {d}, true, step),
            CheckpointLayers::linear(file, p + "encoder_attn.k_proj", d, {d}, false, window),
            CheckpointLayers::linear(file, p + "encoder_attn.v_proj", d, {d}, true, window),
            CheckpointLayers::linear(file, p + "encoder_attn.out_proj", d, {d}, true, step),
            LayerNorm(file, p + "final_layer_norm", d, eps),
            CheckpointLayers::linear(file, p + "fc1", ffn, {d}, true, step),
            CheckpointLayers::linear(file, p + "fc2", d, {ffn}, true, step),
            {}, {}, {}, {},
        });
    }
}

void WhisperDecoder::start(const std::vector<float>& encoderOutput)
{
    const std::int64_t d = config_.modelSize;
    // For example, with modelSize 512 an output of 1500 * 512 floats gives 1500 rows. A size not
    // divisible by d, an empty output or more rows than sourcePositions is refused before anything
    // changes.
    const std::int64_t source = std::int64_t(encoderOutput.size()) / d;
    if (source * d != std::int64_t(encoderOutput.size()) || source == 0 || source > config_.sourcePositions)
        throw std::invalid_argument("WhisperDecoder: encoder output has the wrong size");
    // The cast is needed only because MatrixView holds a non-const pointer; here the view is read
    // as a product's input.
    const MatrixView encoded{const_cast<float*>(encoderOutput.data()), DataType::float32, source, d, d};
    // The whole capacity is cleared, not only the filled rows, because step() attends over a
    // bucket-rounded prefix.
    const std::size_t cacheBytes = std::size_t(config_.targetPositions * d) * elementSize(computeType_);
    for (Layer& layer : layers_) {
        // Computed once per window and reused by every step until the next start().
        layer.crossKey.forward(encoded, layer.crossKeys.view(computeType_, source, d));
        layer.crossValue.forward(encoded, layer.crossValues.view(computeType_, source, d));
        // Masked keys still enter the products: keep them finite.
        std::memset(layer.cachedKeys.view(computeType_, config_.targetPositions, d).data, 0, cacheBytes);
        std::memset(layer.cachedValues.view(computeType_, config_.targetPositions, d).data, 0, cacheBytes);
    }
    // Remembered so step() views exactly the cross rows written here.
    sourceRows_ = source;
    length_ = 0;
    started_ = true;
}

// Only shortening is allowed.
void WhisperDecoder::truncate(int length)
{
    if (length < 0 || length > length_)
        throw std::out_of_range("WhisperDecoder: cannot truncate beyond the decoded length");
    length_ = length;
}

std::vector<float> WhisperDecoder::step(const std::vector<int>& tokens)
{
    if (!started_)
        throw std::logic_error("WhisperDecoder: step before start");
    const std::int64_t n = std::int64_t(tokens.size());
    const std::int64_t d = config_.modelSize;
    const std::int64_t capacity = config_.targetPositions;
    // Checked before any state changes, so a refused step leaves the decoder as it was.
    if (length_ + n > capacity)
        throw std::length_error("WhisperDecoder: the context of " + std::to_string(capacity) +
                                " tokens is full");
    for (int token : tokens)
        if (token < 0 || token >= config_.vocabSize)
            throw std::out_of_range("WhisperDecoder: token " + std::to_string(token) + " is not in the vocabulary");

    std::vector<float> stream(std::size_t(n * d));
    MatrixView x = MatrixView::of(stream.data(), n, d);
    embedding_.gatherRows(tokens, x);
    // Positions continue from the decoded length: with length_ 3 and two tokens, rows 3 and 4 of
    // positions_ are added.
    for (std::int64_t r = 0; r < n; ++r)
        for (std::int64_t c = 0; c < d; ++c)
            stream[std::size_t(r * d + c)] += positions_[std::size_t((length_ + r) * d + c)];

    const DataType type = computeType_;
    const std::int64_t filled = length_ + n;
    // Rounds the filled length up to a multiple of 32 and caps it at capacity: 33 filled gives 64
    // keys; with a capacity of 40 it would give 40.
    const std::int64_t keys = std::min(capacity, (filled + keyBucket - 1) / keyBucket * keyBucket);
    MatrixView normed = normed_.view(type, n, d);
    MatrixView q = queries_.view(type, n, d);
    MatrixView context = context_.view(type, n, d);
    // Built from the filled length and the first new position, so keys past the filled rows are
    // masked.
    const Attention::Mask selfMask{filled, true, length_};
    for (Layer& layer : layers_) {
        const MatrixView cacheKeys{layer.cachedKeys.view(type, capacity, d)};
        const MatrixView cacheValues{layer.cachedValues.view(type, capacity, d)};
        layer.selfNorm.forward(x, normed);
        const MatrixView projected = projected_.view(type, n, 3 * d);
        layer.selfQueryKeyValue.forward(normed, projected);
        const std::size_t rowBytes = std::size_t(d) * elementSize(type);
        // The new keys and values are stored before attention runs, so each new token sees itself
        // and every earlier token in the same call.
        for (std::int64_t r = 0; r < n; ++r) {
            std::memcpy(cacheKeys.rowRange(length_ + r, 1).data, projected.block(r, 1, d, d).data, rowBytes);
            std::memcpy(cacheValues.rowRange(length_ + r, 1).data, projected.block(r, 1, 2 * d, d).data, rowBytes);
        }
        const MatrixView selfQueries = projected.block(0, n, 0, d);
        attention_.forward(selfQueries, cacheKeys.rowRange(0, keys), cacheValues.rowRange(0, keys), context, selfMask);
        // The output lands on x, the float32 residual stream.
        layer.selfOut.forward(context, x, Activation::none, true);

        layer.crossNorm.forward(x, normed);
        layer.crossQuery.forward(normed, q);
        // There is no mask here: every new token attends to all source rows of the window.
        attention_.forward(q, layer.crossKeys.view(type, sourceRows_, d),
                           layer.crossValues.view(type, sourceRows_, d), context);
        layer.crossOut.forward(context, x, Activation::none, true);

        // Sized from the layer's own expand width.
        MatrixView expanded = expanded_.view(type, n, layer.expand.outputs());
        layer.feedForwardNorm.forward(x, normed);
        layer.expand.forward(normed, expanded, config_.activation);
        layer.contract.forward(expanded, x, Activation::none, true);
    }
    finalNorm_.forward(x, x);
    std::vector<float> logits(std::size_t(n * config_.vocabSize));
    const MatrixView out = MatrixView::of(logits.data(), n, config_.vocabSize);
    (projection_ ? *projection_ : embedding_).forward(x, out);
    // Advanced only after every layer has run.
    length_ = int(filled);
    return logits;
}
