/*
 * Checks MarianNetwork and MarianGreedySearch against reference outputs in the translation
 * fixtures. These are the token ids for each direction and the first-step logits from
 * reference.json, with greedy options read from each direction folder. ModelCopy copies a
 * direction's config.json and model.safetensors into a numbered temporary folder. A test can then
 * overwrite the config or rewrite the weights without touching the fixtures, and the folder is
 * removed on destruction. Loading tests require ModelLoadError messages naming the offending file,
 * tensor or config key. The search test traces maxNewTokens, maxLength, forced first tokens, pad
 * ids and out-of-range ids through generate.
 */
#include "support/GreedyOptions.h"
#include "inference/common/Dnnl.h"
#include "inference/common/ModelLoadError.h"
#include "inference/formats/SafeTensors.h"
#include "inference/formats/SafeTensorsWriter.h"
#include "inference/marian/MarianGreedySearch.h"
#include "inference/marian/MarianNetwork.h"
#include "inference/marian/MarianPositions.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string fixtures = ORVANE_FIXTURES_DIR "/translation";

// The file is parsed again on each call, so a caller looping over its entries keeps the result in
// a named variable.
json reference()
{
    std::ifstream in(fixtures + "/reference.json");
    return json::parse(in);
}

// The greedy settings of a direction folder, from its marian-config.json.
MarianGreedySearch::Options optionsFor(const std::string& direction)
{
    return greedyOptionsOf(fixtures + "/" + direction);
}

// A copy of a direction folder in a fresh temporary folder, for variants of its files.
class ModelCopy {
public:
    // counter_ makes each folder unique within the process, so several copies of one direction can
    // exist at once. remove_all clears leftovers with the same name.
    explicit ModelCopy(const std::string& direction)
        : folder_(fs::temp_directory_path() / ("marian-model-" + std::to_string(::getpid()) + "-"
                                               + direction + "-" + std::to_string(counter_++)))
    {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        for (const char* name : {"config.json", "model.safetensors"})
            fs::copy_file(fixtures + "/" + direction + "/" + name, folder_ / name);
    }
    ~ModelCopy() { fs::remove_all(folder_); }

    std::string path() const { return folder_.string(); }
    void write(const std::string& name, const std::string& content) const
    {
        std::ofstream(folder_ / name, std::ios::binary | std::ios::trunc) << content;
    }
    // Rewrites model.safetensors through edit(name, shape, values) -> keep?
    template <typename Edit>
    void rewriteWeights(Edit edit, const std::vector<std::pair<std::string, std::string>>& copies = {})
    {
        const std::string file = (folder_ / "model.safetensors").string();
        SafeTensorsWriter writer;
        {
            // The reader is scoped so that it is destroyed before write overwrites the very file
            // it read.
            const SafeTensors source(file);
            for (const std::string& name : source.names()) {
                std::vector<float> values = source.toFloat32(name);
                std::vector<std::int64_t> shape = source.tensor(name).shape;
                // edit may change values in place; returning false drops the tensor. Every kept
                // tensor is written back as float32, whatever its stored type.
                if (edit(name, values))
                    writer.addFloats(name, SafeTensors::StoredType::float32, shape, values);
            }
            // Each pair stores the "from" tensor again under the "to" name.
            for (const auto& [from, to] : copies)
                writer.addFloats(to, SafeTensors::StoredType::float32, source.tensor(from).shape,
                                 source.toFloat32(from));
        }
        writer.write(file);
    }

private:
    static inline int counter_ = 0;
    fs::path folder_;
};

std::vector<int> generate(MarianNetwork& model, const json& ids, const std::string& direction)
{
    return MarianGreedySearch::generate(model, ids.get<std::vector<int>>(), optionsFor(direction));
}

} // namespace

