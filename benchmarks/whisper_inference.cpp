// Speed and memory of Whisper inference at the exact shape of large-v3 turbo, with random
// float16 weights written to a temporary checkpoint and loaded through the normal path.
// Prints, for bfloat16 and float32: load time, encoder seconds per 30 s window, the same
// encoder's matrix products alone, decoder milliseconds per token at a 100-token context,
// and peak resident memory; then the decoder with int8 weights (WhisperModel::LoadOptions::
// int8Decoder) beside the preferred type, whose encoder it shares, with float and with int8
// inputs (int8Inputs), each against the decoder's floor: the bytes a token must read over the
// memory read rate measured in the same run. Last, the encoder with its products in integers
// (int8Encoder), beside float32's.
// Encoder figures are the fastest of three interleaved runs, the decoder figure the median of
// 24 tokens, since other work may share the cores.
#include "inference/common/CpuClass.h"
#include "inference/common/Dnnl.h"
#include "inference/common/Int8Rows.h"
#include "inference/common/Linear.h"
#include "inference/common/Parallel.h"
#include "inference/whisper/LogMelSpectrogram.h"
#include "inference/whisper/WhisperDecoder.h"
#include "inference/whisper/WhisperEncoder.h"
#include "inference/whisper/WhisperModel.h"
#include "support/CpuClassLine.h"
#include "support/MemoryBandwidth.h"
#include "support/ProcessMemory.h"
#include "support/TurboShapeModel.h"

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

using namespace TurboShapeModel;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Median milliseconds per token.
double measure(const fs::path& folder, const WhisperModel::LoadOptions& options, const char* name)
{
    ProcessMemory::resetPeak();
    auto started = Clock::now();
    auto model = std::make_unique<WhisperModel>(folder.string(), options);
    const double load = seconds(started);

    // A second of tone, padded to a window as in use.
    std::vector<float> audio(16000);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = 0.1f * std::sin(float(i) * 0.05f);
    const auto features = model->frontEnd().compute(audio);
    std::vector<float> encoded = model->encoder().encode(features); // warm-up: kernels compiled
    if (!options.int8Decoder) model->encoder().runProductsOnly(model->config().windowFrames);
    // Other work shares the cores: interleave the two and keep each one's fastest run.
    double encoder = 1e9, products = 1e9;
    for (int run = 0; run < (options.int8Decoder ? 0 : 3); ++run) {
        started = Clock::now();
        encoded = model->encoder().encode(features);
        encoder = std::min(encoder, seconds(started));
        started = Clock::now();
        model->encoder().runProductsOnly(model->config().windowFrames);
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
    char encoderPart[160] = "encoder as above";
    if (!options.int8Decoder)
        std::snprintf(encoderPart, sizeof encoderPart,
                      "encoder %.3f s/window | products only %.3f s | encoder/products %.2f", encoder,
                      products, encoder / products);
    std::printf("%-9s load %.2f s | %s | cross-attention setup %.1f ms | decoder %.2f ms/token median, "
                "%.2f fastest (context 100-124) | peak RSS %.2f GB\n",
                name, load, encoderPart, crossSetup * 1e3, perToken * 1e3, fastestToken * 1e3,
                double(ProcessMemory::statusKilobytes("VmHWM:")) / (1024.0 * 1024.0));
    std::fflush(stdout);
    return perToken * 1e3;
}

// What a token must read at the least: the int8 weights of the per-token layers (attention
// q/k/v/out and cross-attention q/out, fc1, fc2) and of the output projection, with their
// scales, at the rate this machine reads memory now. The cross-attention keys and values over
// the encoder's positions are read too; they are named beside the floor, not in it.
void printDecoderFloor(double int8MsPerToken, DataType cacheType)
{
    const double perLayer = 6.0 * width * width + 2.0 * ffn * width + 6.0 * width * 4 + (ffn + width) * 4.0;
    const double bytes = layersDecoder * perLayer + double(vocab) * width + vocab * 4.0;
    const double crossBytes = 2.0 * layersDecoder * sourcePositions * width * (cacheType == DataType::bfloat16 ? 2 : 4);
    const double rate = MemoryBandwidth::measureBytesPerSecond();
    const double floorMs = bytes / rate * 1e3;
    std::printf("decoder floor: %.1f MB per token at %.1f GB/s = %.2f ms; int8 decoder %.2f ms/token = %.2f x floor "
                "(cross-attention keys and values add %.1f MB = %.2f ms)\n",
                bytes / 1e6, rate / 1e9, floorMs, int8MsPerToken, int8MsPerToken / floorMs, crossBytes / 1e6,
                crossBytes / rate * 1e3);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    CpuClassLine::print();
    const fs::path folder = fs::temp_directory_path() / ("whisper-turbo-shape-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::printf("oneDNN %d.%d.%d, %d threads, bfloat16 native: %s\n",
                dnnl_version()->major, dnnl_version()->minor, dnnl_version()->patch, Parallel::threadCount(), Dnnl::hasFastBFloat16() ? "yes" : "no");
    // oneDNN has no bfloat16 products at all on processors without AVX-512.
    std::vector<DataType> types{DataType::float32};
    if (Dnnl::hasFastBFloat16()) types.insert(types.begin(), DataType::bfloat16);
    for (DataType type : types) {
        const std::vector<float> weights(std::size_t(ffn) * width, 0.01f);
        Linear probe(weights, {}, ffn, width, {type, sourcePositions, Linear::Layout::packed});
        std::printf("  %s products: %s (1500 rows), %s (1 row)\n",
                    type == DataType::bfloat16 ? "bfloat16" : "float32",
                    probe.implementation(sourcePositions).c_str(), probe.implementation(1).c_str());
    }
    std::printf("  int8 decoder products: %s; with int8 inputs: %s\n",
                Int8Rows::kernel(Int8Rows::Products::floatInputs, CpuClass::current()).c_str(),
                Int8Rows::kernel(Int8Rows::Products::int8Inputs, CpuClass::current()).c_str());
    auto started = Clock::now();
    TurboShapeModel::write(folder);
    std::printf("checkpoint: %.2f GB float16, written in %.1f s\n",
                double(fs::file_size(folder / "model.safetensors")) / 1e9, seconds(started));
    std::fflush(stdout);
    const bool bfloat16Only = argc > 1 && std::string(argv[1]) == "--bfloat16-only";
    try {
        if (Dnnl::hasFastBFloat16()) measure(folder, {DataType::bfloat16, false}, "bfloat16");
        if (!bfloat16Only || !Dnnl::hasFastBFloat16()) measure(folder, {DataType::float32, false}, "float32");
        // Its encoder is the preferred type's, measured above.
        const double int8Ms = measure(folder, {Dnnl::preferredComputeType(), true, false}, "int8 dec");
        printDecoderFloor(int8Ms, Dnnl::preferredComputeType());
        const double integerMs = measure(folder, {Dnnl::preferredComputeType(), true, true}, "int8 x int8");
        printDecoderFloor(integerMs, Dnnl::preferredComputeType());
        // The encoder's products in integers, beside float32's above.
        measure(folder, {DataType::float32, false, false, true}, "int8 enc");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        fs::remove_all(folder);
        return 1;
    }
    fs::remove_all(folder);
    return 0;
}
