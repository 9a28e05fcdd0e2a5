/*
 * Builds the token embedding tables, the output projection and the sinusoidal position table from
 * a checkpoint, then combines them per token. The constructor resolves tied weights: each token
 * table falls back to model.shared.weight, and the projection uses lm_head.weight or else the
 * target table. When both token tables resolve to the same tensor, the source shares the target
 * Linear. Positions are computed in the Marian or fairseq layout, and any stored position tensor
 * is compared against them element by element. embedSource and embedTarget validate ids and
 * positions, gather rows, scale them and add positions.
 */
#include "inference/marian/MarianEmbeddings.h"

#include "inference/common/ModelLoadError.h"
#include "inference/marian/MarianPositions.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace {

// Generous: positions are computed, so the table only bounds the sequence length.
constexpr std::int64_t computedPositions = 1024;
// Stored sinusoids come from float64 or float32 arithmetic, which agree to well below 1e-4;
// half-precision checkpoints add their rounding of values up to 1 (2^-12 or 2^-9).
float positionTolerance(SafeTensors::StoredType type)
{
    switch (type) {
    // 2^-12 is about 2.44e-4, which the 2.5e-4 allowance covers; for bfloat16, 2^-9 is about
    // 1.95e-3, which 2e-3 covers.
    case SafeTensors::StoredType::float16: return 1e-4f + 2.5e-4f;
    case SafeTensors::StoredType::bfloat16: return 1e-4f + 2e-3f;
    default: return 1e-4f;
    }
}

const char* sharedName = "model.shared.weight";

std::vector<float> floats(const SafeTensors& file, const SafeTensors::Tensor& tensor)
{
    // Whatever the stored element type, the values arrive as float32.
    std::vector<float> values(std::size_t(tensor.elementCount()));
    file.copyAsFloat32(tensor, values.data());
    return values;
}

// The token table stored under name, or the shared one; [vocab, modelSize].
const SafeTensors::Tensor& tokenTable(const SafeTensors& file, const std::string& name,
                                      std::int64_t modelSize)
{
    // If name is absent, the shared name is chosen; the check below then catches the case where
    // neither is stored.
    const std::string chosen = file.contains(name) ? name : sharedName;
    if (!file.contains(chosen))
        throw ModelLoadError(file.path() + ": neither \"" + name + "\" nor \"" + sharedName
                             + "\" is stored");
    const auto& tensor = file.tensor(chosen);
    // Also rejects an empty vocabulary, since each token id must index a row.
    if (tensor.shape.size() != 2 || tensor.shape[1] != modelSize || tensor.shape[0] < 1)
        throw ModelLoadError(file.path() + ": tensor \"" + chosen + "\" is not [vocabulary, "
                             + std::to_string(modelSize) + "]");
    return tensor;
}

} // namespace