namespace {

// Loads each direction listed in reference.json at the given type and compares the greedy output
// of every case with its recorded ids.
void expectReferenceIdsFromEveryDirection(DataType type)
{
    const json ref = reference();
    for (const auto& [direction, entry] : ref["directions"].items()) {
        MarianNetwork model(fixtures + "/" + direction, type);
        for (const json& example : entry["cases"]) {
            EXPECT_EQ(generate(model, example["source_ids"], direction),
                      example["generated_ids"].get<std::vector<int>>())
                << direction << " " << example["input"];
        }
    }
}

} // namespace

TEST(MarianNetwork, EveryDirectionReproducesItsReferenceIdsInBFloat16)
{
    if (!Dnnl::hasFastBFloat16()) GTEST_SKIP() << "no bfloat16 products on this processor";
    expectReferenceIdsFromEveryDirection(DataType::bfloat16);
}

TEST(MarianNetwork, EveryDirectionReproducesItsReferenceIds)
{
    const json ref = reference();
    expectReferenceIdsFromEveryDirection(DataType::float32);
    // The truncation entry is a further en-es case, checked in float32 only.
    const json& truncation = ref["truncation"];
    MarianNetwork model(fixtures + "/en-es", DataType::float32);
    EXPECT_EQ(generate(model, truncation["source_ids"], "en-es"),
              truncation["generated_ids"].get<std::vector<int>>());
}

TEST(MarianNetwork, FirstStepLogitsMatchTheReference)
{
    // Named, so the document outlives the loop over its entries.
    const json references = reference();
    for (const json& expected : references["first_step_logits"]) {
        const std::string direction = expected["direction"];
        MarianNetwork model(fixtures + "/" + direction, DataType::float32);
        // Only the first 8 logits of the first step are compared, each within the tolerance
        // recorded for its direction.
        model.start(expected["source_ids"].get<std::vector<int>>(), 64);
        const std::vector<float> logits = model.step(expected["decoder_input_ids"][0]);
        const std::vector<float> first = expected["first_8_logits"];
        for (std::size_t i = 0; i < first.size(); ++i)
            EXPECT_NEAR(logits[i], first[i], expected["abs_tolerance"].get<double>())
                << direction << " logit " << i;
    }
}

TEST(MarianNetwork, DerivedAndTiedTensorsMayBeAbsentOrStoredSeparately)
{
    // The ids of case 3 must be reproduced unchanged after the weights are rearranged.
    const json example = reference()["directions"]["en-es"]["cases"][3];
    const auto expected = example["generated_ids"].get<std::vector<int>>();

    // Recent tools drop the sinusoid tables; others store lm_head and both token tables.
    ModelCopy copy("en-es");
    // Keeps every tensor except the position tables, and stores model.shared.weight again under
    // the three names that may hold it separately.
    copy.rewriteWeights([](const std::string& name, std::vector<float>&) {
        return name.find("embed_positions") == std::string::npos;
    }, {{"model.shared.weight", "lm_head.weight"},
        {"model.shared.weight", "model.encoder.embed_tokens.weight"},
        {"model.shared.weight", "model.decoder.embed_tokens.weight"}});
    MarianNetwork model(copy.path(), DataType::float32);
    EXPECT_EQ(generate(model, example["source_ids"], "en-es"), expected);

    // A stored position table that is not the model's sinusoids is refused.
    ModelCopy wrong("en-es");
    wrong.rewriteWeights([](const std::string& name, std::vector<float>& values) {
        // A single entry changed by 0.01 must already be refused, with the tensor named.
        if (name == "model.decoder.embed_positions.weight") values[5 * 32 + 3] += 0.01f;
        return true;
    });
    try {
        MarianNetwork broken(wrong.path(), DataType::float32);
        FAIL() << "a wrong position table was accepted";
    } catch (const ModelLoadError& error) {
        EXPECT_NE(std::string(error.what()).find("model.decoder.embed_positions.weight"),
                  std::string::npos) << error.what();
    }
}

