/*
 * Runs the decoder stack one token at a time for one sentence. The constructor loads each layer's
 * self-attention, encoder-attention and feed-forward weights. start() projects the encoder output
 * into cross-attention keys and values once and zeroes the self-attention caches. Each step()
 * embeds one token, writes its key and value into cache row length_, attends over the cache
 * rounded up to a multiple of keyBucket, and projects the final state to logits. start() must come
 * before step(), and step() can be called at most capacity times after each start().
 */
#include "inference/marian/MarianDecoder.h"
#include "inference/marian/MarianEncoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// Self-attention runs over the cache rounded up to this many keys (the rest masked), so the
// attention shapes, and their compiled kernels, repeat while the cache fills.
constexpr std::int64_t keyBucket = 16;

} // namespace

MarianDecoder::MarianDecoder(const SafeTensors& file, const MarianNetworkConfig& config,
                             const MarianEmbeddings& embeddings, DataType type, bool int8Steps)
    : config_(config)
    , embeddings_(embeddings)
    , type_(type)
    , attention_(config.decoderHeads, config.modelSize / config.decoderHeads, type)
{
    const std::int64_t d = config.modelSize;
    const float eps = config.layerNormEpsilon;
    // The per-token projections are tuned for a single input row: int8 rows with int8 inputs when
    // int8Steps is set, otherwise the packed layout.
    const Linear::Options step{type, 1, int8Steps ? Linear::Layout::int8 : Linear::Layout::packed,
                               Int8Rows::Products::int8Inputs};
    // The encoder-attention key and value projections run once over the whole source in start(),
    // so they are tuned for a typical source row count rather than one row.
    const Linear::Options source{type, MarianEncoder::typicalSourceRows};
    // Weights are read under "model.decoder.layers.<i>"; the four cache buffers start empty and
    // are filled in start() and step().
    for (int i = 0; i < config.decoderLayers; ++i) {
        const std::string p = "model.decoder.layers." + std::to_string(i);
        layers_.push_back(Layer{
            MarianAttentionWeights(file, p + ".self_attn", p + ".self_attn_layer_norm", d, eps,
                                   step, step),
            MarianAttentionWeights(file, p + ".encoder_attn", p + ".encoder_attn_layer_norm", d,
                                   eps, step, source),
            MarianFeedForwardWeights(file, p, d, config.decoderFfnSize, eps, step),
            {}, {}, {}, {},
        });
    }
    // Only pre-norm models have a final layer norm after the last layer.
    if (config.normalizeBefore()) finalNorm_.emplace(file, "model.decoder.layer_norm", d, eps);
}

void MarianDecoder::start(const std::vector<float>& encoderOutput, std::int64_t sourceLength,
                          std::int64_t capacity)
{
    const std::int64_t d = config_.modelSize;
    // For example, with modelSize 512 and sourceLength 7, encoderOutput must hold exactly 3584
    // floats.
    if (sourceLength < 1 || std::int64_t(encoderOutput.size()) != sourceLength * d)
        throw std::invalid_argument("MarianDecoder: encoder output has the wrong size");
    if (capacity < 1) throw std::invalid_argument("MarianDecoder: capacity must be positive");
    // Positions end with the table: a larger capacity could only reserve memory never used.
    capacity = std::min(capacity, embeddings_.positionRows());
    // The const_cast only lets the read-only encoder output be wrapped in a MatrixView. Here it
    // serves only as the input of the key and value projections.
    const MatrixView encoded{const_cast<float*>(encoderOutput.data()), DataType::float32,
                             sourceLength, d, d};
    // For example, a capacity of 20 with keyBucket 16 gives 32 rows. step() never reads past that,
    // because its rounded key count is at most this value.
    const std::int64_t rounded = (capacity + keyBucket - 1) / keyBucket * keyBucket;
    const std::size_t cacheBytes = std::size_t(rounded * d) * elementSize(type_);
    for (Layer& layer : layers_) {
        // Pre-norm models attend to the encoder output as it is; only the query is normalised.
        layer.cross.key.forward(encoded, layer.crossKeys.view(type_, sourceLength, d));
        layer.cross.value.forward(encoded, layer.crossValues.view(type_, sourceLength, d));
        // Masked keys still enter the products: keep them finite.
        std::memset(layer.cachedKeys.view(type_, rounded, d).data, 0, cacheBytes);
        std::memset(layer.cachedValues.view(type_, rounded, d).data, 0, cacheBytes);
    }
    // length_ counts the tokens fed so far. nonPad_ counts the non-padding tokens among them,
    // which M2M100 position ids need.
    sourceLength_ = sourceLength;
    capacity_ = capacity;
    length_ = 0;
    nonPad_ = 0;
    started_ = true;
}

