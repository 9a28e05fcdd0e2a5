// Time to open a model folder whose weights are a torch checkpoint: the first load converts
// pytorch_model.bin into the prepared copy, later ones map that copy. Each time includes
// reading every tensor as float32, as a model load does.
//
//   bench-torch_checkpoint_load [FOLDER]
//
// FOLDER (default: the en-es fixture twin) holds pytorch_model.bin; it is copied to a temporary
// folder first, so its own prepared copy is left alone.
#include "inference/formats/ModelWeights.h"
#include "support/CpuClassLine.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double timedLoad(const std::string& folder)
{
    const auto start = Clock::now();
    const auto weights = ModelWeights::open(folder);
    double sum = 0;
    for (const std::string& name : weights->names())
        for (float value : weights->toFloat32(name))
            sum += double(value);
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::fprintf(stderr, "(checksum %g) ", sum);
    return elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    CpuClassLine::print();
    const std::string source = argc > 1 ? argv[1] : ORVANE_FIXTURES_DIR "/torch/en-es";
    const fs::path folder = fs::temp_directory_path() / ("torch-load-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    fs::copy_file(fs::path(source) / "pytorch_model.bin", folder / "pytorch_model.bin");
    std::printf("%s: %.1f MB\n", source.c_str(), double(fs::file_size(folder / "pytorch_model.bin")) / 1e6);
    std::printf("first load (converts): %.1f ms\n", timedLoad(folder.string()));
    for (int i = 0; i < 3; ++i)
        std::printf("cached load: %.1f ms\n", timedLoad(folder.string()));
    fs::remove_all(folder);
}