TEST(MarianNetwork, ComputedPositionsFollowEachFamily)
{
    // Three rows of width 4: row r starts at index 4r, so row 2 spans indices 8 to 11, with sines
    // in the first half and cosines in the second.
    const std::vector<float> marian = MarianPositions::marian(3, 4);
    // Row 2: sin(2), sin(2 / 100), cos(2), cos(2 / 100).
    EXPECT_FLOAT_EQ(marian[8], std::sin(2.0f));
    EXPECT_FLOAT_EQ(marian[9], std::sin(0.02f));
    EXPECT_FLOAT_EQ(marian[10], std::cos(2.0f));
    EXPECT_FLOAT_EQ(marian[11], std::cos(0.02f));
    // Four rows of width 4, with padding row 1 all zeros; row 3 spans indices 12 to 15.
    const std::vector<float> fairseq = MarianPositions::fairseq(4, 4, 1);
    // The padding row is zero; frequencies 1 and 1/10000 for half = 2.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(fairseq[4 + c], 0.0f);
    EXPECT_FLOAT_EQ(fairseq[12], std::sin(3.0f));
    EXPECT_NEAR(fairseq[13], std::sin(3e-4f), 1e-7);
    EXPECT_FLOAT_EQ(fairseq[14], std::cos(3.0f));
}

TEST(MarianNetwork, BrokenFoldersFailWithAMessageNamingTheFile)
{
    // Each config pairs invalid content with the fragment its error must contain.
    const std::pair<std::string, std::string> configs[] = {
        {"{not json", "malformed JSON"},
        {"[1, 2]", "not an object"},
        {R"({"model_type": "t5"})", "model_type"},
    };
    for (const auto& [content, problem] : configs) {
        ModelCopy copy("en-es");
        copy.write("config.json", content);
        try {
            // Opened with the default data type, since loading fails before it matters.
            MarianNetwork model(copy.path());
            FAIL() << content;
        } catch (const ModelLoadError& error) {
            EXPECT_NE(std::string(error.what()).find("config.json"), std::string::npos);
            EXPECT_NE(std::string(error.what()).find(problem), std::string::npos) << error.what();
        }
    }
    ModelCopy truncated("en-es");
    // The length field claims 64 header bytes, but only 5 follow.
    truncated.write("model.safetensors", "\x40\x00\x00\x00\x00\x00\x00\x00{\"a\":");
    EXPECT_THROW(MarianNetwork model(truncated.path()), ModelLoadError);

    ModelCopy missing("en-es");
    // Drops one tensor, which the error must then name.
    missing.rewriteWeights([](const std::string& name, std::vector<float>&) {
        return name != "model.decoder.layers.1.fc2.weight";
    });
    try {
        MarianNetwork model(missing.path());
        FAIL();
    } catch (const ModelLoadError& error) {
        EXPECT_NE(std::string(error.what()).find("model.decoder.layers.1.fc2.weight"),
                  std::string::npos) << error.what();
    }
}

