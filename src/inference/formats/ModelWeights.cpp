/*
 * Finds a model folder's weights as a mapped safetensors file, converting a torch checkpoint when
 * that is all the folder holds. The converted copy carries a stamp of the checkpoint's size and
 * modification time in its metadata. A copy whose stamp matches is reused; otherwise the
 * checkpoint is read, written to a temporary file, renamed into place, and opened again to confirm
 * it.
 */
#include "inference/formats/ModelWeights.h"

#include "inference/common/ModelLoadError.h"
#include "inference/formats/SafeTensorsWriter.h"
#include "inference/formats/TorchCheckpoint.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Metadata key under which the converted copy records its checkpoint's stamp.
const char* const sourceKey = "orvane_source";

// The checkpoint's size and modification time, which change whenever it is replaced.
std::string sourceStamp(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        throw ModelLoadError(path + ": cannot read its size and time");
    // The stamp has the form "size seconds.nanoseconds"; it is only compared for equality, so the
    // unpadded nanoseconds need not sort.
    return std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) + "."
           + std::to_string(status.st_mtim.tv_nsec);
}

void writeCopy(const TorchCheckpoint& checkpoint, const std::string& stamp, const std::string& path)
{
    SafeTensorsWriter writer;
    for (const TorchCheckpoint::Tensor& tensor : checkpoint.tensors())
        writer.addLater(tensor.name, tensor.type, tensor.shape, TorchCheckpoint::byteSize(tensor),
                        [&tensor] { return TorchCheckpoint::bytes(tensor); });
    writer.setMetadata(sourceKey, stamp);
    // Written aside and renamed, so no reader ever maps half a file.
    const std::string partial = path + ".partial-" + std::to_string(::getpid());
    try {
        writer.write(partial);
        fs::rename(partial, path);
    } catch (...) {
        std::error_code ignored;
        // A failed removal is ignored so the original exception is the one rethrown.
        fs::remove(partial, ignored);
        throw;
    }
}

// Returns null for a copy that is missing, that the safetensors parser rejects, or whose stamp
// differs or is absent; other exceptions pass through.
std::unique_ptr<SafeTensors> openCopy(const std::string& path, const std::string& stamp)
{
    try {
        auto copy = std::make_unique<SafeTensors>(path);
        const auto found = copy->metadata().find(sourceKey);
        if (found != copy->metadata().end() && found->second == stamp)
            return copy;
    } catch (const ModelLoadError&) {
        // Missing or damaged: written again.
    }
    return nullptr;
}

} // namespace

std::string ModelWeights::compiledPath(const std::string& folder)
{
    return folder + "/Compiled/model.safetensors";
}

std::unique_ptr<SafeTensors> ModelWeights::open(const std::string& folder)
{
    const std::string safeTensors = folder + "/model.safetensors";
    const std::string checkpointPath = folder + "/pytorch_model.bin";
    std::error_code error;
    // When neither file exists, the safetensors constructor below throws a ModelLoadError naming
    // the missing model.safetensors.
    if (fs::exists(safeTensors, error) || !fs::exists(checkpointPath, error))
        return std::make_unique<SafeTensors>(safeTensors);

    const std::string stamp = sourceStamp(checkpointPath);
    const std::string path = compiledPath(folder);
    if (auto copy = openCopy(path, stamp))
        return copy;
    // The checkpoint is parsed only after the cached copy fails to match.
    const TorchCheckpoint checkpoint(checkpointPath);
    try {
        fs::create_directories(fs::path(path).parent_path());
        writeCopy(checkpoint, stamp, path);
    } catch (const std::exception& failure) {
        throw ModelLoadError(checkpointPath + ": cannot write its prepared copy: " + failure.what());
    }
    // Opening again confirms that the file on disk parses and carries the new stamp.
    if (auto copy = openCopy(path, stamp))
        return copy;
    throw ModelLoadError(path + ": the prepared copy cannot be read back");
}