MarianEmbeddings::MarianEmbeddings(const SafeTensors& file, const MarianNetworkConfig& config,
                                   DataType type, bool int8Projection)
    : config_(config)
{
    const std::int64_t d = config.modelSize;
    // The lookup tables keep plain rows, because they are read through gatherRows rather than
    // multiplied.
    const Linear::Options rows{type, 1, Linear::Layout::rows};
    const auto& source = tokenTable(file, "model.encoder.embed_tokens.weight", d);
    const auto& target = tokenTable(file, "model.decoder.embed_tokens.weight", d);
    std::vector<float> bias;
    // Only the Marian family reads a final logits bias; other families keep an empty bias.
    if (config.family == MarianNetworkConfig::Family::marian && file.contains("final_logits_bias"))
        bias = floats(file, file.tensor("final_logits_bias"));

    // The projection gets its own copy in the packed (or int8) layout: it runs at every decoding
    // step, several times faster than a product on the plain rows the embedding lookups need.
    const Linear::Options step{type, 1, int8Projection ? Linear::Layout::int8 : Linear::Layout::packed,
                               Int8Rows::Products::int8Inputs};
    const std::vector<float> targetValues = floats(file, target);
    const SafeTensors::Tensor& head =
        file.contains("lm_head.weight") ? file.tensor("lm_head.weight") : target;
    if (head.shape.size() != 2 || head.shape[1] != d)
        throw ModelLoadError(file.path() + ": tensor \"lm_head.weight\" is not [vocabulary, "
                             + std::to_string(d) + "]");
    // A bias must give exactly one value per vocabulary row.
    if (!bias.empty() && std::int64_t(bias.size()) != head.shape[0])
        throw ModelLoadError(file.path() + ": \"final_logits_bias\" does not match the "
                             "vocabulary of \"" + head.name + "\"");
    // When the head is the target tensor, its already converted values are reused instead of being
    // converted a second time.
    projection_ = std::make_unique<Linear>(&head == &target ? targetValues : floats(file, head),
                                           bias, head.shape[0], d, step);
    targetTokens_ = std::make_shared<Linear>(targetValues, std::vector<float>(), target.shape[0],
                                             d, rows);
    // When both tables resolved to the same stored tensor (for instance both to the shared one), a
    // single Linear serves both.
    sourceTokens_ = source.name == target.name
        ? targetTokens_
        : std::make_shared<Linear>(floats(file, source), std::vector<float>(), source.shape[0], d,
                                   rows);

    const bool marian = config.family == MarianNetworkConfig::Family::marian;
    const char* const storedNames[] = {"model.encoder.embed_positions.weight",
                                       "model.decoder.embed_positions.weight"};
    // M2M100 positions start past the padding id.
    positionRows_ = computedPositions + (marian ? 0 : config.padTokenId + 1);
    for (const char* name : storedNames) {
        if (!file.contains(name)) continue;
        const auto& stored = file.tensor(name);
        if (stored.shape.size() != 2 || stored.shape[1] != d)
            throw ModelLoadError(file.path() + ": tensor \"" + name + "\" has an unexpected shape");
        // A stored table can only enlarge the computed one, so each stored row has a computed
        // counterpart to compare against.
        positionRows_ = std::max(positionRows_, stored.shape[0]);
    }
    positions_ = marian ? MarianPositions::marian(positionRows_, d)
                        : MarianPositions::fairseq(positionRows_, d, config.padTokenId);
    for (const char* name : storedNames) {
        if (!file.contains(name)) continue;
        const auto& stored = file.tensor(name);
        const std::vector<float> values = floats(file, stored);
        // Both arrays are row-major with d columns, so index i names the same row and column in
        // each. The negated comparison also rejects NaN.
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (!(std::fabs(values[i] - positions_[i]) <= positionTolerance(stored.type)))
                throw ModelLoadError(file.path() + ": tensor \"" + name
                                     + "\" does not hold the sinusoidal positions of this model");
        }
    }
    // For example, with modelSize 512 the token rows are multiplied by about 22.63.
    scale_ = config.scaleEmbedding ? std::sqrt(float(d)) : 1.0f;
}

int MarianEmbeddings::positionId(int token, int index, int nonPadBefore) const
{
    // For M2M100 with padTokenId 1, a token preceded by two non-padding tokens gets position 4,
    // while padding stays at 1.
    if (config_.family == MarianNetworkConfig::Family::marian) return index;
    return token == config_.padTokenId ? config_.padTokenId
                                       : config_.padTokenId + 1 + nonPadBefore;
}

void MarianEmbeddings::embedSource(const std::vector<int>& tokens,
                                   const std::vector<int>& positionIds, const MatrixView& x) const
{
    embed(*sourceTokens_, tokens, positionIds, x);
}

void MarianEmbeddings::embedTarget(const std::vector<int>& tokens,
                                   const std::vector<int>& positionIds, const MatrixView& x) const
{
    embed(*targetTokens_, tokens, positionIds, x);
}

void MarianEmbeddings::embed(const Linear& table, const std::vector<int>& tokens,
                             const std::vector<int>& positionIds, const MatrixView& x) const
{
    for (int token : tokens) {
        // All ids and positions are checked before anything is written, so x is left untouched
        // when this throws.
        if (token < 0 || token >= table.outputs())
            throw std::out_of_range("token id " + std::to_string(token)
                                    + " is outside the model's vocabulary of "
                                    + std::to_string(table.outputs()));
    }
    for (int position : positionIds) {
        if (position < 0 || position >= positionRows_)
            throw std::out_of_range("position " + std::to_string(position)
                                    + " is beyond the model's position table");
    }
    table.gatherRows(tokens, x);
    const std::int64_t d = config_.modelSize;
    for (std::size_t r = 0; r < tokens.size(); ++r) {
        // Rows are addressed through x.stride, which may be wider than d.
        float* row = x.floats() + std::int64_t(r) * x.stride;
        const float* position = positions_.data() + std::int64_t(positionIds[r]) * d;
        for (std::int64_t c = 0; c < d; ++c) row[c] = row[c] * scale_ + position[c];
    }
}
