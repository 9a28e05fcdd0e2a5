/*
 * Builds a model folder in two halves that share the dimension constants. plannedTensors lists
 * every weight by name, shape and fill scale. writeJsonFiles writes the configuration, generation,
 * feature and tokenizer files, whose sizes and token ids match those tensors. write runs both into
 * one folder: the JSON files first, then the streamed checkpoint.
 */
#pragma once

// The exact shape of Whisper large-v3 turbo with random float16 weights: the files a model
// folder holds, written so benchmarks load a full-size model through the normal path.
#include "RandomCheckpoint.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace TurboShapeModel {

// The tensor shapes and config.json both read these values, so they always agree; changing one
// here changes both.
constexpr int layersEncoder = 32, layersDecoder = 4, width = 1280, heads = 20, ffn = 5120;
constexpr int mels = 128, sourcePositions = 1500, targetPositions = 448, vocab = 51866;
// These ids go into generation_config.json and the tokenizer, and the inference benchmark also
// uses startOfTranscript and firstLanguage as its decoder prompt.
constexpr int endOfText = 50257, startOfTranscript = 50258, firstLanguage = 50259;

inline std::vector<RandomCheckpoint::PlannedTensor> plannedTensors()
{
    std::vector<RandomCheckpoint::PlannedTensor> plans;
    // Weights are uniform in ±1/sqrt(in). A 1280-wide input gives about 0.028 and fc2's 5120-wide
    // input about 0.014, so an output's spread does not grow with its input width. Biases are
    // small noise of ±0.02.
    auto linear = [&](const std::string& prefix, int out, int in, bool bias) {
        plans.push_back({prefix + ".weight", {out, in}, 1.0f / std::sqrt(float(in))});
        if (bias)
            plans.push_back({prefix + ".bias", {out}, 0.02f});
    };
    // Scale 0 fills ones and a negative scale fills zeros, so every layer norm starts with weight
    // one and bias zero.
    auto norm = [&](const std::string& prefix) {
        plans.push_back({prefix + ".weight", {width}, 0.0f});
        plans.push_back({prefix + ".bias", {width}, -1.0f});
    };
    // The first convolution maps the 128 mel bins to the model width with a kernel of 3. The
    // second keeps the width.
    plans.push_back({"model.encoder.conv1.weight", {width, mels, 3}, 0.05f});
    plans.push_back({"model.encoder.conv1.bias", {width}, 0.02f});
    plans.push_back({"model.encoder.conv2.weight", {width, width, 3}, 0.02f});
    plans.push_back({"model.encoder.conv2.bias", {width}, 0.02f});
    plans.push_back({"model.encoder.embed_positions.weight", {sourcePositions, width}, 0.5f});
    for (int i = 0; i < layersEncoder; ++i) {
        const std::string p = "model.encoder.layers." + std::to_string(i) + ".";
        norm(p + "self_attn_layer_norm");
        linear(p + "self_attn.q_proj", width, width, true);
        // Key projections get no bias tensor, here and in both of each decoder layer's attentions.
        linear(p + "self_attn.k_proj", width, width, false);
        linear(p + "self_attn.v_proj", width, width, true);
        linear(p + "self_attn.out_proj", width, width, true);
        norm(p + "final_layer_norm");
        linear(p + "fc1", ffn, width, true);
        linear(p + "fc2", width, ffn, true);
    }
    norm("model.encoder.layer_norm");
    plans.push_back({"model.decoder.embed_tokens.weight", {vocab, width}, 0.05f});
    plans.push_back({"model.decoder.embed_positions.weight", {targetPositions, width}, 0.05f});
    for (int i = 0; i < layersDecoder; ++i) {
        const std::string p = "model.decoder.layers." + std::to_string(i) + ".";
        // Each decoder layer holds two attention blocks, self and encoder attention, each with its
        // own norm and four projections. The feed-forward pair follows them.
        for (const std::string attention : {"self_attn", "encoder_attn"}) {
            norm(p + attention + "_layer_norm");
            linear(p + attention + ".q_proj", width, width, true);
            linear(p + attention + ".k_proj", width, width, false);
            linear(p + attention + ".v_proj", width, width, true);
            linear(p + attention + ".out_proj", width, width, true);
        }
        norm(p + "final_layer_norm");
        linear(p + "fc1", ffn, width, true);
        linear(p + "fc2", width, ffn, true);
    }
    norm("model.decoder.layer_norm");
    return plans;
}

