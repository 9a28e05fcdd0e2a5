// Random-weight models built and run by an independent implementation
// (tools/reference/reference_models.py): our engines must reproduce its float32 numbers and its
// greedy tokens. The models are not trained, so the tokens carry no meaning; each greedy step
// there wins by a clear gap (reference.json's smallest_top2_gap), so equal tokens are a fair
// demand.

#include "support/GreedyOptions.h"
#include "inference/common/Dnnl.h"
#include "inference/formats/ModelWeights.h"
#include "inference/marian/MarianEmbeddings.h"
#include "inference/marian/MarianEncoder.h"
#include "inference/marian/MarianGreedySearch.h"
#include "inference/marian/MarianNetwork.h"
#include "inference/whisper/LogMelSpectrogram.h"
#include "inference/whisper/WhisperDecoder.h"
#include "inference/whisper/WhisperEncoder.h"
#include "inference/whisper/WhisperModel.h"
#include "inference/whisper/WavFile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

using nlohmann::json;

namespace {

// Adjacent string literals join the ORVANE_FIXTURES_DIR macro with "/reference", so the macro must
// expand to a string literal; each model the tests load is a folder below this path.
const std::string fixtures = ORVANE_FIXTURES_DIR "/reference";

// float32 against float32: only the order of additions differs.
constexpr double logitTolerance = 1e-4;
// The encoder output is checked through compareWithStatistics, so this bound covers its mean,
// deviation, extremes and every sampled value alike.
constexpr double hiddenTolerance = 1e-4;
// Our float32 transform against the reference's float64 one; as in whisper-tiny-digits.
constexpr double logMelTolerance = 5e-4;
// bfloat16 keeps 8 bits of mantissa: logits of magnitude up to 10 move by a few hundredths.
constexpr double bfloat16LogitTolerance = 0.25;
// int8 rows move a weight by up to half a step of its row's largest / 127, more than bfloat16
// moves the smaller weights of a row; their int8 inputs move each input likewise.
constexpr double int8LogitTolerance = 0.5;
// Used by both the bfloat16 and the int8 tests: with 40 counted steps, at least 38 must agree,
// since 0.95 × 40 = 38.
constexpr double bfloat16TokenAgreement = 0.95;

// A missing file reaches json::parse as an empty stream, which nlohmann::json rejects by throwing,
// so the test fails there rather than comparing against nothing.
json readJson(const std::string& path)
{
    std::ifstream in(path);
    return json::parse(in);
}

// The largest absolute difference, after checking the length.
double largestDifference(const std::vector<float>& ours, const json& expected)
{
    // A length mismatch is recorded as a failure, but the comparison still runs over the shorter
    // prefix so the returned difference stays meaningful.
    EXPECT_EQ(ours.size(), expected.size());
    double largest = 0.0;
    for (std::size_t i = 0; i < std::min(ours.size(), expected.size()); ++i)
        largest = std::max(largest, std::abs(double(ours[i]) - expected[i].get<double>()));
    return largest;
}

// Compares values with the statistics and strided sample the reference wrote; returns the
// largest difference seen.
double compareWithStatistics(const std::vector<float>& values, const json& expected,
                             double tolerance)
{
    // The deviation divides by the count, not by count minus one, so it is the population
    // deviation the reference's "std" must also be.
    double mean = 0.0, squares = 0.0;
    for (float value : values) mean += value;
    mean /= double(values.size());
    for (float value : values) squares += (value - mean) * (value - mean);
    const double deviation = std::sqrt(squares / double(values.size()));
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    double largest = std::max({std::abs(mean - expected["mean"].get<double>()),
                               std::abs(deviation - expected["std"].get<double>()),
                               std::abs(*low - expected["min"].get<double>()),
                               std::abs(*high - expected["max"].get<double>())});
    // The sample holds values[0], values[stride], values[2 × stride] and so on; with 10 values and
    // stride 4 it must hold 3 entries, for indices 0, 4 and 8.
    const std::size_t stride = expected["stride"];
    const json& sample = expected["sample"];
    EXPECT_EQ(sample.size(), (values.size() + stride - 1) / stride);
    // The second bound keeps the index inside values even when the sample is longer than expected,
    // which the check above already reports.
    for (std::size_t i = 0; i < sample.size() && i * stride < values.size(); ++i)
        largest = std::max(largest, std::abs(values[i * stride] - sample[i].get<double>()));
    // One tolerance covers the four statistics and the samples together; the largest of them is
    // returned for the printed record.
    EXPECT_LE(largest, tolerance);
    return largest;
}

// Logits come as one row of vocabulary values per decoded position, and the last row scores the
// next token. With 3 positions and a vocabulary of 1000, this copies elements 2000 to 2999. The
// input must hold at least one row.
std::vector<float> lastRow(const std::vector<float>& logits, std::int64_t vocabulary)
{
    return std::vector<float>(logits.end() - std::ptrdiff_t(vocabulary), logits.end());
}

// std::max_element returns the first of equal maxima, so ties go to the lower token id.
int argMax(const std::vector<float>& values)
{
    return int(std::max_element(values.begin(), values.end()) - values.begin());
}

// Largest differences over one model, printed for the record.
struct Differences {
    // logMel starts below zero to mean "not measured", which print then leaves out; the Marian
    // tests never set it. The other two start at zero because they only accumulate maxima.
    double logMel = -1.0, hidden = 0.0, logits = 0.0;
    void print(const std::string& model) const
    {
        std::printf("%s: largest difference", model.c_str());
        if (logMel >= 0.0) std::printf(" log-mel %.2e,", logMel);
        std::printf(" encoder output %.2e, logits %.2e\n", hidden, logits);
    }
};

// Greedy decoding as the reference does it: arg-max, an optional forced first token, stop at
// eos or pad or after maxNewTokens. Returns the tokens; last holds the final step's logits.
std::vector<int> translationGreedy(MarianNetwork& model, const std::vector<int>& source,
                                   const MarianGreedySearch::Options& options,
                                   std::vector<float>& last)
{
    // The loop below runs at most maxNewTokens steps, each feeding exactly one token to the
    // started model.
    model.start(source, options.maxNewTokens + 1);
    std::vector<int> output;
    // The first step is fed the decoder start token; every later step is fed the token chosen by
    // the step before it.
    int token = options.decoderStartTokenId;
    while (int(output.size()) < options.maxNewTokens) {
        last = model.step(token);
        // The forced token replaces the arg-max only while output is still empty. last still holds
        // the logits that step computed, so after the loop it is the final step's logits, whether
        // that step chose a kept token or the stopping one.
        token = options.forcedFirstTokenId && output.empty() ? *options.forcedFirstTokenId
                                                             : argMax(last);
        // The stopping token is never appended; if the forced first token is eos or pad, the
        // result is empty.
        if (token == options.eosTokenId || token == options.padTokenId) break;
        output.push_back(token);
    }
    return output;
}

// max_new_tokens from reference.json overrides the folder's generation settings, so both
// implementations stop after the same number of tokens.
MarianGreedySearch::Options translationOptions(const std::string& folder, const json& reference)
{
    MarianGreedySearch::Options options = greedyOptionsOf(folder);
    options.maxNewTokens = reference["max_new_tokens"];
    return options;
}

class TranslationReference : public testing::TestWithParam<std::string> {};

} // namespace

