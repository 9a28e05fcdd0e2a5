#pragma once

#include "inference/common/Linear.h"
#include "inference/common/MatrixView.h"
#include "inference/formats/SafeTensors.h"
#include "inference/marian/MarianNetworkConfig.h"

#include <memory>
#include <vector>

// Token and position embeddings and the output projection. Checkpoints keep one copy of tied
// weights: the encoder and decoder token tables and lm_head fall back to model.shared.weight
// when not stored. Positions are computed; a stored table must agree with them.
class MarianEmbeddings {
public:
    // int8Projection: the output projection holds int8 rows (Linear::Layout::int8) multiplied
    // by int8 inputs.
    MarianEmbeddings(const SafeTensors& file, const MarianNetworkConfig& config, DataType type,
                     bool int8Projection);

    // x[r] = table[tokens[r]] * scale + position(positionIds[r]); throws std::out_of_range for
    // a token outside the vocabulary or a position beyond the table.
    void embedSource(const std::vector<int>& tokens, const std::vector<int>& positionIds,
                     const MatrixView& x) const;
    void embedTarget(const std::vector<int>& tokens, const std::vector<int>& positionIds,
                     const MatrixView& x) const;
    // The position id of the token at index (0-based) when nonPadBefore earlier tokens were not
    // padding: index itself for Marian; past the padding id, padding staying at it, for M2M100.
    int positionId(int token, int index, int nonPadBefore) const;

    // Position ids from 0 up to this bound have an embedding.
    std::int64_t positionRows() const { return positionRows_; }
    const Linear& projection() const { return *projection_; }
    std::int64_t vocabSize() const { return projection_->outputs(); }

private:
    void embed(const Linear& table, const std::vector<int>& tokens,
               const std::vector<int>& positionIds, const MatrixView& x) const;

    const MarianNetworkConfig& config_;
    // The source table is the target table unless the checkpoint stores both.
    std::shared_ptr<Linear> sourceTokens_;
    std::shared_ptr<Linear> targetTokens_;
    std::unique_ptr<Linear> projection_;
    std::vector<float> positions_;
    std::int64_t positionRows_ = 0;
    float scale_ = 1.0f;
};
