/*
 * Loads copies of the whisper-tiny-digits fixture, each damaged in one way, and checks that
 * WhisperModel refuses them with a ModelLoadError whose message names the file and what is wrong.
 * copyOfFixture gives every case a fresh, writable copy under a per-process temporary root.
 * editJson and rewriteWeights then damage the copy, and a try block or loadFailure captures the
 * message. One test instead adds a proj_out.weight tensor and compares the logits of the tied and
 * untied models.
 */
#include "inference/common/DataType.h"
#include "inference/common/ModelLoadError.h"
#include "inference/formats/SafeTensors.h"
#include "inference/formats/SafeTensorsWriter.h"
#include "inference/whisper/LogMelSpectrogram.h"
#include "inference/whisper/WhisperDecoder.h"
#include "inference/whisper/WhisperEncoder.h"
#include "inference/whisper/WhisperModel.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <algorithm>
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
    // nlohmann::json keeps object keys in sorted order by default, so the rewritten file is
    // compact and may order its keys differently from the original.
    nlohmann::json root = nlohmann::json::parse(std::ifstream(path));
    edit(root);
    std::ofstream(path, std::ios::trunc) << root.dump();
}

// Rewrites model.safetensors without one tensor, or with one more.
void rewriteWeights(const fs::path& folder, const std::string& drop,
                    const std::function<void(const SafeTensors&, SafeTensorsWriter&)>& add = {})
{
    // The writer collects every tensor first; the inner block ends the reader's lifetime before
    // write replaces the same file path.
    SafeTensorsWriter writer;
    {
        SafeTensors file((folder / "model.safetensors").string());
        for (const auto& tensorName : file.names()) {
            // An empty drop name, as storedOutputProjectionIsUsed passes, keeps every tensor with
            // a non-empty name.
            if (tensorName == drop)
                continue;
            const auto& tensor = file.tensor(tensorName);
            const auto* bytes = static_cast<const std::uint8_t*>(file.data(tensor));
            // The bytes are copied into the writer because the reader's data is gone once the
            // block ends.
            writer.add(tensorName, tensor.type, tensor.shape, {bytes, bytes + tensor.byteSize});
        }
        if (add)
            add(file, writer);
    }
    writer.write((folder / "model.safetensors").string());
}

fs::path copyOfFixture(const fs::path& root)
{
    const fs::path folder = root / "model";
    // The root is cleared first, so nothing from an earlier case or run survives; the fixture is
    // then copied into the new "model" folder.
    fs::remove_all(root);
    fs::create_directories(root);
    fs::copy(fixture, folder, fs::copy_options::recursive);
    // Copied files keep the fixture's permission bits, so owner write is added to let editJson,
    // rewriteWeights and resize_file change them.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    return folder;
}

std::vector<float> promptLogits(WhisperModel& model)
{
    // The input is one second of a constant 0.01 signal. The four prompt ids start with 389 and
    // 390, which tokenizersMustCoverTheModel names as <|startoftranscript|> and <|en|>. The logits
    // cover all four positions.
    model.decoder().start(model.encoder().encode(model.frontEnd().compute(std::vector<float>(16000, 0.01f))));
    return model.decoder().step({389, 390, 491, 495});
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
        {"tokenizer flag of the wrong kind",
         [](const fs::path& f) { editJson(f / "tokenizer.json", [](auto& j) { j["added_tokens"][0]["special"] = "yes"; }); },
         {"tokenizer.json", "\"special\" flag that is not true or false"}},
        {"tokenizer type of the wrong kind",
         [](const fs::path& f) { editJson(f / "tokenizer.json", [](auto& j) { j["model"]["type"] = 3; }); },
         {"tokenizer.json", "model.type is not BPE"}},
        {"vocabulary too small",
         [](const fs::path& f) { editJson(f / "config.json", [](auto& j) { j["vocab_size"] = 450; }); },
         {"outside the vocabulary of 450"}},
        {"window does not fit the encoder",
         [](const fs::path& f) { editJson(f / "config.json", [](auto& j) { j["max_source_positions"] = 1000; }); },
         {"preprocessor_config.json", "1000 encoder positions"}},
        {"window length beyond any integer",
         [](const fs::path& f) {
             editJson(f / "preprocessor_config.json", [](auto& j) {
                 j.erase("n_samples");
                 j.erase("nb_max_frames");
                 j["chunk_length"] = 100000;
                 j["sampling_rate"] = 100000;
             });
         },
         {"preprocessor_config.json", "chunk_length 100000 s at 100000 Hz is too long"}},
        {"truncated weights",
         [](const fs::path& f) { fs::resize_file(f / "model.safetensors", fs::file_size(f / "model.safetensors") / 2); },
         {"model.safetensors", "truncated file"}},
        {"wrong shapes",
         [](const fs::path& f) { editJson(f / "config.json", [](auto& j) { j["d_model"] = 64; }); },
         {"model.safetensors", "\"model.encoder.conv1.weight\" has shape [128, 128, 3], expected [64, 128, 3]"}},
        {"missing tensor", [](const fs::path& f) { rewriteWeights(f, "model.decoder.layers.1.fc2.bias"); },
         {"model.safetensors", "\"model.decoder.layers.1.fc2.bias\" is missing"}},
    };
    // The process id in the folder name keeps test processes that run at the same time from
    // sharing a folder.
    const fs::path root = fs::temp_directory_path() / ("whisper-folders-" + std::to_string(::getpid()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a fresh copy, so the damage from one case never reaches the next.
        const fs::path folder = copyOfFixture(root);
        c.breakIt(folder);
        // If loading succeeds, the message stays "no error" and every expected part then fails to
        // match.
        std::string message = "no error";
        try {
            // Only ModelLoadError is caught here; any other exception escapes and fails the test.
            WhisperModel model(folder.string(), WhisperModel::LoadOptions{DataType::float32});
        } catch (const ModelLoadError& error) {
            message = error.what();
        }
        for (const auto& part : c.message)
            EXPECT_THAT(message, HasSubstr(part));
    }
    fs::remove_all(root);
}