// Each folder must keep standing for the checkpoint form it was written for, whatever a later
// transformers saves.
TEST(ReferenceModelFiles, holdTheTensorsOfTheirVariant)
{
    // Each variant lists the names its safetensors must contain and the names it must not contain.
    struct Variant {
        const char* folder;
        std::vector<std::string> stored, absent;
    };
    const Variant variants[] = {
        {"marian-shared",
         {"model.shared.weight", "final_logits_bias", "model.encoder.embed_positions.weight",
          "model.decoder.embed_positions.weight"},
         {"lm_head.weight", "model.encoder.embed_tokens.weight"}},
        {"marian-separate",
         {"model.encoder.embed_tokens.weight", "model.decoder.embed_tokens.weight",
          "lm_head.weight", "final_logits_bias"},
         {"model.shared.weight", "model.encoder.embed_positions.weight",
          "model.decoder.embed_positions.weight"}},
        {"m2m100", {"model.shared.weight", "model.encoder.layer_norm.weight"},
         {"lm_head.weight", "model.encoder.embed_positions.weight"}},
        {"whisper-80", {"model.encoder.conv1.weight"}, {"proj_out.weight"}},
    };
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.folder);
        const auto weights = ModelWeights::open(fixtures + "/" + variant.folder);
        for (const std::string& name : variant.stored) EXPECT_TRUE(weights->contains(name)) << name;
        for (const std::string& name : variant.absent) EXPECT_FALSE(weights->contains(name)) << name;
        // The bias must reach above 0.1, so it is not all zeros and changes the logits it is added
        // to.
        if (weights->contains("final_logits_bias")) {
            const auto bias = weights->toFloat32("final_logits_bias");
            EXPECT_GT(*std::max_element(bias.begin(), bias.end()), 0.1f);
        }
    }
    // These config values tie whisper-80 to 80 mel bins with scaled embeddings, and
    // marian-separate to a layer-norm epsilon of 0.01.
    const json whisper = readJson(fixtures + "/whisper-80/config.json");
    EXPECT_EQ(whisper["num_mel_bins"], 80);
    EXPECT_EQ(whisper["scale_embedding"], true);
    EXPECT_EQ(readJson(fixtures + "/marian-separate/config.json")["layer_norm_eps"], 0.01);
}

