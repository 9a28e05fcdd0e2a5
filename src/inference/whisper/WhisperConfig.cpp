/*
 * Loads a Whisper model's settings from four JSON files in the folder. config.json gives the
 * network sizes and preprocessor_config.json the audio front end. generation_config.json gives the
 * special and language tokens, and tokenizer.json the no-speech token. Each file is read through
 * JsonFile, whose accessors throw ModelLoadError naming the file and the key. Rules that span two
 * files, such as feature_size against num_mel_bins, frames against encoder positions and token ids
 * against vocab_size, are checked once both sides are read. checkWeights later compares the sizes
 * with the tensors.
 */
#include "inference/whisper/WhisperConfig.h"

#include "inference/common/ConfigSizes.h"
#include "inference/common/ModelLoadError.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

using nlohmann::json;

namespace {

// The whole file is read and then parsed. A parse error is rethrown as ModelLoadError carrying the
// path.
json readJson(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ModelLoadError(path + ": file is missing or unreadable");
    std::stringstream text;
    text << in.rdbuf();
    try {
        return json::parse(text.str());
    } catch (const json::exception& error) {
        throw ModelLoadError(path + ": malformed JSON: " + error.what());
    }
}

class JsonFile {
public:
    // path_ is declared before root_, so it is built first and readJson receives the full path.
    JsonFile(std::string folder, const std::string& name)
        : path_(folder + "/" + name), root_(readJson(path_))
    {
        if (!root_.is_object())
            fail("top level is not an object");
    }

    // It is declared noreturn, so callers can fail() in a branch and still return a value after
    // it.
    [[noreturn]] void fail(const std::string& problem) const { throw ModelLoadError(path_ + ": " + problem); }

    const json& root() const { return root_; }
    bool has(const std::string& key) const { return root_.contains(key) && !root_[key].is_null(); }

    // This is stricter than integer(): it also rejects the 0 and -1 that integer() lets through.
    int positive(const std::string& key) const
    {
        const int value = integer(key);
        if (value <= 0)
            fail("\"" + key + "\" must be positive, not " + std::to_string(value));
        return value;
    }

    // The range -1 to 1e8 fits in an int, so get<int> cannot overflow.
    int integer(const std::string& key) const
    {
        if (!has(key))
            fail("\"" + key + "\" is missing");
        const json& value = root_[key];
        if (!value.is_number_integer() || value.get<long long>() < -1 ||
            value.get<long long>() > 100'000'000)
            fail("\"" + key + "\" is not a valid integer: " + value.dump());
        return value.get<int>();
    }

    // Only the type is checked here. The range of the id is checked later, against vocab_size,
    // with the other special tokens.
    int tokenIn(const std::string& objectKey, const std::string& key) const
    {
        if (!has(objectKey) || !root_[objectKey].is_object())
            fail("\"" + objectKey + "\" is missing");
        const json& object = root_[objectKey];
        if (!object.contains(key) || !object[key].is_number_integer())
            fail("\"" + objectKey + "\" has no token for \"" + key + "\"");
        return object[key].get<int>();
    }

private:
    std::string path_;
    json root_;
};

} // namespace