// A stored proj_out.weight replaces the tied projection: twice the embedding doubles the logits.
TEST(WhisperModelFolderTest, storedOutputProjectionIsUsed)
{
    const fs::path root = fs::temp_directory_path() / ("whisper-projection-" + std::to_string(::getpid()));
    const fs::path folder = copyOfFixture(root);
    // The stored projection is the decoder embedding times two, with the same shape, so its logits
    // must be exactly twice the tied ones.
    rewriteWeights(folder, "", [](const SafeTensors& file, SafeTensorsWriter& writer) {
        auto doubled = file.toFloat32("model.decoder.embed_tokens.weight");
        for (float& value : doubled)
            value *= 2.0f;
        writer.addFloats("proj_out.weight", SafeTensors::StoredType::float32,
                         file.tensor("model.decoder.embed_tokens.weight").shape, doubled);
    });
    // The tied model loads the untouched fixture, and the untied one loads the edited copy.
    WhisperModel tied(fixture.string(), WhisperModel::LoadOptions{DataType::float32});
    WhisperModel untied(folder.string(), WhisperModel::LoadOptions{DataType::float32});
    const auto expected = promptLogits(tied);
    const auto actual = promptLogits(untied);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        ASSERT_NEAR(actual[i], 2.0f * expected[i], 1e-4f * std::abs(expected[i]) + 1e-5f) << i;

    // A projection of the wrong shape is refused like any other tensor.
    rewriteWeights(folder, "proj_out.weight", [](const SafeTensors&, SafeTensorsWriter& writer) {
        writer.addFloats("proj_out.weight", SafeTensors::StoredType::float32, {10, 128},
                         std::vector<float>(1280, 0.0f));
    });
    EXPECT_THAT([&] { WhisperModel(folder.string(), WhisperModel::LoadOptions{DataType::float32}); },
                testing::ThrowsMessage<ModelLoadError>(HasSubstr("\"proj_out.weight\" has shape [10, 128]")));
    fs::remove_all(root);
}

namespace {

// The load error of a folder, or what else was thrown (such as std::bad_alloc).
std::string loadFailure(const fs::path& folder)
{
    // The ModelLoadError handler comes first, so a load error is reported as such and only other
    // exceptions get the prefix.
    try {
        WhisperModel model(folder.string(), WhisperModel::LoadOptions{DataType::float32});
    } catch (const ModelLoadError& error) {
        return error.what();
    } catch (const std::exception& error) {
        return std::string("not a ModelLoadError: ") + error.what();
    }
    return "no error";
}

void setConfig(const fs::path& folder, const nlohmann::json& changes)
{
    // update merges the given top-level keys into config.json, replacing existing values and
    // leaving other keys as they were.
    editJson(folder / "config.json", [&](auto& j) { j.update(changes); });
}

} // namespace

