/*
 * Loads a translation model. It reads the config, checks it against the weights and then builds
 * the embeddings, the encoder and the decoder in that order, because the encoder and decoder hold
 * the embeddings by reference. A sentence is decoded by calling start() once and then step() for
 * each token.
 */
#include "inference/marian/MarianNetwork.h"

#include "inference/common/Dnnl.h"
#include "inference/formats/ModelWeights.h"

#include <stdexcept>

namespace {

// Below this width the products are too small for bfloat16 to pay off.
constexpr std::int64_t bfloat16MinimumModelSize = 256;

} // namespace

// config.json is read here only to choose the compute type; the delegated constructor loads it
// again.
MarianNetwork::MarianNetwork(const std::string& folder)
    : MarianNetwork(folder, defaultComputeType(MarianNetworkConfig::load(folder)), true)
{
}

MarianNetwork::MarianNetwork(const std::string& folder, DataType computeType, bool int8Decoder)
    : config_(MarianNetworkConfig::load(folder))
    , computeType_(computeType)
{
    const auto opened = ModelWeights::open(folder);
    const SafeTensors& file = *opened;
    // The tensor shapes are checked against the config before any layer sizes a buffer from it.
    config_.checkWeights(file);
    embeddings_ = std::make_unique<MarianEmbeddings>(file, config_, computeType, int8Decoder);
    encoder_ = std::make_unique<MarianEncoder>(file, config_, *embeddings_, computeType);
    decoder_ = std::make_unique<MarianDecoder>(file, config_, *embeddings_, computeType, int8Decoder);
}

MarianNetwork::~MarianNetwork() = default;

// For example, modelSize 512 gets the CPU's preferred type and modelSize 128 gets float32.
DataType MarianNetwork::defaultComputeType(const MarianNetworkConfig& config)
{
    return config.modelSize >= bfloat16MinimumModelSize ? Dnnl::preferredComputeType()
                                                        : DataType::float32;
}

// An empty source is refused before encoding. The decoder gets the encoder states together with
// the source length, which gives the row count of those states.
void MarianNetwork::start(const std::vector<int>& sourceIds, std::int64_t capacity)
{
    if (sourceIds.empty()) throw std::invalid_argument("MarianNetwork: the source holds no ids");
    const std::vector<float> hidden = encoder_->encode(sourceIds);
    decoder_->start(hidden, std::int64_t(sourceIds.size()), capacity);
}

const std::vector<float>& MarianNetwork::step(int token)
{
    return decoder_->step(token);
}
