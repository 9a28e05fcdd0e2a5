// Speed and memory of Whisper inference at the exact shape of large-v3 turbo, with random
// float16 weights written to a temporary checkpoint and loaded through the normal path.
// Prints, for bfloat16 and float32: load time, encoder seconds per 30 s window, the same
// encoder's matrix products alone, decoder milliseconds per token at a 100-token context,
// and peak resident memory. Encoder figures are the fastest of three interleaved runs, the
// decoder figure the median of 24 tokens, since other work may share the cores.
#include "inference/common/Dnnl.h"
#include "inference/common/Linear.h"
#include "inference/common/Parallel.h"
#include "inference/whisper/LogMelSpectrogram.h"
#include "inference/whisper/WhisperDecoder.h"
#include "inference/whisper/WhisperEncoder.h"
#include "inference/whisper/WhisperModel.h"
#include "support/ProcessMemory.h"
#include "support/RandomCheckpoint.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int layersEncoder = 32, layersDecoder = 4, width = 1280, heads = 20, ffn = 5120;
constexpr int mels = 128, sourcePositions = 1500, targetPositions = 448, vocab = 51866;
constexpr int endOfText = 50257, startOfTranscript = 50258, firstLanguage = 50259;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::vector<RandomCheckpoint::PlannedTensor> plannedTensors()
{
    std::vector<RandomCheckpoint::PlannedTensor> plans;
    auto linear = [&](const std::string& prefix, int out, int in, bool bias) {
        plans.push_back({prefix + ".weight", {out, in}, 1.0f / std::sqrt(float(in))});
        if (bias)
            plans.push_back({prefix + ".bias", {out}, 0.02f});
    };
    auto norm = [&](const std::string& prefix) {
        plans.push_back({prefix + ".weight", {width}, 0.0f});
        plans.push_back({prefix + ".bias", {width}, -1.0f});
    };
    plans.push_back({"model.encoder.conv1.weight", {width, mels, 3}, 0.05f});
    plans.push_back({"model.encoder.conv1.bias", {width}, 0.02f});
    plans.push_back({"model.encoder.conv2.weight", {width, width, 3}, 0.02f});
    plans.push_back({"model.encoder.conv2.bias", {width}, 0.02f});
    plans.push_back({"model.encoder.embed_positions.weight", {sourcePositions, width}, 0.5f});
    for (int i = 0; i < layersEncoder; ++i) {
        const std::string p = "model.encoder.layers." + std::to_string(i) + ".";
        norm(p + "self_attn_layer_norm");
        linear(p + "self_attn.q_proj", width, width, true);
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

void writeJsonFiles(const fs::path& folder)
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
    nlohmann::json tokenizer = {{"added_tokens", added}, {"model", {{"type", "BPE"}, {"vocab", vocabulary}, {"merges", nlohmann::json::array()}}}};
    std::ofstream(folder / "tokenizer.json") << tokenizer.dump();
}

void measure(const fs::path& folder, DataType type, const char* name)
{
    ProcessMemory::resetPeak();
    auto started = Clock::now();
    auto model = std::make_unique<WhisperModel>(folder.string(), WhisperModel::LoadOptions{type});
    const double load = seconds(started);

    // A second of tone, padded to a window as in use.
    std::vector<float> audio(16000);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = 0.1f * std::sin(float(i) * 0.05f);
    const auto features = model->frontEnd().compute(audio);
    std::vector<float> encoded = model->encoder().encode(features); // warm-up: kernels compiled
    model->encoder().runProductsOnly();
    // Other work shares the cores: interleave the two and keep each one's fastest run.
    double encoder = 1e9, products = 1e9;
    for (int run = 0; run < 3; ++run) {
        started = Clock::now();
        encoded = model->encoder().encode(features);
        encoder = std::min(encoder, seconds(started));
        started = Clock::now();
        model->encoder().runProductsOnly();
        products = std::min(products, seconds(started));
    }

    WhisperDecoder& decoder = model->decoder();
    started = Clock::now();
    decoder.start(encoded);
    const double crossSetup = seconds(started);
    decoder.step({startOfTranscript, firstLanguage, 50360, 50364});
    while (decoder.length() < 100)
        decoder.step({1000 + decoder.length()});
    std::vector<double> stepTimes;
    for (int i = 0; i < 24; ++i) {
        started = Clock::now();
        decoder.step({2000 + i});
        stepTimes.push_back(seconds(started));
    }
    std::sort(stepTimes.begin(), stepTimes.end());
    const double perToken = stepTimes[stepTimes.size() / 2];
    const double fastestToken = stepTimes.front();

    // "products only": the convolution, attention-projection and feed-forward products with
    // their fused bias and GELU, and attention's score and value products; the softmax, the
    // copies between head layouts, norms and the unfolding count as overhead.
    std::printf("%-9s load %.2f s | encoder %.3f s/window | products only %.3f s | encoder/products %.2f | "
                "cross-attention setup %.1f ms | decoder %.2f ms/token median, %.2f fastest "
                "(context 100-124) | peak RSS %.2f GB\n",
                name, load, encoder, products, encoder / products, crossSetup * 1e3, perToken * 1e3,
                fastestToken * 1e3, double(ProcessMemory::statusKilobytes("VmHWM:")) / (1024.0 * 1024.0));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path folder = fs::temp_directory_path() / ("whisper-turbo-shape-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::printf("oneDNN %d.%d.%d, instruction set %s, %d threads, bfloat16 native: %s\n",
                dnnl_version()->major, dnnl_version()->minor, dnnl_version()->patch,
                Dnnl::cpuIsaName().c_str(), Parallel::threadCount(), Dnnl::hasFastBFloat16() ? "yes" : "no");
    for (DataType type : {DataType::bfloat16, DataType::float32}) {
        const std::vector<float> weights(std::size_t(ffn) * width, 0.01f);
        Linear probe(weights, {}, ffn, width, {type, sourcePositions, Linear::Layout::packed});
        std::printf("  %s products: %s (1500 rows), %s (1 row)\n",
                    type == DataType::bfloat16 ? "bfloat16" : "float32",
                    probe.implementation(sourcePositions).c_str(), probe.implementation(1).c_str());
    }
    auto started = Clock::now();
    writeJsonFiles(folder);
    RandomCheckpoint::write(folder / "model.safetensors", plannedTensors());
    std::printf("checkpoint: %.2f GB float16, written in %.1f s\n",
                double(fs::file_size(folder / "model.safetensors")) / 1e9, seconds(started));
    std::fflush(stdout);
    const bool bfloat16Only = argc > 1 && std::string(argv[1]) == "--bfloat16-only";
    try {
        measure(folder, DataType::bfloat16, "bfloat16");
        if (!bfloat16Only)
            measure(folder, DataType::float32, "float32");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        fs::remove_all(folder);
        return 1;
    }
    fs::remove_all(folder);
    return 0;
}
