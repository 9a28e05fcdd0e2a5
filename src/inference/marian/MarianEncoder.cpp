/*
 * Runs the encoder stack over the whole source at once. The constructor loads each layer's
 * self-attention and feed-forward weights, plus a final norm for pre-norm models. encode()
 * computes position ids, embeds the ids, and updates the hidden matrix in place layer by layer,
 * keeping intermediates in reusable activation buffers.
 */
#include "inference/marian/MarianEncoder.h"

MarianEncoder::MarianEncoder(const SafeTensors& file, const MarianNetworkConfig& config,
                             const MarianEmbeddings& embeddings, DataType type)
    : config_(config)
    , embeddings_(embeddings)
    , type_(type)
    , attention_(config.encoderHeads, config.modelSize / config.encoderHeads, type)
{
    const std::int64_t d = config.modelSize;
    const float eps = config.layerNormEpsilon;
    // Every product is tuned for a typical sentence's row count.
    const Linear::Options rows{type, typicalSourceRows};
    for (int i = 0; i < config.encoderLayers; ++i) {
        const std::string p = "model.encoder.layers." + std::to_string(i);
        layers_.push_back(Layer{
            MarianAttentionWeights(file, p + ".self_attn", p + ".self_attn_layer_norm", d, eps,
                                   rows, rows),
            MarianFeedForwardWeights(file, p, d, config.encoderFfnSize, eps, rows),
        });
    }
    if (config.normalizeBefore()) finalNorm_.emplace(file, "model.encoder.layer_norm", d, eps);
}

std::vector<float> MarianEncoder::encode(const std::vector<int>& ids)
{
    const std::int64_t n = std::int64_t(ids.size());
    const std::int64_t d = config_.modelSize;
    std::vector<int> positions(ids.size());
    int nonPad = 0;
    // Uses the same running count of non-padding tokens that the decoder keeps, so both sides
    // number positions alike.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        positions[i] = embeddings_.positionId(ids[i], int(i), nonPad);
        if (ids[i] != config_.padTokenId) ++nonPad;
    }
    std::vector<float> hidden(std::size_t(n * d));
    const MatrixView x = MatrixView::of(hidden.data(), n, d);
    // An empty source returns an empty vector before any embedding or buffer is touched.
    if (n == 0) return hidden;
    embeddings_.embedSource(ids, positions, x);

    const bool pre = config_.normalizeBefore();
    const MatrixView normed = normed_.view(type_, n, d);
    const MatrixView q = queries_.view(type_, n, d);
    const MatrixView k = keys_.view(type_, n, d);
    const MatrixView v = values_.view(type_, n, d);
    const MatrixView context = context_.view(type_, n, d);
    for (Layer& layer : layers_) {
        // Pre-norm: x += f(norm(x)); post-norm: x = norm(x + f(x)).
        MarianAttentionWeights& a = layer.attention;
        const MatrixView input = pre ? normed : x;
        if (pre) a.norm.forward(x, normed);
        a.query.forward(input, q);
        a.key.forward(input, k);
        a.value.forward(input, v);
        // No mask is passed: every source position attends to all the others.
        attention_.forward(q, k, v, context);
        a.out.forward(context, x, Activation::none, true);
        if (!pre) a.norm.forward(x, x);

        MarianFeedForwardWeights& f = layer.feedForward;
        const MatrixView expanded = expanded_.view(type_, n, f.expand.outputs());
        if (pre) f.norm.forward(x, normed);
        f.expand.forward(pre ? normed : x, expanded, config_.activation);
        f.contract.forward(expanded, x, Activation::none, true);
        if (!pre) f.norm.forward(x, x);
    }
    if (finalNorm_) finalNorm_->forward(x, x);
    return hidden;
}