// Every size of config.json is checked against the weights before anything is sized from it:
// a size the weights do not have is an error naming its key, never a huge allocation first.
TEST(WhisperModelFolderTest, configSizesAreCheckedAgainstTheWeightsFirst)
{
    struct Case {
        std::string key;
        std::function<void(const fs::path&)> edit;
    };
    // The bin count is changed in both config.json and preprocessor_config.json, so the two files
    // agree and only the weights can refuse it.
    const auto melBins = [](int bins) {
        return [bins](const fs::path& f) {
            setConfig(f, {{"num_mel_bins", bins}});
            editJson(f / "preprocessor_config.json", [&](auto& j) { j["feature_size"] = bins; });
        };
    };
    // Huge values would mean enormous allocations if anything were sized from them before the
    // check; small ones simply differ from the weights.
    const std::vector<Case> cases{
        {"num_mel_bins", melBins(100'000'000)}, // 80 GB of filters, unchecked
        {"num_mel_bins", melBins(200)},
        {"max_target_positions", [](const fs::path& f) { setConfig(f, {{"max_target_positions", 100'000'000}}); }},
        {"max_source_positions",
         [](const fs::path& f) {
             // The preprocessor window is enlarged along with the positions, so the error must
             // come from the weights check on config.json and not from the window check.
             setConfig(f, {{"max_source_positions", 3000}});
             editJson(f / "preprocessor_config.json", [](auto& j) {
                 j["n_samples"] = 960000;
                 j["nb_max_frames"] = 6000;
             });
         }},
        {"vocab_size", [](const fs::path& f) { setConfig(f, {{"vocab_size", 100'000'000}}); }},
        {"encoder_ffn_dim", [](const fs::path& f) { setConfig(f, {{"encoder_ffn_dim", 1024}}); }},
        {"decoder_ffn_dim", [](const fs::path& f) { setConfig(f, {{"decoder_ffn_dim", 100'000'000}}); }},
        {"decoder_layers", [](const fs::path& f) { setConfig(f, {{"decoder_layers", 100'000'000}}); }},
        {"encoder_layers", [](const fs::path& f) { setConfig(f, {{"encoder_layers", 1}}); }},
    };
    const fs::path root = fs::temp_directory_path() / ("whisper-sizes-" + std::to_string(::getpid()));
    for (const auto& c : cases) {
        const fs::path folder = copyOfFixture(root);
        c.edit(folder);
        const std::string message = loadFailure(folder);
        EXPECT_THAT(message, HasSubstr("config.json")) << c.key;
        EXPECT_THAT(message, HasSubstr("\"" + c.key + "\"")) << message;
        // A std::bad_alloc or other exception shows up in the message with this prefix and fails
        // the case.
        EXPECT_THAT(message, testing::Not(HasSubstr("not a ModelLoadError"))) << c.key;
    }
    fs::remove_all(root);
}

// A tokenizer that lacks tokens of the model is refused, naming what is missing, instead of
// turning every transcription into nothing.
TEST(WhisperModelFolderTest, tokenizersMustCoverTheModel)
{
    // Vocabulary entries whose id is listed are removed; erase returns the next iterator, so the
    // loop advances only when nothing was erased.
    const auto eraseVocab = [](std::vector<int> ids) {
        return [ids](const fs::path& f) {
            editJson(f / "tokenizer.json", [&](auto& j) {
                auto& vocab = j["model"]["vocab"];
                for (auto it = vocab.begin(); it != vocab.end();)
                    it = std::count(ids.begin(), ids.end(), it.value().template get<int>()) ? vocab.erase(it)
                                                                                             : std::next(it);
            });
        };
    };
    const auto eraseAdded = [](std::string content) {
        return [content](const fs::path& f) {
            editJson(f / "tokenizer.json", [&](auto& j) {
                auto& added = j["added_tokens"];
                for (auto it = added.begin(); it != added.end();)
                    it = (*it)["content"] == content ? added.erase(it) : std::next(it);
            });
        };
    };
    // Missing ids are counted out of 1997 and listed up to ten, then "..."; removing the <|30.00|>
    // added token leaves id 1996 without a token.
    const std::vector<std::pair<std::function<void(const fs::path&)>, std::vector<std::string>>> cases{
        {eraseVocab({5, 6, 7}), {"no token for 3 of the 1997 ids", "\"vocab_size\" (5, 6, 7)"}},
        {eraseVocab({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), {"no token for 12 of the 1997 ids", "(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, ...)"}},
        {eraseAdded("<|startoftranscript|>"), {"lacks special tokens", "<|startoftranscript|> as token 389"}},
        {eraseAdded("<|en|>"), {"lacks special tokens", "<|en|> as token 390"}},
        {eraseAdded("<|30.00|>"), {"no token for 1 of the 1997 ids", "(1996)"}},
    };
    const fs::path root = fs::temp_directory_path() / ("whisper-tokenizers-" + std::to_string(::getpid()));
    for (const auto& [edit, parts] : cases) {
        const fs::path folder = copyOfFixture(root);
        edit(folder);
        const std::string message = loadFailure(folder);
        EXPECT_THAT(message, HasSubstr("tokenizer.json"));
        for (const auto& part : parts)
            EXPECT_THAT(message, HasSubstr(part));
    }
    fs::remove_all(root);
}