WhisperConfig WhisperConfig::load(const std::string& folder)
{
    WhisperConfig config;

    const JsonFile model(folder, "config.json");
    // model_type may be absent. If it is present it must equal the JSON string "whisper" exactly.
    if (model.has("model_type") && model.root()["model_type"] != "whisper")
        model.fail("model_type is " + model.root()["model_type"].dump() + ", not \"whisper\"");
    config.vocabSize = model.positive("vocab_size");
    config.melBins = model.positive("num_mel_bins");
    config.modelSize = model.positive("d_model");
    config.encoderLayers = model.positive("encoder_layers");
    config.decoderLayers = model.positive("decoder_layers");
    config.encoderHeads = model.positive("encoder_attention_heads");
    config.decoderHeads = model.positive("decoder_attention_heads");
    config.encoderFfnSize = model.positive("encoder_ffn_dim");
    config.decoderFfnSize = model.positive("decoder_ffn_dim");
    config.sourcePositions = model.positive("max_source_positions");
    config.targetPositions = model.positive("max_target_positions");
    // "scale_embedding" is not read: the reference implementation keeps the key but never scales
    // Whisper's token embeddings, so checkpoints were trained unscaled whatever it says.
    const json& activationEntry = model.root().value("activation_function", json("gelu"));
    if (!activationEntry.is_string())
        model.fail("activation_function is not a string");
    const std::string activation = activationEntry.get<std::string>();
    if (activation == "gelu")
        config.activation = Activation::gelu;
    else if (activation == "relu")
        config.activation = Activation::relu;
    else if (activation == "silu" || activation == "swish")
        config.activation = Activation::silu;
    else
        model.fail("unsupported activation_function \"" + activation + "\"");
    // For example, d_model 384 with 6 heads gives 64 features per head.
    if (config.modelSize % config.encoderHeads != 0 || config.modelSize % config.decoderHeads != 0)
        model.fail("d_model " + std::to_string(config.modelSize) +
                   " is not divisible by the number of attention heads");

    const JsonFile features(folder, "preprocessor_config.json");
    config.sampleRate = features.positive("sampling_rate");
    config.fftSize = features.positive("n_fft");
    config.hopLength = features.positive("hop_length");
    // n_samples takes priority over the product. For example, chunk_length 30 at 16000 Hz gives
    // 480000 samples.
    if (features.has("n_samples")) {
        config.windowSamples = features.positive("n_samples");
    } else {
        // Both factors are bounded, their product is not: keep it within the same bound.
        const long long samples = (long long)features.positive("chunk_length") * config.sampleRate;
        if (samples > 100'000'000)
            features.fail("a window of chunk_length " + std::to_string(features.positive("chunk_length")) +
                          " s at " + std::to_string(config.sampleRate) + " Hz is too long");
        config.windowSamples = int(samples);
    }
    // When nb_max_frames is given it must agree with the computed count, e.g. 480000 / 160 = 3000
    // frames.
    config.windowFrames = features.has("nb_max_frames") ? features.positive("nb_max_frames")
                                                        : config.windowSamples / config.hopLength;
    if (features.has("feature_size") && features.positive("feature_size") != config.melBins)
        features.fail("feature_size " + std::to_string(features.positive("feature_size")) +
                      " differs from num_mel_bins " + std::to_string(config.melBins) +
                      " in config.json");
    if (config.windowFrames != config.windowSamples / config.hopLength)
        features.fail("nb_max_frames does not match n_samples / hop_length");
    // The second convolution halves the frames into encoder positions.
    if (config.windowFrames != 2 * config.sourcePositions)
        features.fail("a window of " + std::to_string(config.windowFrames) +
                      " frames does not give the model's " + std::to_string(config.sourcePositions) +
                      " encoder positions");
    // The transform is a dense product: bound it to sizes speech front ends use.
    if (config.fftSize < 2 || config.fftSize > 8192 || config.fftSize > config.windowSamples)
        features.fail("n_fft " + std::to_string(config.fftSize) + " is not usable");
    // A filter narrower than a frequency bin is empty; more of them only cost memory.
    if (config.melBins > config.fftSize / 2 + 1)
        model.fail("\"num_mel_bins\" " + std::to_string(config.melBins) + " is more than the " +
                   std::to_string(config.fftSize / 2 + 1) + " frequency bins of n_fft " +
                   std::to_string(config.fftSize) + " in preprocessor_config.json");

    const JsonFile generation(folder, "generation_config.json");
    // integer() lets -1 through for these ids, and the range check at the end rejects it as
    // outside the vocabulary.
    config.startOfTranscript = generation.integer("decoder_start_token_id");
    config.endOfText = generation.integer("eos_token_id");
    config.noTimestamps = generation.integer("no_timestamps_token_id");
    config.transcribe = generation.tokenIn("task_to_id", "transcribe");
    if (!generation.has("lang_to_id") || !generation.root()["lang_to_id"].is_object() ||
        generation.root()["lang_to_id"].empty())
        generation.fail("\"lang_to_id\" is missing");
    for (const auto& [token, id] : generation.root()["lang_to_id"].items()) {
        // A language token must be "<|code|>" with a code of at least one character. For example,
        // "<|en|>" stores the code "en".
        if (token.size() < 5 || token.rfind("<|", 0) != 0 || token.substr(token.size() - 2) != "|>" ||
            !id.is_number_integer())
            generation.fail("\"lang_to_id\" holds an invalid entry \"" + token + "\"");
        config.languages.emplace_back(token.substr(2, token.size() - 4), id.get<int>());
    }
    // The list is optional. When present, each entry must be an integer token id within the
    // vocabulary.
    if (generation.has("begin_suppress_tokens")) {
        const json& tokens = generation.root()["begin_suppress_tokens"];
        if (!tokens.is_array())
            generation.fail("\"begin_suppress_tokens\" is not a list");
        for (const auto& token : tokens) {
            if (!token.is_number_integer() || token.get<long long>() < 0 ||
                token.get<long long>() >= config.vocabSize)
                generation.fail("\"begin_suppress_tokens\" holds " + token.dump() +
                                ", not a token of the vocabulary");
            config.beginSuppressTokens.push_back(token.get<int>());
        }
    }
    // Sorting by token id keeps the languages in id order. If two codes repeat, languageToken
    // returns the one with the lower id.
    std::sort(config.languages.begin(), config.languages.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });

    // The no-speech token is named in the tokenizer only ("<|nocaptions|>" in older models).
    const JsonFile tokenizer(folder, "tokenizer.json");
    config.noSpeech = -1;
    // If both spellings match, or one is listed twice, the last matching entry wins.
    if (tokenizer.has("added_tokens") && tokenizer.root()["added_tokens"].is_array())
        for (const auto& token : tokenizer.root()["added_tokens"])
            if (token.is_object() && token.contains("content") && token.contains("id") &&
                (token["content"] == "<|nospeech|>" || token["content"] == "<|nocaptions|>") &&
                token["id"].is_number_integer())
                config.noSpeech = token["id"].get<int>();
    if (config.noSpeech < 0)
        tokenizer.fail("no \"<|nospeech|>\" token in added_tokens");

    // Every special id is checked in one pass, and the message names the key or token whose id is
    // out of range.
    std::vector<std::pair<std::string, int>> specials{
        {"decoder_start_token_id", config.startOfTranscript}, {"eos_token_id", config.endOfText},
        {"no_timestamps_token_id", config.noTimestamps},      {"transcribe", config.transcribe},
        {"<|nospeech|>", config.noSpeech}};
    for (const auto& language : config.languages)
        specials.emplace_back("<|" + language.first + "|>", language.second);
    for (const auto& [name, id] : specials)
        if (id < 0 || id >= config.vocabSize)
            throw ModelLoadError(folder + ": token " + name + " = " + std::to_string(id) +
                                 " lies outside the vocabulary of " +
                                 std::to_string(config.vocabSize) + " (config.json vocab_size)");
    return config;
}

