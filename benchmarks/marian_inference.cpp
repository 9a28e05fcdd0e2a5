// Speed and memory of the translation network at the shapes of opus-mt-en-es (base) and of the
// tc-big models, with random float16 weights written to a temporary folder and loaded through
// the normal path. For each shape and compute type: load time, milliseconds per sentence (a
// 20-token source, greedy decoding of 20 tokens) in wall-clock and process CPU time, resident
// and peak memory. CPU time shows the work itself when other programs share the cores; run with
// OMP_NUM_THREADS=1 for a figure free of the thread team's spin-waiting.
#include "inference/common/Dnnl.h"
#include "inference/common/Parallel.h"
#include "inference/marian/MarianGreedySearch.h"
#include "inference/marian/MarianNetwork.h"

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

struct Shape {
    const char* name;
    int width, layers, heads, ffn, vocab;
};

constexpr Shape shapes[] = {
    {"base (opus-mt-en-es)", 512, 6, 8, 2048, 65001},
    {"big (tc-big)", 1024, 6, 16, 4096, 65001},
};
constexpr int sourceTokens = 20;
constexpr int generatedTokens = 20;
constexpr int timedSentences = 10;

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

long statusKilobytes(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return -1;
}

// Random float16 values, uniform in +-scale, from a fast generator.
class HalfNoise {
public:
    std::uint16_t next(float scale)
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        const float value = (float(state_ >> 40) / float(1 << 24) * 2.0f - 1.0f) * scale;
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        const std::uint32_t sign = (bits >> 16) & 0x8000u;
        const int exponent = int((bits >> 23) & 0xff) - 112;
        if (exponent <= 0) return std::uint16_t(sign);
        return std::uint16_t(sign | (std::uint32_t(exponent) << 10) | ((bits >> 13) & 0x3ffu));
    }

private:
    std::uint64_t state_ = 0x9e3779b97f4a7c15ull;
};

struct TensorSpec {
    std::string name;
    std::vector<std::int64_t> shape;
    float scale; // 0: ones (norm weights), negative: zeros
};

std::vector<TensorSpec> tensorSpecs(const Shape& s)
{
    std::vector<TensorSpec> specs;
    auto linear = [&](const std::string& prefix, int out, int in) {
        specs.push_back({prefix + ".weight", {out, in}, 1.0f / std::sqrt(float(in))});
        specs.push_back({prefix + ".bias", {out}, 0.02f});
    };
    auto norm = [&](const std::string& prefix) {
        specs.push_back({prefix + ".weight", {s.width}, 0.0f});
        specs.push_back({prefix + ".bias", {s.width}, -1.0f});
    };
    auto attention = [&](const std::string& prefix) {
        for (const char* projection : {".q_proj", ".k_proj", ".v_proj", ".out_proj"})
            linear(prefix + projection, s.width, s.width);
        norm(prefix + "_layer_norm");
    };
    specs.push_back({"model.shared.weight", {s.vocab, s.width}, 0.05f});
    specs.push_back({"final_logits_bias", {1, s.vocab}, 0.5f});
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
    return specs;
}