const std::vector<float>& MarianDecoder::step(int token)
{
    if (!started_) throw std::logic_error("MarianDecoder: step before start");
    // Checked before anything is written, so a full cache leaves the decoder state unchanged.
    if (length_ >= capacity_)
        throw std::length_error("MarianDecoder: the decoder holds at most "
                                + std::to_string(capacity_) + " tokens");
    const std::int64_t d = config_.modelSize;
    const MatrixView x = stream_.view(DataType::float32, 1, d);
    // Marian uses length_ as the position. M2M100 counts only earlier non-padding tokens, which is
    // why nonPad_ is updated after this call.
    embeddings_.embedTarget({token}, {embeddings_.positionId(token, int(length_), nonPad_)}, x);

    const bool pre = config_.normalizeBefore();
    const std::int64_t filled = length_ + 1;
    // For example, on the 17th token filled is 17 and keys is 32: attention covers cache rows 0 to
    // 31, and rows 17 to 31 hold the zeros written by start().
    const std::int64_t keys = (filled + keyBucket - 1) / keyBucket * keyBucket;
    const MatrixView normed = normed_.view(type_, 1, d);
    const MatrixView q = queries_.view(type_, 1, d);
    const MatrixView context = context_.view(type_, 1, d);
    const Attention::Mask selfMask{filled, true, length_};
    for (Layer& layer : layers_) {
        // The cache views must use the same row count that start() zeroed and sized.
        const std::int64_t rounded = (capacity_ + keyBucket - 1) / keyBucket * keyBucket;
        const MatrixView cacheKeys = layer.cachedKeys.view(type_, rounded, d);
        const MatrixView cacheValues = layer.cachedValues.view(type_, rounded, d);
        // Pre-norm projections read normed, which each norm call rewrites just before its
        // sublayer. Post-norm projections read the residual stream x directly.
        const MatrixView input = pre ? normed : x;

        MarianAttentionWeights& s = layer.self;
        if (pre) s.norm.forward(x, normed);
        s.query.forward(input, q);
        // The new key and value are stored before attention runs, so the token attends to itself
        // as well as to every earlier token.
        s.key.forward(input, cacheKeys.rowRange(length_, 1));
        s.value.forward(input, cacheValues.rowRange(length_, 1));
        attention_.forward(q, cacheKeys.rowRange(0, keys), cacheValues.rowRange(0, keys), context,
                           selfMask);
        // The output projection adds into x, forming the residual sum.
        s.out.forward(context, x, Activation::none, true);
        if (!pre) s.norm.forward(x, x);

        MarianAttentionWeights& c = layer.cross;
        if (pre) c.norm.forward(x, normed);
        c.query.forward(input, q);
        // No mask here, because every source row written by start() is valid.
        attention_.forward(q, layer.crossKeys.view(type_, sourceLength_, d),
                           layer.crossValues.view(type_, sourceLength_, d), context);
        c.out.forward(context, x, Activation::none, true);
        if (!pre) c.norm.forward(x, x);

        MarianFeedForwardWeights& f = layer.feedForward;
        // Sized to the feed-forward width from the layer's own expand projection.
        const MatrixView expanded = expanded_.view(type_, 1, f.expand.outputs());
        if (pre) f.norm.forward(x, normed);
        f.expand.forward(input, expanded, config_.activation);
        f.contract.forward(expanded, x, Activation::none, true);
        if (!pre) f.norm.forward(x, x);
    }
    if (finalNorm_) finalNorm_->forward(x, x);
    // After the first step the size no longer changes, so the vector is not reallocated.
    logits_.resize(std::size_t(embeddings_.vocabSize()));
    embeddings_.projection().forward(x, MatrixView::of(logits_.data(), 1, embeddings_.vocabSize()));
    // Both counters move only after the logits are computed, so positionId for this token used the
    // counts of earlier tokens only.
    if (token != config_.padTokenId) ++nonPad_;
    length_ = filled;
    // The reference points at a member that the next step() overwrites.
    return logits_;
}
