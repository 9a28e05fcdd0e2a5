/*
 * Encodes one window of log-mel features into encoder states. Each convolution runs as a matrix
 * product: unfold() lays each output frame's three input frames side by side, and the weights are
 * loaded as [modelSize x channels*3]. encode() runs conv1 over every frame and conv2 at stride 2,
 * adds the first positions to a float32 residual stream, then applies pre-norm attention and
 * feed-forward blocks and a final norm. runProductsOnly() repeats the same products on the same
 * buffers without norms, unfolding or positions. Calls on one encoder share the mutable scratch
 * buffers.
 */
#include "inference/whisper/WhisperEncoder.h"

#include "inference/common/ModelLoadError.h"
#include "inference/whisper/CheckpointLayers.h"

#include <cstring>
#include <stdexcept>

namespace {

// Unfolds a width-3 convolution with padding 1 into rows of [channel * 3 + tap] for a product:
// output row t reads input rows stride * t - 1 .. stride * t + 1, zero outside the input.
// sourceAt(row, channel) reads the input.
template <typename Element, typename Source>
void unfold(Element* target, std::int64_t outputRows, std::int64_t channels, int stride,
            std::int64_t inputRows, Source sourceAt)
{
    // Each output row holds channels*3 elements, ordered channel-major so column c*3+tap matches
    // weight [c, tap]. At stride 2, row 0 reads input rows -1, 0 and 1, and row -1 becomes zero.
    for (std::int64_t t = 0; t < outputRows; ++t) {
        Element* row = target + t * channels * 3;
        for (int tap = 0; tap < 3; ++tap) {
            const std::int64_t source = stride * t + tap - 1;
            for (std::int64_t c = 0; c < channels; ++c)
                row[c * 3 + tap] = (source < 0 || source >= inputRows) ? Element(0) : sourceAt(source, c);
        }
    }
}

} // namespace

WhisperEncoder::WhisperEncoder(const SafeTensors& file, const WhisperConfig& config,
                               DataType computeType, bool int8Products)
    : config_(config), computeType_(computeType),
      conv1_(CheckpointLayers::linear(file, "model.encoder.conv1", config.modelSize,
                                      {config.melBins, 3}, true, {computeType, config.windowFrames})),
      conv2_(CheckpointLayers::linear(file, "model.encoder.conv2", config.modelSize,
                                      {config.modelSize, 3}, true,
                                      {computeType, config.sourcePositions})),
      finalNorm_(file, "model.encoder.layer_norm", config.modelSize, config.layerNormEpsilon),
      attention_(config.encoderHeads, config.modelSize / config.encoderHeads, computeType)
{
    const std::int64_t d = config.modelSize;
    const std::int64_t rows = config.sourcePositions;
    const Linear::Options options{computeType, rows,
                                  int8Products ? Linear::Layout::int8Packed : Linear::Layout::packed};
    const auto& positions = file.expect("model.encoder.embed_positions.weight", {rows, d});
    positions_ = std::vector<float>(std::size_t(rows * d));
    file.copyAsFloat32(positions, positions_.data());
    for (int i = 0; i < config.encoderLayers; ++i) {
        const std::string p = "model.encoder.layers." + std::to_string(i) + ".";
        const float eps = config.layerNormEpsilon;
        const std::int64_t ffn = config.encoderFfnSize;
        layers_.push_back(Layer{
            LayerNorm(file, p + "self_attn_layer_norm", d, eps),
            CheckpointLayers::attentionProjections(file, p + "self_attn.", d, options),
            CheckpointLayers::linear(file, p + "self_attn.out_proj", d, {d}, true, options),
            LayerNorm(file, p + "final_layer_norm", d, eps),
            CheckpointLayers::linear(file, p + "fc1", ffn, {d}, true, options),
            CheckpointLayers::linear(file, p + "fc2", d, {ffn}, true, options),
        });
    }
}