TEST_P(TranslationReference, float32MatchesTheReference)
{
    const std::string folder = fixtures + "/" + GetParam();
    const json reference = readJson(folder + "/reference.json");
    const MarianGreedySearch::Options options = translationOptions(folder, reference);
    MarianNetwork model(folder, DataType::float32);
    const MarianNetworkConfig config = MarianNetworkConfig::load(folder);
    const auto weights = ModelWeights::open(folder);
    // The embeddings and encoder are built again from the same weights, so the encoder output can
    // be compared on its own, apart from MarianNetwork.
    const MarianEmbeddings embeddings(*weights, config, DataType::float32, false);
    MarianEncoder encoder(*weights, config, embeddings, DataType::float32);

    Differences differences;
    for (const json& example : reference["cases"]) {
        const auto source = example["source_ids"].get<std::vector<int>>();
        SCOPED_TRACE(example["source_ids"].dump());
        differences.hidden = std::max(differences.hidden,
            compareWithStatistics(encoder.encode(source), example["encoder_output"], hiddenTolerance));

        // Only one step is taken from this start; translationGreedy starts the model again with
        // the same source, so nothing from this step carries into the greedy run.
        model.start(source, 4);
        const double first = largestDifference(model.step(options.decoderStartTokenId),
                                               example["first_step_logits"]);
        EXPECT_LE(first, logitTolerance);

        std::vector<float> lastLogits;
        const auto expected = example["generated_ids"].get<std::vector<int>>();
        EXPECT_EQ(translationGreedy(model, source, options, lastLogits), expected);
        const double last = largestDifference(lastLogits, example["last_step_logits"]);
        EXPECT_LE(last, logitTolerance);
        differences.logits = std::max({differences.logits, first, last});
        // The application's search makes the same choices.
        EXPECT_EQ(MarianGreedySearch::generate(model, source, options), expected);
    }
    differences.print(GetParam());
}

