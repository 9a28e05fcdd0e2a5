/*
 * Parses a Hugging Face config.json into a MarianNetworkConfig and checks that config against the
 * weight tensors. A local reader loads the file, and each of its accessors throws ModelLoadError,
 * prefixed with the file path, when a key is missing, null, of the wrong type or out of range.
 * load reads model_type first, because the defaults for scale_embedding and activation_function
 * depend on the family. It then reads the sizes and checks that they fit together. checkWeights is
 * a separate step, run once the tensors are open.
 */
#include "inference/marian/MarianNetworkConfig.h"

#include "inference/common/ConfigSizes.h"
#include "inference/common/ModelLoadError.h"
#include "inference/formats/SafeTensors.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

using nlohmann::json;

namespace {

// Every failure goes through fail(), so each message has the form "<path>: problem".
class ConfigReader {
public:
    explicit ConfigReader(std::string path) : path_(std::move(path))
    {
        std::ifstream in(path_, std::ios::binary);
        if (!in) fail("file is missing or unreadable");
        std::stringstream text;
        text << in.rdbuf();
        try {
            root_ = json::parse(text.str());
        } catch (const json::exception& error) {
            fail(std::string("malformed JSON: ") + error.what());
        }
        // A top level that is an array or a scalar is refused here, so the accessors can always
        // look up by key.
        if (!root_.is_object()) fail("top level is not an object");
    }

    [[noreturn]] void fail(const std::string& problem) const
    {
        throw ModelLoadError(path_ + ": " + problem);
    }

    // A key that is present but holds JSON null counts as absent: flag() falls back to its
    // default, and the other accessors fail.
    bool has(const std::string& key) const { return root_.contains(key) && !root_[key].is_null(); }

    std::string text(const std::string& key) const
    {
        if (!has(key) || !root_[key].is_string()) fail("\"" + key + "\" is missing or not text");
        return root_[key].get<std::string>();
    }

    // Both bounds are inclusive. A value written as 512.0 parses as a float, so it is rejected,
    // not truncated.
    long long integer(const std::string& key, long long minimum, long long maximum) const
    {
        if (!has(key)) fail("\"" + key + "\" is missing");
        const json& value = root_[key];
        if (!value.is_number_integer() || value.get<long long>() < minimum
            || value.get<long long>() > maximum)
            fail("\"" + key + "\" is not an integer from " + std::to_string(minimum) + " to "
                 + std::to_string(maximum) + ": " + value.dump());
        return value.get<long long>();
    }

    // Sizes and counts must lie between 1 and 1e9, so a zero or negative size never reaches a
    // buffer or a division.
    int count(const std::string& key) const { return int(integer(key, 1, 1'000'000'000)); }

    bool flag(const std::string& key, bool fallback) const
    {
        if (!has(key)) return fallback;
        if (!root_[key].is_boolean()) fail("\"" + key + "\" is not true or false");
        return root_[key].get<bool>();
    }

private:
    std::string path_;
    json root_;
};

// "swish" and "silu" choose the same function. Any other name throws, so the function never ends
// without a value.
Activation activationNamed(const ConfigReader& reader, const std::string& name)
{
    if (name == "swish" || name == "silu") return Activation::silu;
    if (name == "relu") return Activation::relu;
    if (name == "gelu") return Activation::gelu;
    reader.fail("activation function \"" + name + "\" is not supported");
}

} // namespace

MarianNetworkConfig MarianNetworkConfig::load(const std::string& folder)
{
    const ConfigReader reader(folder + "/config.json");
    MarianNetworkConfig config;
    const std::string type = reader.text("model_type");
    if (type == "marian") {
        config.family = Family::marian;
    } else if (type == "m2m_100") {
        config.family = Family::m2m100;
    } else {
        reader.fail("model_type \"" + type + "\" is not supported (marian or m2m_100)");
    }
    config.modelSize = reader.count("d_model");
    config.encoderLayers = reader.count("encoder_layers");
    config.decoderLayers = reader.count("decoder_layers");
    config.encoderHeads = reader.count("encoder_attention_heads");
    config.decoderHeads = reader.count("decoder_attention_heads");
    config.encoderFfnSize = reader.count("encoder_ffn_dim");
    config.decoderFfnSize = reader.count("decoder_ffn_dim");
    config.vocabSize = reader.count("vocab_size");
    // The pad id must index the vocabulary: with vocab_size 1000, it must lie from 0 to 999.
    config.padTokenId = int(reader.integer("pad_token_id", 0, config.vocabSize - 1));
    // The library defaults of each family apply when a key is absent.
    const bool marian = config.family == Family::marian;
    // Marian defaults to unscaled embeddings and m2m_100 to scaled ones.
    config.scaleEmbedding = reader.flag("scale_embedding", !marian);
    config.activation = activationNamed(
        reader, reader.has("activation_function") ? reader.text("activation_function")
                                                  : std::string(marian ? "gelu" : "relu"));
    // The position tables split each row into a sine half and a cosine half, which needs an even
    // width.
    if (config.modelSize % 2 != 0) reader.fail("d_model must be even");
    // Each head gets an equal slice of the width, e.g. 512 / 8 heads = 64.
    if (config.modelSize % config.encoderHeads != 0 || config.modelSize % config.decoderHeads != 0)
        reader.fail("d_model is not divisible by the number of attention heads");
    return config;
}

void MarianNetworkConfig::checkWeights(const SafeTensors& weights) const
{
    using ConfigSizes::expectShape;
    const std::string file = "config.json";
    const ConfigSizes::Size d{"d_model", modelSize};
    // The source table; a separate target table may have its own vocabulary.
    for (const char* table : {"model.encoder.embed_tokens.weight", "model.shared.weight"}) {
        if (!weights.contains(table)) continue;
        expectShape(weights, table, {{"vocab_size", vocabSize}, d}, file);
        break;
    }
    // Only layer 0's fc1 is checked for the feed-forward widths. expectLayers then checks the
    // layer counts against the fc1 names.
    expectShape(weights, "model.encoder.layers.0.fc1.weight", {{"encoder_ffn_dim", encoderFfnSize}, d}, file);
    expectShape(weights, "model.decoder.layers.0.fc1.weight", {{"decoder_ffn_dim", decoderFfnSize}, d}, file);
    ConfigSizes::expectLayers(weights, "model.encoder.layers.", ".fc1.weight", {"encoder_layers", encoderLayers}, file);
    ConfigSizes::expectLayers(weights, "model.decoder.layers.", ".fc1.weight", {"decoder_layers", decoderLayers}, file);
}