std::vector<float> WhisperEncoder::encode(const std::vector<float>& features,
                                          const std::function<bool()>& stop) const
{
    const std::int64_t d = config_.modelSize;
    const std::int64_t mels = config_.melBins;
    // For example, 80 mel bins and 3000 frames give 1500 rows after the stride-2 convolution. The
    // frame count must be even so that halving loses no frame.
    const std::int64_t frames = std::int64_t(features.size()) / mels;
    const std::int64_t rows = frames / 2;
    if (frames * mels != std::int64_t(features.size()) || frames % 2 != 0 || rows == 0 ||
        frames > config_.windowFrames)
        throw std::invalid_argument("WhisperEncoder: features must be melBins x an even number of "
                                    "frames, at most windowFrames");
    const DataType type = computeType_;

    // conv1 over the mel frames, GELU, in the compute type.
    MatrixView unfolded1 = unfolded_.view(DataType::float32, frames, mels * 3);
    unfold(unfolded1.floats(), frames, mels, 1, frames,
           [&](std::int64_t t, std::int64_t c) { return features[std::size_t(c * frames + t)]; });
    // Borrows the feed-forward buffer, which is free until the first block.
    MatrixView convolved = expanded_.view(type, frames, d);
    conv1_.forward(unfolded1, convolved, Activation::gelu);

    // conv2 with stride 2, GELU, then positions: the float32 residual stream.
    MatrixView unfolded2 = unfolded_.view(type, rows, d * 3);
    // The unfold copies raw elements, so it must read and write the compute type's element width:
    // halves for bfloat16, floats otherwise.
    if (type == DataType::bfloat16)
        unfold(unfolded2.halves(), rows, d, 2, frames, [&](std::int64_t t, std::int64_t c) {
            return convolved.halves()[t * d + c];
        });
    else
        unfold(unfolded2.floats(), rows, d, 2, frames, [&](std::int64_t t, std::int64_t c) {
            return convolved.floats()[t * d + c];
        });
    std::vector<float> stream(std::size_t(rows * d));
    MatrixView x = MatrixView::of(stream.data(), rows, d);
    // conv2 writes into the float32 stream, so every later residual add stays float32.
    conv2_.forward(unfolded2, x, Activation::gelu);
    // The first positions of the window: its start lines up with the audio's.
    for (std::size_t i = 0; i < stream.size(); ++i)
        stream[i] += positions_[i];

    MatrixView normed = normed_.view(type, rows, d);
    MatrixView projected = projected_.view(type, rows, 3 * d);
    // These views point into projected's columns and are made once, because each layer rewrites
    // projected in place.
    MatrixView q = projected.block(0, rows, 0, d);
    MatrixView k = projected.block(0, rows, d, d);
    MatrixView v = projected.block(0, rows, 2 * d, d);
    MatrixView context = context_.view(type, rows, d);
    for (const Layer& layer : layers_) {
        // Asked before each block; an empty result tells the caller the encode was stopped.
        if (stop && stop()) return {};
        layer.attentionNorm.forward(x, normed);
        layer.queryKeyValue.forward(normed, projected);
        // No mask: every row attends to all rows of this window.
        attention_.forward(q, k, v, context);
        layer.out.forward(context, x, Activation::none, true);

        MatrixView expanded = expanded_.view(type, rows, layer.expand.outputs());
        layer.feedForwardNorm.forward(x, normed);
        layer.expand.forward(normed, expanded, config_.activation);
        layer.contract.forward(expanded, x, Activation::none, true);
    }
    finalNorm_.forward(x, x);
    return stream;
}

// Uses hidden_ in place of the returned stream and runs on whatever the buffers already hold, so
// only the product timings mean anything.
void WhisperEncoder::runProductsOnly(std::int64_t frames) const
{
    const std::int64_t d = config_.modelSize;
    const std::int64_t rows = frames / 2;
    const DataType type = computeType_;
    // Same shapes as encode() for this frame count, so the products match the ones measured there.
    conv1_.forward(unfolded_.view(DataType::float32, frames, config_.melBins * 3),
                   expanded_.view(type, frames, d), Activation::gelu);
    MatrixView x = hidden_.view(DataType::float32, rows, d);
    conv2_.forward(unfolded_.view(type, rows, d * 3), x, Activation::gelu);
    MatrixView normed = normed_.view(type, rows, d);
    MatrixView projected = projected_.view(type, rows, 3 * d);
    MatrixView context = context_.view(type, rows, d);
    for (const Layer& layer : layers_) {
        layer.queryKeyValue.forward(normed, projected);
        attention_.runProductsOnly(projected.block(0, rows, 0, d), projected.block(0, rows, d, d),
                                   projected.block(0, rows, 2 * d, d), context);
        layer.out.forward(context, x, Activation::none, true);
        MatrixView expanded = expanded_.view(type, rows, layer.expand.outputs());
        layer.expand.forward(normed, expanded, config_.activation);
        layer.contract.forward(expanded, x, Activation::none, true);
    }
}
