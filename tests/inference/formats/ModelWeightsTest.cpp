#include "support/GreedyOptions.h"
#include "inference/common/ModelLoadError.h"
#include "inference/formats/ModelWeights.h"
#include "inference/marian/MarianGreedySearch.h"
#include "inference/marian/MarianNetwork.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string fixtures = ORVANE_FIXTURES_DIR;

class ModelWeightsTest : public testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path()
               / ("model-weights-" + std::to_string(::getpid()) + "-"
                  + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // A copy of a fixture folder, since loading writes the prepared copy into it.
    std::string copy(const std::string& fixture)
    {
        const fs::path target = root / fs::path(fixture).filename();
        fs::copy(fixtures + "/" + fixture, target, fs::copy_options::recursive);
        return target.string();
    }

    fs::path root;
};

std::vector<float> firstLogits(MarianNetwork& network, const std::vector<int>& source,
                               const MarianGreedySearch::Options& options)
{
    // The greedy search's capacity: a new one would build the products again, slowly.
    network.start(source, std::min<std::int64_t>(options.maxLength, options.maxNewTokens + 1));
    return network.step(options.decoderStartTokenId);
}

} // namespace

TEST_F(ModelWeightsTest, TorchTwinsTranslateLikeTheirSafetensorsTwins)
{
    std::ifstream in(fixtures + "/translation/reference.json");
    const json reference = json::parse(in);
    for (const std::string direction : {"en-es", "en-ko"}) {
        const std::string original = fixtures + "/translation/" + direction;
        const auto options = greedyOptionsOf(original);
        const json& cases = reference["directions"][direction]["cases"];
        // Greedy ids and first-step logits of a few reference inputs, one network at a time.
        const auto run = [&](const std::string& folder) {
            MarianNetwork network(folder, DataType::float32);
            std::vector<std::pair<std::vector<int>, std::vector<float>>> results;
            for (std::size_t c = 0; c < 3; ++c) {
                const auto source = cases.at(c)["source_ids"].get<std::vector<int>>();
                results.emplace_back(MarianGreedySearch::generate(network, source, options),
                                     firstLogits(network, source, options));
            }
            return results;
        };
        const auto expected = run(original);
        const auto twin = run(copy("torch/" + direction));
        const auto half = run(copy("torch/" + direction + "-float16"));
        for (std::size_t c = 0; c < expected.size(); ++c) {
            SCOPED_TRACE(direction + " case " + std::to_string(c));
            EXPECT_EQ(expected[c].first, cases.at(c)["generated_ids"].get<std::vector<int>>());
            EXPECT_EQ(twin[c].first, expected[c].first);
            EXPECT_EQ(half[c].first, expected[c].first);
            // float32 twins are the same numbers; float16 ones are rounded weights, which move
            // these models' first logits by at most about 0.01.
            EXPECT_EQ(twin[c].second, expected[c].second);
            ASSERT_EQ(half[c].second.size(), expected[c].second.size());
            float worst = 0;
            for (std::size_t i = 0; i < expected[c].second.size(); ++i)
                worst = std::max(worst, std::fabs(half[c].second[i] - expected[c].second[i]));
            EXPECT_LT(worst, 0.03f);
        }
    }
}

TEST_F(ModelWeightsTest, ViewsTiedWeightsAndHalfTypesReadByValue)
{
    // The same state dict in torch's zip format and in its older one.
    for (const std::string fixture : {"torch/views", "torch/views-legacy"}) {
        SCOPED_TRACE(fixture);
        const auto weights = ModelWeights::open(copy(fixture));
        std::vector<float> embedding(12);
        for (int i = 0; i < 12; ++i)
            embedding[std::size_t(i)] = float(i);
        EXPECT_EQ(weights->toFloat32("0.weight"), embedding);
        EXPECT_EQ(weights->toFloat32("1.weight"), embedding);
        EXPECT_EQ(weights->tensor("1.weight").shape, (std::vector<std::int64_t>{4, 3}));
        EXPECT_EQ(weights->toFloat32("1.bias"), (std::vector<float>{0, -1, -2, -3}));
        // arange(6).reshape(2, 3).t(): a [3, 2] view with strides (1, 3).
        EXPECT_EQ(weights->toFloat32("transposed"), (std::vector<float>{0, 3, 1, 4, 2, 5}));
        EXPECT_EQ(weights->tensor("transposed").shape, (std::vector<std::int64_t>{3, 2}));
        // arange(12)[2:5] in bfloat16: an offset into a larger storage.
        EXPECT_EQ(weights->tensor("slice").type, SafeTensors::StoredType::bfloat16);
        EXPECT_EQ(weights->toFloat32("slice"), (std::vector<float>{2, 3, 4}));
        EXPECT_EQ(weights->tensor("half").type, SafeTensors::StoredType::float16);
        EXPECT_EQ(weights->toFloat32("half"), (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1}));
    }
}

TEST_F(ModelWeightsTest, ThePreparedCopyIsReusedUntilTheCheckpointChanges)
{
    const std::string folder = copy("torch/en-es");
    const std::string checkpoint = folder + "/pytorch_model.bin";
    const std::string compiled = ModelWeights::compiledPath(folder);
    const std::vector<float> shared = ModelWeights::open(folder)->toFloat32("model.shared.weight");
    ASSERT_TRUE(fs::exists(compiled));

    // The checkpoint is not read again while its size and time are unchanged: garbage in its
    // place, with the old time put back, still loads from the prepared copy.
    struct stat before {};
    ASSERT_EQ(::stat(checkpoint.c_str(), &before), 0);
    const auto size = fs::file_size(checkpoint);
    std::ofstream(checkpoint, std::ios::binary | std::ios::trunc) << std::string(size, 'x');
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, checkpoint.c_str(), times, 0), 0);
    EXPECT_EQ(ModelWeights::open(folder)->toFloat32("model.shared.weight"), shared);

    // A newer checkpoint makes the copy stale: this one is garbage, so the load fails.
    const timespec later[2] = {{before.st_mtim.tv_sec + 10, 0}, {before.st_mtim.tv_sec + 10, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, checkpoint.c_str(), later, 0), 0);
    EXPECT_THROW(ModelWeights::open(folder), ModelLoadError);

    // A damaged copy is written again from the checkpoint.
    fs::copy_file(fixtures + "/torch/en-es/pytorch_model.bin", checkpoint,
                  fs::copy_options::overwrite_existing);
    for (const std::string& damage : {std::string("\x10\0\0\0\0\0\0\0{\"a\":", 13), std::string()}) {
        std::ofstream(compiled, std::ios::binary | std::ios::trunc) << damage;
        EXPECT_EQ(ModelWeights::open(folder)->toFloat32("model.shared.weight"), shared);
        EXPECT_GT(fs::file_size(compiled), 100000u);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder + "/Compiled"), fs::directory_iterator()), 1);
}

TEST_F(ModelWeightsTest, SafetensorsWeightsComeFirstAndAMissingFileIsNamed)
{
    const std::string folder = copy("torch/views");
    fs::copy_file(fixtures + "/translation/en-es/model.safetensors", folder + "/model.safetensors");
    EXPECT_TRUE(ModelWeights::open(folder)->contains("model.shared.weight"));
    EXPECT_FALSE(fs::exists(ModelWeights::compiledPath(folder)));
    fs::remove(folder + "/model.safetensors");
    fs::remove(folder + "/pytorch_model.bin");
    EXPECT_THAT([&] { ModelWeights::open(folder); },
                testing::ThrowsMessage<ModelLoadError>(testing::HasSubstr("model.safetensors")));
}