inline void writeJsonFiles(const std::filesystem::path& folder)
{
    nlohmann::json config = {
        {"model_type", "whisper"}, {"vocab_size", vocab}, {"num_mel_bins", mels}, {"d_model", width},
        {"encoder_layers", layersEncoder}, {"decoder_layers", layersDecoder},
        {"encoder_attention_heads", heads}, {"decoder_attention_heads", heads},
        {"encoder_ffn_dim", ffn}, {"decoder_ffn_dim", ffn}, {"max_source_positions", sourcePositions},
        {"max_target_positions", targetPositions}, {"activation_function", "gelu"},
        {"scale_embedding", false}, {"torch_dtype", "float16"}};
    std::ofstream(folder / "config.json") << config.dump(1);
    nlohmann::json languages = nlohmann::json::object();
    // English takes firstLanguage and 99 filler names take the next ids, so language ids run from
    // 50259 to 50358, just below translate at 50359.
    languages["<|en|>"] = firstLanguage;
    for (int i = 1; i < 100; ++i)
        languages["<|x" + std::to_string(i) + "|>"] = firstLanguage + i;
    nlohmann::json generation = {
        {"decoder_start_token_id", startOfTranscript}, {"eos_token_id", endOfText},
        {"no_timestamps_token_id", 50364}, {"lang_to_id", languages},
        {"task_to_id", {{"translate", 50359}, {"transcribe", 50360}}}, {"begin_suppress_tokens", {220, endOfText}}};
    std::ofstream(folder / "generation_config.json") << generation.dump(1);
    nlohmann::json features = {{"feature_size", mels}, {"sampling_rate", 16000}, {"hop_length", 160},
                               {"n_fft", 400}, {"n_samples", 480000}, {"nb_max_frames", 3000}, {"chunk_length", 30}};
    std::ofstream(folder / "preprocessor_config.json") << features.dump(1);
    // Byte tokens, then plain ASCII filler up to the special tokens.
    nlohmann::json vocabulary = nlohmann::json::object();
    // Ids 0 to 93 are the single characters '!' to '~'. The rest up to 50256 are "t" followed by
    // the id, so every name is distinct.
    for (int id = 0; id < endOfText; ++id)
        vocabulary[id < 94 ? std::string(1, char('!' + id)) : "t" + std::to_string(id)] = id;
    nlohmann::json added = nlohmann::json::array();
    auto special = [&](int id, const std::string& content) {
        added.push_back({{"id", id}, {"content", content}, {"special", true}});
    };
    special(endOfText, "<|endoftext|>");
    special(startOfTranscript, "<|startoftranscript|>");
    for (const auto& [token, id] : languages.items())
        special(id.get<int>(), token);
    special(50359, "<|translate|>");
    special(50360, "<|transcribe|>");
    special(50363, "<|nospeech|>");
    special(50364, "<|notimestamps|>");
    // Every other id up to the vocabulary's size is a token too, as the timestamps are.
    std::vector<bool> taken(vocab, false);
    for (const auto& token : added) taken[token["id"].get<int>()] = true;
    for (int id = endOfText; id < vocab; ++id)
        if (!taken[id]) special(id, "<|" + std::to_string(id) + "|>");
    nlohmann::json tokenizer = {{"added_tokens", added}, {"model", {{"type", "BPE"}, {"vocab", vocabulary}, {"merges", nlohmann::json::array()}}}};
    std::ofstream(folder / "tokenizer.json") << tokenizer.dump();
}

// The folder must already exist; main creates it first. The tensor list is built fresh here and
// streamed by RandomCheckpoint::write.
inline void write(const std::filesystem::path& folder)
{
    writeJsonFiles(folder);
    RandomCheckpoint::write(folder / "model.safetensors", plannedTensors());
}

} // namespace TurboShapeModel
