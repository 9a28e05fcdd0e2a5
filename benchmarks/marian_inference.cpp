// Speed and memory of the translation network at the shapes of opus-mt-en-es (base) and of the
// tc-big models, with random float16 weights written to a temporary folder and loaded through
// the normal path. For each shape and compute type, and with the int8 decoder: load time,
// milliseconds per sentence (a 20-token source, greedy decoding of 20 tokens) in wall-clock and
// process CPU time, resident and peak memory. CPU time shows the work itself when other programs share the cores; run with
// OMP_NUM_THREADS=1 for a figure free of the thread team's spin-waiting.
#include "inference/common/Dnnl.h"
#include "inference/common/Parallel.h"
#include "inference/marian/MarianGreedySearch.h"
#include "inference/marian/MarianNetwork.h"
#include "support/CpuClassLine.h"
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
#include <time.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// One network's dimensions: width becomes d_model in config.json, ffn the feed-forward inner size,
// and vocab the rows of the shared embedding and the logits bias.
struct Shape {
    const char* name;
    int width, layers, heads, ffn, vocab;
};

// Both shapes have 6 layers per stack and the same vocabulary; the big one doubles width, heads
// and ffn.
constexpr Shape shapes[] = {
    {"base (opus-mt-en-es)", 512, 6, 8, 2048, 65001},
    {"big (tc-big)", 1024, 6, 16, 4096, 65001},
};
// The 20 source tokens include the closing id 0 appended in measure.
constexpr int sourceTokens = 20;
constexpr int generatedTokens = 20;
constexpr int timedSentences = 10;