// Only layer 0's fc1 is checked for the feed-forward widths. conv1's kernel width of 3 is fixed
// and has no config key, so it carries no name.
void WhisperConfig::checkWeights(const SafeTensors& weights) const
{
    using ConfigSizes::expectShape;
    const std::string file = "config.json";
    const ConfigSizes::Size d{"d_model", modelSize};
    expectShape(weights, "model.encoder.conv1.weight", {d, {"num_mel_bins", melBins}, {nullptr, 3}}, file);
    expectShape(weights, "model.encoder.embed_positions.weight", {{"max_source_positions", sourcePositions}, d}, file);
    expectShape(weights, "model.decoder.embed_positions.weight", {{"max_target_positions", targetPositions}, d}, file);
    expectShape(weights, "model.decoder.embed_tokens.weight", {{"vocab_size", vocabSize}, d}, file);
    expectShape(weights, "model.encoder.layers.0.fc1.weight", {{"encoder_ffn_dim", encoderFfnSize}, d}, file);
    expectShape(weights, "model.decoder.layers.0.fc1.weight", {{"decoder_ffn_dim", decoderFfnSize}, d}, file);
    ConfigSizes::expectLayers(weights, "model.encoder.layers.", ".fc1.weight", {"encoder_layers", encoderLayers}, file);
    ConfigSizes::expectLayers(weights, "model.decoder.layers.", ".fc1.weight", {"decoder_layers", decoderLayers}, file);
}

// A linear search over the bare codes, without "<|" and "|>". It returns -1 when the code is not
// listed.
int WhisperConfig::languageToken(const std::string& code) const
{
    for (const auto& [name, token] : languages)
        if (name == code)
            return token;
    return -1;
}