// Streams the checkpoint tensor by tensor, so writing it needs little memory.
void writeModel(const fs::path& folder, const Shape& s)
{
    fs::create_directories(folder);
    const auto specs = tensorSpecs(s);
    nlohmann::ordered_json header;
    header["__metadata__"] = {{"format", "pt"}};
    std::size_t offset = 0;
    for (const auto& spec : specs) {
        std::size_t count = 1;
        for (auto d : spec.shape) count *= std::size_t(d);
        header[spec.name] = {{"dtype", "F16"}, {"shape", spec.shape},
                             {"data_offsets", {offset, offset + 2 * count}}};
        offset += 2 * count;
    }
    std::string text = header.dump();
    text.append((8 - text.size() % 8) % 8, ' ');
    std::ofstream out(folder / "model.safetensors", std::ios::binary);
    const std::uint64_t length = text.size();
    out.write(reinterpret_cast<const char*>(&length), 8);
    out << text;
    HalfNoise noise;
    std::vector<std::uint16_t> chunk;
    for (const auto& spec : specs) {
        std::size_t count = 1;
        for (auto d : spec.shape) count *= std::size_t(d);
        chunk.resize(count);
        for (auto& value : chunk)
            value = spec.scale > 0 ? noise.next(spec.scale) : spec.scale == 0 ? 0x3c00 : 0;
        out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(2 * count));
    }
    if (!out) throw std::runtime_error("cannot write " + folder.string());
    const nlohmann::json config = {
        {"model_type", "marian"}, {"d_model", s.width}, {"encoder_layers", s.layers},
        {"decoder_layers", s.layers}, {"encoder_attention_heads", s.heads},
        {"decoder_attention_heads", s.heads}, {"encoder_ffn_dim", s.ffn},
        {"decoder_ffn_dim", s.ffn}, {"vocab_size", s.vocab}, {"pad_token_id", s.vocab - 1},
        {"max_position_embeddings", 512}, {"scale_embedding", true},
        {"activation_function", "swish"}};
    std::ofstream(folder / "config.json") << config.dump(1);
}

void measure(const fs::path& folder, const Shape& shape, DataType type)
{
    std::ofstream("/proc/self/clear_refs") << "5"; // restart the peak count
    const auto loadStart = Clock::now();
    MarianNetwork network(folder.string(), type);
    const double loadMs = milliseconds(loadStart);
    const long residentKb = statusKilobytes("VmRSS:");

    std::vector<int> source;
    for (int i = 0; i < sourceTokens - 1; ++i) source.push_back(3 + (i * 7919) % (shape.vocab - 4));
    source.push_back(0);
    MarianGreedySearch::Options options;
    options.decoderStartTokenId = shape.vocab - 1;
    // No stop token: every sentence decodes the full 20 tokens.
    options.eosTokenId = -1;
    options.padTokenId = -1;
    options.maxNewTokens = generatedTokens;
    options.maxLength = 512;
    for (int i = 0; i < 2; ++i) MarianGreedySearch::generate(network, source, options); // warm-up
    std::vector<double> times;
    const double cpuStart = cpuMilliseconds();
    for (int i = 0; i < timedSentences; ++i) {
        const auto start = Clock::now();
        const auto ids = MarianGreedySearch::generate(network, source, options);
        times.push_back(milliseconds(start));
        if (ids.size() != std::size_t(generatedTokens)) throw std::logic_error("short generation");
    }
    const double cpuPerSentence = (cpuMilliseconds() - cpuStart) / timedSentences;
    std::sort(times.begin(), times.end());
    std::printf("%-22s %-9s load %6.0f ms  per sentence: median %6.1f ms, best %6.1f ms, "
                "CPU %6.1f ms  RSS %5ld MB  peak %5ld MB\n",
                shape.name, type == DataType::bfloat16 ? "bfloat16" : "float32", loadMs,
                times[times.size() / 2], times.front(), cpuPerSentence, residentKb / 1024,
                statusKilobytes("VmHWM:") / 1024);
    std::fflush(stdout);
}

} // namespace

int main()
{
    std::ifstream loadavg("/proc/loadavg");
    std::string load;
    std::getline(loadavg, load);
    std::printf("oneDNN ISA %s, %d threads, load average at start: %s\n",
                Dnnl::cpuIsaName().c_str(), Parallel::threadCount(), load.c_str());
    std::printf("source %d tokens, greedy %d tokens, %d timed sentences after 2 warm-up\n",
                sourceTokens, generatedTokens, timedSentences);
    const fs::path root = fs::temp_directory_path() / ("bench-marian-" + std::to_string(::getpid()));
    try {
        for (const Shape& shape : shapes) {
            const fs::path folder = root / shape.name;
            writeModel(folder, shape);
            if (Dnnl::hasFastBFloat16()) measure(folder, shape, DataType::bfloat16);
            measure(folder, shape, DataType::float32);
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