// Process CPU time summed over all threads, so with several busy or spinning threads it can exceed
// wall time.
double cpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double milliseconds(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Tensor names follow the model.encoder/decoder.layers.N layout; decoder layers also get
// encoder_attn. Each encoder layer plans 16 tensors and each decoder layer 26, so with the two
// shared ones the base shape has 6*16+6*26+2 = 254.
std::vector<RandomCheckpoint::PlannedTensor> plannedTensors(const Shape& s)
{
    std::vector<RandomCheckpoint::PlannedTensor> plans;
    auto linear = [&](const std::string& prefix, int out, int in) {
        // Weights are {out, in} and their value is scaled by fan-in: 1/sqrt(512) is about 0.044
        // for a base projection, 1/sqrt(2048) for fc2.
        plans.push_back({prefix + ".weight", {out, in}, 1.0f / std::sqrt(float(in))});
        plans.push_back({prefix + ".bias", {out}, 0.02f});
    };
    auto norm = [&](const std::string& prefix) {
        plans.push_back({prefix + ".weight", {s.width}, 0.0f});
        plans.push_back({prefix + ".bias", {s.width}, -1.0f});
    };
    auto attention = [&](const std::string& prefix) {
        for (const char* projection : {".q_proj", ".k_proj", ".v_proj", ".out_proj"})
            linear(prefix + projection, s.width, s.width);
        norm(prefix + "_layer_norm");
    };
    plans.push_back({"model.shared.weight", {s.vocab, s.width}, 0.05f});
    plans.push_back({"final_logits_bias", {1, s.vocab}, 0.5f});
    for (const char* stack : {"encoder", "decoder"}) {
        for (int i = 0; i < s.layers; ++i) {
            const std::string p = std::string("model.") + stack + ".layers." + std::to_string(i) + ".";
            attention(p + "self_attn");
            if (std::string(stack) == "decoder") attention(p + "encoder_attn");
            linear(p + "fc1", s.ffn, s.width);
            linear(p + "fc2", s.width, s.ffn);
            norm(p + "final_layer_norm");
        }
    }
    return plans;
}

// pad_token_id is vocab-1 (65000), the same id measure uses as the decoder start token;
// max_position_embeddings 512 matches options.maxLength.
void writeModel(const fs::path& folder, const Shape& s)
{
    fs::create_directories(folder);
    RandomCheckpoint::write(folder / "model.safetensors", plannedTensors(s));
    const nlohmann::json config = {
        {"model_type", "marian"}, {"d_model", s.width}, {"encoder_layers", s.layers},
        {"decoder_layers", s.layers}, {"encoder_attention_heads", s.heads},
        {"decoder_attention_heads", s.heads}, {"encoder_ffn_dim", s.ffn},
        {"decoder_ffn_dim", s.ffn}, {"vocab_size", s.vocab}, {"pad_token_id", s.vocab - 1},
        {"max_position_embeddings", 512}, {"scale_embedding", true},
        {"activation_function", "swish"}};
    std::ofstream(folder / "config.json") << config.dump(1);
}

void measure(const fs::path& folder, const Shape& shape, DataType type, bool int8Decoder)
{
    // The peak is reset first, so the VmHWM printed later covers only this load and its sentences;
    // RSS is read right after loading, before any decoding.
    ProcessMemory::resetPeak();
    const auto loadStart = Clock::now();
    MarianNetwork network(folder.string(), type, int8Decoder);
    const double loadMs = milliseconds(loadStart);
    const long residentKb = ProcessMemory::statusKilobytes("VmRSS:");

    std::vector<int> source;
    // Ids run from 3 to vocab-2 (3 + at most 64996 = 64999), below the pad id; for example i=1
    // gives 3+7919 = 7922.
    for (int i = 0; i < sourceTokens - 1; ++i) source.push_back(3 + (i * 7919) % (shape.vocab - 4));
    source.push_back(0);
    MarianGreedySearch::Options options;
    options.decoderStartTokenId = shape.vocab - 1;
    // No stop token: every sentence decodes the full 20 tokens.
    options.eosTokenId = -1;
    // With pad also disabled, every step runs and the output length is exactly maxNewTokens.
    options.padTokenId = -1;
    options.maxNewTokens = generatedTokens;
    options.maxLength = 512;
    // Two untimed runs keep first-call setup costs out of the ten timings.
    for (int i = 0; i < 2; ++i) MarianGreedySearch::generate(network, source, options); // warm-up
    std::vector<double> times;
    // CPU time is taken over all ten sentences and then divided, not per sentence.
    const double cpuStart = cpuMilliseconds();
    for (int i = 0; i < timedSentences; ++i) {
        const auto start = Clock::now();
        const auto ids = MarianGreedySearch::generate(network, source, options);
        times.push_back(milliseconds(start));
        // Any other length throws; main catches it and removes the whole temporary root.
        if (ids.size() != std::size_t(generatedTokens)) throw std::logic_error("short generation");
    }
    const double cpuPerSentence = (cpuMilliseconds() - cpuStart) / timedSentences;
    // After sorting, times[5] of the ten is the upper middle value, printed as the median, and
    // front() is the best.
    std::sort(times.begin(), times.end());
    const std::string name = std::string(type == DataType::bfloat16 ? "bfloat16" : "float32") +
        (int8Decoder ? ", int8 decoder" : "");
    std::printf("%-22s %-23s load %6.0f ms  per sentence: median %6.1f ms, best %6.1f ms, "
                "CPU %6.1f ms  RSS %5ld MB  peak %5ld MB\n",
                shape.name, name.c_str(), loadMs,
                times[times.size() / 2], times.front(), cpuPerSentence, residentKb / 1024,
                ProcessMemory::statusKilobytes("VmHWM:") / 1024);
    std::fflush(stdout);
}

} // namespace

int main()
{
    CpuClassLine::print();
    // The load average is printed because other programs on the cores inflate wall-clock times.
    std::ifstream loadavg("/proc/loadavg");
    std::string load;
    std::getline(loadavg, load);
    std::printf("%d threads, load average at start: %s\n", Parallel::threadCount(), load.c_str());
    std::printf("source %d tokens, greedy %d tokens, %d timed sentences after 2 warm-up\n",
                sourceTokens, generatedTokens, timedSentences);
    // The pid in the folder name keeps concurrent runs from writing into each other's checkpoints.
    const fs::path root = fs::temp_directory_path() / ("bench-marian-" + std::to_string(::getpid()));
    try {
        for (const Shape& shape : shapes) {
            const fs::path folder = root / shape.name;
            writeModel(folder, shape);
            // bfloat16 runs only where Dnnl reports it fast; float32 always runs, and the
            // int8-decoder run uses Dnnl's preferred type.
            if (Dnnl::hasFastBFloat16()) measure(folder, shape, DataType::bfloat16, false);
            measure(folder, shape, DataType::float32, false);
            // The decoder's per-token layers and projection as int8 rows by int8 inputs.
            measure(folder, shape, Dnnl::preferredComputeType(), true);
            // Each shape's folder is removed before the next is written, so only one checkpoint is
            // on disk at a time.
            fs::remove_all(folder);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench-marian_inference: %s\n", error.what());
        fs::remove_all(root);
        return 1;
    }
    fs::remove_all(root);
    return 0;
}