namespace {

// First-step logits near the reference's and the reference's arg-max at most steps, each step
// fed the reference's tokens, so one early disagreement does not derail the rest.
void expectTranslationCloseAndMostlyAgreeing(const std::string& name, DataType type, bool int8Decoder,
                                             double tolerance)
{
    const std::string folder = fixtures + "/" + name;
    const json reference = readJson(folder + "/reference.json");
    const MarianGreedySearch::Options options = translationOptions(folder, reference);
    // type sets the compute precision of the network, and int8Decoder is passed straight to
    // MarianNetwork.
    MarianNetwork model(folder, type, int8Decoder);
    int steps = 0, agreeing = 0;
    double largest = 0.0;
    for (const json& example : reference["cases"]) {
        const auto expected = example["generated_ids"].get<std::vector<int>>();
        model.start(example["source_ids"].get<std::vector<int>>(), options.maxNewTokens + 1);
        const std::vector<float> first = model.step(options.decoderStartTokenId);
        largest = std::max(largest, largestDifference(first, example["first_step_logits"]));
        // This arg-max is the prediction compared with expected[0]; when a first token is forced,
        // it is computed but not counted.
        int next = argMax(first);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // A forced first token is not a choice of the model, so it is left out of both counts.
            if (!(i == 0 && options.forcedFirstTokenId)) {
                ++steps;
                agreeing += next == expected[i];
            }
            // Each step is fed the reference's token, not our own prediction, and no step follows
            // the last expected token. For 3 expected tokens, two more steps run, fed expected[0]
            // and expected[1].
            if (i + 1 < expected.size()) next = argMax(model.step(expected[i]));
        }
    }
    EXPECT_LE(largest, tolerance);
    // Both the logit bound and the agreement ratio are checked over all cases together, not per
    // case.
    EXPECT_GE(agreeing, bfloat16TokenAgreement * steps) << agreeing << " of " << steps;
    std::printf("%s: first-step logits within %.4f, %d of %d tokens agree\n", name.c_str(), largest,
                agreeing, steps);
}

} // namespace

TEST_P(TranslationReference, bfloat16StaysCloseAndMostlyAgrees)
{
    // Without fast bfloat16 products on this processor, the test is reported as skipped instead of
    // failed.
    if (!Dnnl::hasFastBFloat16()) GTEST_SKIP() << "no bfloat16 products on this processor";
    expectTranslationCloseAndMostlyAgreeing(GetParam(), DataType::bfloat16, false, bfloat16LogitTolerance);
}

TEST_P(TranslationReference, int8DecoderStaysCloseAndMostlyAgrees)
{
    // Only the decoder is int8 here; the rest of the network stays float32.
    expectTranslationCloseAndMostlyAgreeing(GetParam(), DataType::float32, true, int8LogitTolerance);
}

INSTANTIATE_TEST_SUITE_P(Models, TranslationReference,
                         testing::Values("marian-shared", "marian-separate", "m2m100"));

namespace {

class WhisperReference : public testing::TestWithParam<std::string> {};

// The prompt, then arg-max tokens until <|endoftext|> or the reference's step count.
std::vector<int> whisperGreedy(WhisperModel& whisper, const std::vector<float>& encoded,
                               const std::vector<int>& prompt, int steps,
                               std::vector<float>& first, std::vector<float>& last)
{
    const std::int64_t vocabulary = whisper.config().vocabSize;
    // The decoder is started from the encoder output, then fed the whole prompt in one step; only
    // the last position's row is kept.
    whisper.decoder().start(encoded);
    last = lastRow(whisper.decoder().step(prompt), vocabulary);
    // first keeps the prompt step's logits, because last is overwritten at every later step.
    first = last;
    std::vector<int> tokens;
    while (int(tokens.size()) < steps) {
        const int token = argMax(last);
        // <|endoftext|> ends decoding and is not included in the returned tokens.
        if (token == whisper.config().endOfText) break;
        tokens.push_back(token);
        // No step is run after the final allowed token, so last holds the logits that chose that
        // token, or the ones that chose <|endoftext|>.
        if (int(tokens.size()) < steps) last = lastRow(whisper.decoder().step({token}), vocabulary);
    }
    return tokens;
}

} // namespace

