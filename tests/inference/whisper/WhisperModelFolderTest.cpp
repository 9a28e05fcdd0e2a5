#include "inference/common/DataType.h"
#include "inference/common/ModelLoadError.h"
#include "inference/common/SafeTensors.h"
#include "inference/common/SafeTensorsWriter.h"
#include "inference/whisper/WhisperModel.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

const fs::path fixture = ORVANE_FIXTURES_DIR "/whisper-tiny-digits";

void editJson(const fs::path& path, const std::function<void(nlohmann::json&)>& edit)
{
    nlohmann::json root = nlohmann::json::parse(std::ifstream(path));
    edit(root);
    std::ofstream(path, std::ios::trunc) << root.dump();
}

// Rewrites model.safetensors without one tensor.
void dropTensor(const fs::path& folder, const std::string& name)
{
    SafeTensorsWriter writer;
    {
        SafeTensors file((folder / "model.safetensors").string());
        for (const auto& tensorName : file.names()) {
            if (tensorName == name)
                continue;
            const auto& tensor = file.tensor(tensorName);
            const auto* bytes = static_cast<const std::uint8_t*>(file.data(tensor));
            writer.add(tensorName, tensor.type, tensor.shape, {bytes, bytes + tensor.byteSize});
        }
    }
    writer.write((folder / "model.safetensors").string());
}

} // namespace

// Each broken folder fails with a message naming the file and what is wrong with it.
TEST(WhisperModelFolderTest, brokenFoldersAreClearErrors)
{
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> breakIt;
        std::vector<std::string> message;
    };
    const std::vector<Case> cases{
        {"missing folder", [](const fs::path& f) { fs::remove_all(f); }, {"model folder is missing"}},
        {"missing config", [](const fs::path& f) { fs::remove(f / "config.json"); },
         {"config.json", "missing or unreadable"}},
        {"malformed json",
         [](const fs::path& f) { std::ofstream(f / "generation_config.json", std::ios::trunc) << "{\"lang_to_id\": "; },
         {"generation_config.json", "malformed JSON"}},
        {"missing size", [](const fs::path& f) { editJson(f / "config.json", [](auto& j) { j.erase("d_model"); }); },
         {"config.json", "\"d_model\" is missing"}},
        {"missing tokenizer", [](const fs::path& f) { fs::remove(f / "tokenizer.json"); },
         {"tokenizer.json", "missing or unreadable"}},
        {"vocabulary too small",
         [](const fs::path& f) { editJson(f / "config.json", [](auto& j) { j["vocab_size"] = 450; }); },
         {"outside the vocabulary of 450"}},
        {"window does not fit the encoder",
         [](const fs::path& f) { editJson(f / "config.json", [](auto& j) { j["max_source_positions"] = 1000; }); },
         {"preprocessor_config.json", "1000 encoder positions"}},
        {"truncated weights",
         [](const fs::path& f) { fs::resize_file(f / "model.safetensors", fs::file_size(f / "model.safetensors") / 2); },
         {"model.safetensors", "truncated file"}},
        {"wrong shapes",
         [](const fs::path& f) { editJson(f / "config.json", [](auto& j) { j["d_model"] = 64; }); },
         {"model.safetensors", "\"model.encoder.conv1.weight\" has shape [128, 128, 3], expected [64, 128, 3]"}},
        {"missing tensor", [](const fs::path& f) { dropTensor(f, "model.decoder.layers.1.fc2.bias"); },
         {"model.safetensors", "\"model.decoder.layers.1.fc2.bias\" is missing"}},
    };
    const fs::path root = fs::temp_directory_path() / ("whisper-folders-" + std::to_string(::getpid()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = root / "model";
        fs::remove_all(root);
        fs::create_directories(root);
        fs::copy(fixture, folder, fs::copy_options::recursive);
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
        c.breakIt(folder);
        std::string message = "no error";
        try {
            WhisperModel model(folder.string(), WhisperModel::LoadOptions{DataType::float32});
        } catch (const ModelLoadError& error) {
            message = error.what();
        }
        for (const auto& part : c.message)
            EXPECT_THAT(message, HasSubstr(part));
    }
    fs::remove_all(root);
}