// Every size of config.json is checked against the weights before anything is sized from it:
// a size the weights do not have is an error naming its key, never a huge allocation first
// (M2M100 positions run up to the padding id).
TEST(MarianNetwork, ConfigSizesAreCheckedAgainstTheWeightsFirst)
{
    struct Case {
        std::string direction;
        json changes;
        std::string key;
    };
    // Some cases use values in the hundreds of millions or more, which would allocate a great deal
    // if used before the check. The first case raises vocab_size along with pad_token_id, so the
    // pad id stays inside the vocabulary and vocab_size is the key that fails.
    const std::vector<Case> cases{
        {"en-ko", {{"pad_token_id", 200'000'000}, {"vocab_size", 200'000'001}}, "vocab_size"},
        {"en-es", {{"vocab_size", 500}}, "vocab_size"},
        {"en-es", {{"d_model", 64}}, "d_model"},
        {"en-ko", {{"encoder_ffn_dim", 1'000'000'000}}, "encoder_ffn_dim"},
        {"en-es", {{"decoder_ffn_dim", 256}}, "decoder_ffn_dim"},
        {"en-ko", {{"encoder_layers", 1'000'000'000}}, "encoder_layers"},
        {"en-es", {{"decoder_layers", 1}}, "decoder_layers"},
    };
    for (const Case& c : cases) {
        ModelCopy copy(c.direction);
        json config = json::parse(std::ifstream(fixtures + "/" + c.direction + "/config.json"));
        config.update(c.changes);
        copy.write("config.json", config.dump());
        std::string message = "no error";
        try {
            MarianNetwork model(copy.path(), DataType::float32);
        } catch (const ModelLoadError& error) {
            message = error.what();
        } catch (const std::exception& error) {
            message = std::string("not a ModelLoadError: ") + error.what();
        }
        EXPECT_NE(message.find("config.json gives \"" + c.key + "\""), std::string::npos)
            << c.changes.dump() << ": " << message;
    }
}

TEST(MarianGreedySearch, BoundsForcingAndStopTokens)
{
    MarianNetwork model(fixtures + "/en-es", DataType::float32);
    const std::vector<int> source{19, 11, 4, 12, 9, 3, 8, 7, 2, 0}; // eight digits and a stop
    MarianGreedySearch::Options options = optionsFor("en-es");
    const std::vector<int> full = MarianGreedySearch::generate(model, source, options);
    // The full run gives nine ids, so the limits below cut it short.
    ASSERT_EQ(full.size(), 9u);

    // Greedy decoding is deterministic, so a cap of 3 must give exactly the first 3 ids of the
    // full run.
    options.maxNewTokens = 3;
    EXPECT_EQ(MarianGreedySearch::generate(model, source, options),
              std::vector<int>(full.begin(), full.begin() + 3));
    options.maxNewTokens = 0;
    EXPECT_TRUE(MarianGreedySearch::generate(model, source, options).empty());

    // maxLength counts the start token: 4 leaves room for 3 outputs.
    options = optionsFor("en-es");
    options.maxLength = 4;
    EXPECT_EQ(MarianGreedySearch::generate(model, source, options),
              std::vector<int>(full.begin(), full.begin() + 3));

    // A forced first token replaces the arg-max even when that is the end; decoding goes on.
    options = optionsFor("en-es");
    options.forcedFirstTokenId = 66;
    std::vector<std::pair<int, int>> steps;
    // The callback receives the step index and token once for each output token.
    const auto forced = MarianGreedySearch::generate(model, source, options,
                                                     [&](int k, int token) { steps.push_back({k, token}); });
    ASSERT_FALSE(forced.empty());
    EXPECT_EQ(forced[0], 66);
    EXPECT_EQ(steps.size(), forced.size());
    EXPECT_EQ(steps[1], std::make_pair(1, forced[1]));

    // The first arg-max being the pad id ends with nothing.
    options = optionsFor("en-es");
    // Setting the pad id to the first token the model picks stops decoding before anything is
    // emitted.
    options.padTokenId = full[0];
    EXPECT_TRUE(MarianGreedySearch::generate(model, source, options).empty());

    // Ids outside the vocabulary are refused, not read out of bounds.
    EXPECT_THROW(MarianGreedySearch::generate(model, {5, 500, 0}, optionsFor("en-es")),
                 std::out_of_range);
    options = optionsFor("en-es");
    options.forcedFirstTokenId = 5000;
    EXPECT_THROW(MarianGreedySearch::generate(model, source, options), std::out_of_range);

    // Ties go to the first index, so the two 3.0 values give 1, and an empty vector gives 0.
    EXPECT_EQ(MarianGreedySearch::argMax({1.0f, 3.0f, 3.0f, -1.0f}), 1);
    EXPECT_EQ(MarianGreedySearch::argMax({}), 0);
}