TEST_P(WhisperReference, float32MatchesTheReference)
{
    const std::string folder = fixtures + "/" + GetParam();
    const json reference = readJson(folder + "/reference.json");
    WhisperModel whisper(folder, WhisperModel::LoadOptions{DataType::float32, false});
    Differences differences;
    for (const json& example : reference["cases"]) {
        SCOPED_TRACE(example["file"].get<std::string>());
        // The reference's audio file is turned into log-mel features here, and the same features
        // feed the comparison and the encoder below.
        const auto features = whisper.frontEnd().compute(readWav(folder + "/" + example["file"].get<std::string>()));
        differences.logMel = std::max(differences.logMel,
            compareWithStatistics(features, example["log_mel"], logMelTolerance));
        const auto encoded = whisper.encoder().encode(features);
        differences.hidden = std::max(differences.hidden,
            compareWithStatistics(encoded, example["encoder_output"], hiddenTolerance));

        std::vector<float> first, last;
        // The JSON prompt and step count convert implicitly to the vector and int that
        // whisperGreedy takes.
        EXPECT_EQ(whisperGreedy(whisper, encoded, example["prompt"], reference["steps"], first, last),
                  example["tokens"].get<std::vector<int>>());
        const double largest = std::max(largestDifference(first, example["first_step_logits"]),
                                        largestDifference(last, example["last_step_logits"]));
        EXPECT_LE(largest, logitTolerance);
        differences.logits = std::max(differences.logits, largest);
    }
    differences.print(GetParam());
}

namespace {

// Logits near the reference's at the first step, and the reference's arg-max at most steps,
// each step fed the reference's tokens so that one early disagreement does not derail the rest.
void expectCloseAndMostlyAgreeing(const std::string& name, const WhisperModel::LoadOptions& options,
                                  double tolerance)
{
    const std::string folder = fixtures + "/" + name;
    const json reference = readJson(folder + "/reference.json");
    WhisperModel whisper(folder, options);
    const std::int64_t vocabulary = whisper.config().vocabSize;
    int steps = 0, agreeing = 0;
    double largest = 0.0;
    for (const json& example : reference["cases"]) {
        const auto samples = readWav(folder + "/" + example["file"].get<std::string>());
        whisper.decoder().start(whisper.encoder().encode(whisper.frontEnd().compute(samples)));
        // The prompt is fed in one step, as in whisperGreedy, and only its last row is compared
        // with the reference's first-step logits.
        auto logits = lastRow(whisper.decoder().step(example["prompt"]), vocabulary);
        largest = std::max(largest, largestDifference(logits, example["first_step_logits"]));
        const auto expected = example["tokens"].get<std::vector<int>>();
        // Unlike the Marian variant, there is no forced first token, so every expected token
        // counts as a step.
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ++steps;
            agreeing += argMax(logits) == expected[i];
            if (i + 1 < expected.size())
                logits = lastRow(whisper.decoder().step({expected[i]}), vocabulary);
        }
    }
    EXPECT_LE(largest, tolerance);
    EXPECT_GE(agreeing, bfloat16TokenAgreement * steps) << agreeing << " of " << steps;
    std::printf("%s: first-step logits within %.4f, %d of %d tokens agree\n", name.c_str(), largest,
                agreeing, steps);
}

} // namespace

TEST_P(WhisperReference, bfloat16StaysCloseAndMostlyAgrees)
{
    if (!Dnnl::hasFastBFloat16()) GTEST_SKIP() << "no bfloat16 products on this processor";
    expectCloseAndMostlyAgreeing(GetParam(), {DataType::bfloat16, false}, bfloat16LogitTolerance);
}

TEST_P(WhisperReference, int8DecoderStaysCloseAndMostlyAgrees)
{
    expectCloseAndMostlyAgreeing(GetParam(), {DataType::float32, true}, int8LogitTolerance);
}

INSTANTIATE_TEST_SUITE_P(Models, WhisperReference, testing::Values("whisper-80", "whisper-128"));
