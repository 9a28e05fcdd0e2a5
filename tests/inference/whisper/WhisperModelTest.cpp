#include "inference/common/Dnnl.h"
#include "inference/whisper/LogMelSpectrogram.h"
#include "inference/whisper/WhisperDecoder.h"
#include "inference/whisper/WhisperEncoder.h"
#include "inference/whisper/WhisperModel.h"
#include "inference/whisper/WhisperTokenizer.h"
#include "inference/whisper/WhisperWindowDecoder.h"
#include "WavFile.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <tuple>
#include <numeric>
#include <random>
#include <unistd.h>

namespace {

const std::string modelFolder = ORVANE_FIXTURES_DIR "/whisper-tiny-digits";
const std::string audioFolder = ORVANE_FIXTURES_DIR "/audio";

nlohmann::json reference()
{
    std::ifstream in(modelFolder + "/reference.json");
    return nlohmann::json::parse(in);
}

std::vector<float> clip(const std::string& referencePath)
{
    // reference.json names the clips relative to the model folder ("../audio/<name>").
    return readWav(modelFolder + "/" + referencePath);
}

// Models are loaded once per precision: loading is the slow part.
WhisperModel& model(DataType type, bool int8Decoder = false, bool int8Inputs = false)
{
    static std::map<std::tuple<DataType, bool, bool>, std::unique_ptr<WhisperModel>> models;
    auto& slot = models[{type, int8Decoder, int8Inputs}];
    if (!slot)
        slot = std::make_unique<WhisperModel>(modelFolder, WhisperModel::LoadOptions{type, int8Decoder, int8Inputs});
    return *slot;
}

std::vector<float> firstStepLogits(WhisperModel& whisper, const std::vector<float>& samples,
                                   const std::vector<int>& prompt)
{
    whisper.decoder().start(whisper.encoder().encode(whisper.frontEnd().compute(samples)));
    const auto logits = whisper.decoder().step(prompt);
    const std::size_t vocab = std::size_t(whisper.config().vocabSize);
    return std::vector<float>(logits.end() - std::ptrdiff_t(vocab), logits.end());
}

WhisperWindowDecoder::Attempt decodeWindow(WhisperModel& whisper, const std::vector<float>& samples,
                                           const std::string& language,
                                           const WhisperDecodingOptions& options = {})
{
    WhisperWindowDecoder windows(whisper.config(), whisper.decoder(), whisper.tokenizer());
    std::mt19937_64 random(1);
    return windows.decode(whisper.encoder().encode(whisper.frontEnd().compute(samples)),
                          whisper.config().languageToken(language), options, random);
}

} // namespace

TEST(WhisperFrontEndTest, filtersAndFeaturesMatchTheFeatureExtractor)
{
    const auto filters = LogMelSpectrogram::slaneyFilters(128, 400, 16000);
    auto at = [&](int mel, int bin) { return filters[std::size_t(mel * 201 + bin)]; };
    EXPECT_NEAR(at(0, 1), 1.23739867e-02f, 1e-8f);
    EXPECT_NEAR(at(1, 1), 3.03925648e-02f, 1e-8f);
    EXPECT_EQ(at(1, 2), 0.0f);
    EXPECT_NEAR(at(2, 2), 2.47479733e-02f, 1e-8f);
    EXPECT_NEAR(at(10, 6), 1.12891840e-02f, 1e-8f);
    EXPECT_NEAR(at(10, 7), 1.08480197e-03f, 1e-8f);
    EXPECT_EQ(at(127, 187), 0.0f);
    double sum = 0.0;
    for (float value : filters)
        sum += value;
    EXPECT_NEAR(sum, 3.190986, 1e-5);

    const LogMelSpectrogram frontEnd(128, 400, 160, 16000, 480000);
    for (float value : frontEnd.compute(std::vector<float>(16000, 0.0f)))
        ASSERT_EQ(value, -1.5f);

    const auto expected = reference()["numerics"]["log_mel"];
    const auto features = frontEnd.compute(clip(reference()["numerics"]["file"]));
    ASSERT_EQ(features.size(), 128u * 3000u);
    double mean = 0.0, squares = 0.0;
    for (float value : features)
        mean += value / double(features.size());
    for (float value : features)
        squares += (value - mean) * (value - mean) / double(features.size());
    EXPECT_NEAR(mean, expected["mean"].get<double>(), 5e-4);
    EXPECT_NEAR(std::sqrt(squares), expected["std"].get<double>(), 5e-4);
    EXPECT_NEAR(*std::max_element(features.begin(), features.end()), expected["max"].get<double>(), 5e-4);
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(features[std::size_t(i)], expected["mel0_frames0_7"][i].get<double>(), 5e-4);
        // frame 100, mel bins 0..7
        EXPECT_NEAR(features[std::size_t(i) * 3000 + 100], expected["frame100_bins0_7"][i].get<double>(), 5e-4);
    }
}

// A shorter window's features are the whole window's first frames while the audio ends half a
// frame before the shorter window does; a length that is not whole frames within the model's
// window is refused.
TEST(WhisperFrontEndTest, AShorterWindowGivesTheWholeWindowsFirstFrames)
{
    const LogMelSpectrogram frontEnd(128, 400, 160, 16000, 480000);
    const auto samples = clip(reference()["numerics"]["file"]);
    ASSERT_LT(samples.size(), 160000u - 200u);
    const auto whole = frontEnd.compute(samples);
    const auto shorter = frontEnd.compute(samples, 160000);
    ASSERT_EQ(shorter.size(), 128u * 1000u);
    float largest = 0.0f;
    for (std::size_t mel = 0; mel < 128; ++mel)
        for (std::size_t t = 0; t < 1000; ++t)
            largest = std::max(largest, std::abs(shorter[mel * 1000 + t] - whole[mel * 3000 + t]));
    EXPECT_LT(largest, 1e-5f);
    for (int length : {0, -160, 160001, 480160})
        EXPECT_THROW(frontEnd.compute(samples, length), std::invalid_argument) << length;
}

// Live segments are encoded over their own length in whole seconds, at least a floor, instead of
// the whole window: each window of the audio is decoded from exactly that many frames (this
// toy model, trained on whole windows only, reads some clips differently so; trained weights
// do not, see benchmarks/results/live-context.md). The encoder gives one position per two
// frames, and sizes beyond the model's window are refused.
TEST(WhisperModelTest, AShortenedContextEncodesEachWindowOverItsOwnSeconds)
{
    WhisperModel& whisper = model(DataType::float32);
    const auto textOver = [&](const std::vector<float>& window, int length) {
        WhisperWindowDecoder windows(whisper.config(), whisper.decoder(), whisper.tokenizer());
        std::mt19937_64 random(0);
        return windows.decode(whisper.encoder().encode(whisper.frontEnd().compute(window, length)),
                              whisper.config().languageToken("en"), {}, random).text;
    };
    // A window of 30 s, then one of 15.2 s: whole, and 16 s with a 10 s floor.
    auto samples = readWav(audioFolder + "/en-digits-1.wav");
    samples.resize(480000 + 12 * 16000 + 5, 0.0f);
    const auto second = readWav(audioFolder + "/en-digits-3.wav");
    samples.insert(samples.end(), second.begin(), second.end());
    ASSERT_GT(samples.size(), 480000u + 15 * 16000u);
    ASSERT_LT(samples.size(), 480000u + 16 * 16000u);
    const std::vector<float> last(samples.begin() + 480000, samples.end());
    const auto shortened = whisper.transcribe(samples, "en", {}, 160000);
    ASSERT_EQ(shortened.size(), 2u);
    EXPECT_EQ(shortened[0].text, " three seven one");
    EXPECT_EQ(shortened[1].text, textOver(last, 256000));
    EXPECT_NE(textOver(last, 256000), textOver(last, 480000)) << "the window must show the context it was given";
    // A short clip takes the floor; a floor of the whole window or more is the whole window.
    const auto clip = readWav(audioFolder + "/en-digits-3.wav");
    EXPECT_EQ(whisper.transcribe(clip, "en", {}, 160000)[0].text, textOver(clip, 160000));
    EXPECT_EQ(whisper.transcribe(samples, "en", {}, 480000)[1].text, textOver(last, 480000));
    EXPECT_EQ(whisper.transcribe(clip, "en", {}, 640000)[0].text, textOver(clip, 480000));
    EXPECT_EQ(whisper.transcribe(samples, "en")[1].text, textOver(last, 480000));
    EXPECT_THROW(whisper.transcribe(samples, "en", {}, 8000), std::invalid_argument);

    const std::int64_t d = whisper.config().modelSize;
    const auto encoded = whisper.encoder().encode(whisper.frontEnd().compute(samples, 160000));
    EXPECT_EQ(std::int64_t(encoded.size()), 500 * d);
    EXPECT_NO_THROW(whisper.decoder().start(encoded));
    for (std::size_t frames : {std::size_t(999), std::size_t(3002), std::size_t(0)})
        EXPECT_THROW(whisper.encoder().encode(std::vector<float>(128 * frames, 0.0f)), std::invalid_argument)
            << frames;
    EXPECT_THROW(whisper.decoder().start(std::vector<float>(std::size_t(1501 * d), 0.0f)), std::invalid_argument);
    EXPECT_THROW(whisper.decoder().start(std::vector<float>(std::size_t(d + 1), 0.0f)), std::invalid_argument);
}

TEST(WhisperModelTest, configurationComesFromTheFiles)
{
    const auto& config = model(DataType::float32).config();
    EXPECT_EQ(config.vocabSize, 1997);
    EXPECT_EQ(config.modelSize, 128);
    EXPECT_EQ(config.endOfText, 388);
    EXPECT_EQ(config.startOfTranscript, 389);
    EXPECT_EQ(config.transcribe, 491);
    EXPECT_EQ(config.noSpeech, 494);
    EXPECT_EQ(config.noTimestamps, 495);
    EXPECT_EQ(config.languageToken("es"), 393);
    const auto languages = model(DataType::float32).languages();
    ASSERT_EQ(languages.size(), 100u);
    EXPECT_EQ(languages.front(), "en");
    EXPECT_EQ(languages[1], "zh");
    EXPECT_THROW(model(DataType::float32).transcribe(std::vector<float>(16000), "xx"), std::invalid_argument);
}

// Float32 computation reproduces the reference encoder output and first-step logits.
TEST(WhisperModelTest, float32NumericsMatchTheReference)
{
    const auto numerics = reference()["numerics"];
    WhisperModel& whisper = model(DataType::float32);
    const auto samples = clip(numerics["file"]);
    const auto encoded = whisper.encoder().encode(whisper.frontEnd().compute(samples));
    ASSERT_EQ(encoded.size(), 1500u * 128u);
    double mean = 0.0, squares = 0.0;
    for (float value : encoded)
        mean += value / double(encoded.size());
    for (float value : encoded)
        squares += (value - mean) * (value - mean) / double(encoded.size());
    EXPECT_NEAR(mean, numerics["encoder_output"]["mean"].get<double>(), 1e-4);
    EXPECT_NEAR(std::sqrt(squares), numerics["encoder_output"]["std"].get<double>(), 1e-4);
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(encoded[std::size_t(i)], numerics["encoder_output"]["row0_first8"][i].get<double>(), 5e-4);
        EXPECT_NEAR(encoded[100 * 128 + std::size_t(i)],
                    numerics["encoder_output"]["row100_first8"][i].get<double>(), 5e-4);
    }

    const auto logits = firstStepLogits(whisper, samples, numerics["first_step"]["decoder_input"]);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(logits[std::size_t(i)], numerics["first_step"]["logits_first8"][i].get<double>(), 5e-4);
    for (const auto& entry : numerics["first_step"]["top5"])
        EXPECT_NEAR(logits[entry[0].get<std::size_t>()], entry[1].get<double>(), 5e-4);
}

namespace {

struct Precision {
    DataType type;
    bool int8Decoder, int8Inputs;
    const char* name;
};

// Every reference clip gives exactly the reference tokens and text, and the first step's logits
// stay close to float32's.
void expectReferenceDecoding(const Precision& precision)
{
    SCOPED_TRACE(precision.name);
    const auto numerics = reference()["numerics"];
    const auto numericsClip = clip(numerics["file"]);
    const auto exact = firstStepLogits(model(DataType::float32), numericsClip, numerics["first_step"]["decoder_input"]);
    WhisperModel& whisper = model(precision.type, precision.int8Decoder, precision.int8Inputs);
    // Named, so the document outlives the loop over its files.
    const nlohmann::json references = reference();
    for (const auto& file : references["files"]) {
        SCOPED_TRACE(file["file"].get<std::string>());
        const auto samples = clip(file["file"]);
        const auto attempt = decodeWindow(whisper, samples, file["language"]);
        EXPECT_EQ(attempt.tokens, file["tokens"].get<std::vector<int>>());
        EXPECT_EQ(attempt.text, file["text"].get<std::string>());
        EXPECT_EQ(attempt.temperature, 0.0f); // no fallback was needed
        EXPECT_LT(attempt.noSpeechProb, 0.01);

        const auto results = whisper.transcribe(samples, file["language"]);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].text, file["text"].get<std::string>());
        EXPECT_EQ(results[0].language, file["language"].get<std::string>());
    }
    const auto logits = firstStepLogits(whisper, numericsClip, numerics["first_step"]["decoder_input"]);
    float largest = 0.0f;
    for (std::size_t i = 0; i < exact.size(); ++i)
        largest = std::max(largest, std::abs(exact[i] - logits[i]));
    EXPECT_LT(largest, 0.25f);
}

} // namespace

TEST(WhisperModelTest, referenceClipsDecodeExactlyInFloat32AndWithAnInt8Decoder)
{
    for (const Precision& precision : {Precision{DataType::float32, false, false, "f32"},
                                       Precision{DataType::float32, true, false, "int8 decoder"},
                                       Precision{DataType::float32, true, true, "int8 decoder, int8 inputs"}})
        expectReferenceDecoding(precision);
}

TEST(WhisperModelTest, referenceClipsDecodeExactlyInBFloat16)
{
    if (!Dnnl::hasFastBFloat16()) GTEST_SKIP() << "no bfloat16 products on this processor";
    expectReferenceDecoding({DataType::bfloat16, false, false, "bf16"});
}

TEST(WhisperModelTest, silenceGivesNoTextAndLongAudioOneResultPerWindow)
{
    WhisperModel& whisper = model(Dnnl::preferredComputeType());
    for (const auto& silence : {std::vector<float>(16000 * 3, 0.0f), readWav(audioFolder + "/silence-2s.wav")}) {
        const auto results = whisper.transcribe(silence, "en");
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].text, "");
        EXPECT_GT(decodeWindow(whisper, silence, "en").noSpeechProb, 0.9);
    }
    EXPECT_TRUE(whisper.transcribe({}, "en").empty());

    // 30 s holding one utterance, then a second utterance in the next window.
    auto samples = readWav(audioFolder + "/en-digits-1.wav");
    samples.resize(480000, 0.0f);
    const auto second = readWav(audioFolder + "/en-digits-3.wav");
    samples.insert(samples.end(), second.begin(), second.end());
    const auto results = whisper.transcribe(samples, "en");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].text, " three seven one");
    EXPECT_EQ(results[1].text, " nine eight seven six five four");
}

// A caller that stops the transcription while a window is being encoded frees the thread within
// a layer: the window gives no result, not a decode of what it had.
TEST(WhisperModelTest, AStopDuringTheEncoderEndsTheWindowWithoutAResult)
{
    WhisperModel& whisper = model(Dnnl::preferredComputeType());
    const auto samples = readWav(audioFolder + "/en-digits-1.wav");
    int questions = 0;
    WhisperDecodingOptions options;
    options.stop = [&] { return ++questions > 1; }; // the first is asked before the window
    EXPECT_TRUE(whisper.transcribe(samples, "en", options).empty());
    EXPECT_EQ(questions, 2);
}

// Trained weights put a word on silence when nothing stops them (" you"); forbidding the empty
// answer makes this model do the same. A window with no audible sound is not decoded at all,
// while speech far quieter than usual still is.
TEST(WhisperModelTest, inaudibleWindowsAreNotDecoded)
{
    WhisperModel& whisper = model(Dnnl::preferredComputeType());
    WhisperDecodingOptions wordy;
    wordy.suppressBlank = true;
    wordy.noSpeechThreshold = 1.1f;
    wordy.temperatureFallbacks = 0;
    std::vector<float> dither(32000);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-3e-5f, 3e-5f);
    for (float& sample : dither) sample = uniform(random);
    auto quietSpeech = readWav(audioFolder + "/en-digits-3.wav");
    const float peak = *std::max_element(quietSpeech.begin(), quietSpeech.end(),
                                         [](float a, float b) { return std::abs(a) < std::abs(b); });
    for (float& sample : quietSpeech) sample *= 0.003f / std::abs(peak); // peak at -50 dBFS

    struct Case {
        const char* name;
        std::vector<float> samples;
        bool decoded;
    };
    const Case cases[] = {
        {"digital silence", std::vector<float>(32000, 0.0f), false},
        {"dither at about -95 dBFS", dither, false},
        {"speech peaking at -50 dBFS", quietSpeech, true},
    };
    for (const Case& c : cases) {
        const auto results = whisper.transcribe(c.samples, "en", wordy);
        ASSERT_EQ(results.size(), 1u) << c.name;
        EXPECT_EQ(!results[0].text.empty(), c.decoded) << c.name << ": \"" << results[0].text << '"';
    }
}

// The fallback and silence rules, driven by thresholds the real model cannot meet.
TEST(WhisperModelTest, fallbackSilenceAndSuppressionRules)
{
    WhisperModel& whisper = model(Dnnl::preferredComputeType());
    const auto speech = readWav(audioFolder + "/en-digits-3.wav");

    // Each failure rule alone sends the window through all three fallbacks; when every attempt
    // fails, the likeliest is kept, never worse than the greedy one (the last, hottest sample
    // was kept before). Steps of 3.0 make the samples leave the greedy path of the confident
    // tiny model; speech played backwards and English read as Spanish leave it unsure.
    WhisperDecodingOptions byAverage, byFirstToken, byCompression;
    byAverage.logProbThreshold = 0.5f; // log-probabilities are never above 0
    byFirstToken.firstTokenLogProbThreshold = 0.5f;
    byCompression.compressionRatioThreshold = 0.0f;
    WhisperDecodingOptions rules[] = {byAverage, byFirstToken, byCompression};
    for (auto& rule : rules)
        rule.temperatureIncrement = 3.0f;
    std::vector<float> backwards = readWav(audioFolder + "/en-digits-5.wav");
    std::reverse(backwards.begin(), backwards.end());
    const std::vector<std::pair<std::vector<float>, std::string>> inputs{
        {speech, "en"}, {backwards, "en"}, {readWav(audioFolder + "/en-digits-1.wav"), "es"}};
    for (std::size_t input = 0; input < inputs.size(); ++input) {
        const auto& [samples, language] = inputs[input];
        const auto greedy = decodeWindow(whisper, samples, language);
        for (int rule = 0; rule < 3; ++rule) {
            SCOPED_TRACE("input " + std::to_string(input) + ", rule " + std::to_string(rule));
            const auto fallen = decodeWindow(whisper, samples, language, rules[rule]);
            EXPECT_EQ(fallen.decodes, 4);
            EXPECT_FALSE(fallen.silent);
            EXPECT_FALSE(fallen.tokens.empty());
            EXPECT_GE(fallen.averageLogProb, greedy.averageLogProb);
        }
    }

    // Speech with a no-speech probability above the threshold and a poor average counts as silence.
    WhisperDecodingOptions unreachable = byAverage;
    unreachable.noSpeechThreshold = -1.0f;
    const auto silent = decodeWindow(whisper, speech, "en", unreachable);
    EXPECT_TRUE(silent.silent);
    EXPECT_EQ(silent.temperature, 0.0f);
    EXPECT_EQ(silent.text, "");
    // A high no-speech probability alone does not drop confidently decoded speech.
    WhisperDecodingOptions confident;
    confident.noSpeechThreshold = -1.0f;
    const auto kept = decodeWindow(whisper, speech, "en", confident);
    EXPECT_FALSE(kept.silent);
    EXPECT_EQ(kept.text, " nine eight seven six five four");

    // Without the empty answer the model must put some word on silence.
    WhisperDecodingOptions noBlank;
    noBlank.suppressBlank = true;
    const auto forced = decodeWindow(whisper, std::vector<float>(32000, 0.0f), "en", noBlank);
    EXPECT_FALSE(forced.tokens.empty());
    EXPECT_GT(forced.noSpeechProb, 0.9);
    WhisperDecodingOptions noNine;
    noNine.suppressTokens = {292};
    const auto withoutNine = decodeWindow(whisper, speech, "en", noNine);
    ASSERT_FALSE(withoutNine.tokens.empty());
    EXPECT_THAT(withoutNine.tokens, testing::Not(testing::Contains(292)));

    WhisperDecodingOptions shortOutput;
    shortOutput.sampleLength = 2;
    EXPECT_EQ(decodeWindow(whisper, speech, "en", shortOutput).tokens, (std::vector<int>{292, 288}));
}

// Above temperature 0 each token is drawn from the k most likely ones, flattened by the
// temperature: a very hot sampler leaves the greedy path, yet never the top k.
TEST(WhisperModelTest, samplingDrawsFromTheTopTokensAtTheTemperature)
{
    WhisperModel& whisper = model(DataType::float32);
    const auto speech = readWav(audioFolder + "/en-digits-3.wav");
    const auto encoded = whisper.encoder().encode(whisper.frontEnd().compute(speech));
    auto first = firstStepLogits(whisper, speech, {389, 390, 491, 495});
    std::vector<int> ranked(first.size());
    std::iota(ranked.begin(), ranked.end(), 0);
    std::sort(ranked.begin(), ranked.end(), [&](int a, int b) { return first[std::size_t(a)] > first[std::size_t(b)]; });
    const std::vector<int> topFive(ranked.begin(), ranked.begin() + 5);

    WhisperWindowDecoder windows(whisper.config(), whisper.decoder(), whisper.tokenizer());
    WhisperDecodingOptions hot;
    hot.temperature = 100.0f;
    hot.temperatureFallbacks = 0;
    hot.sampleLength = 6;
    WhisperDecodingOptions hotSingle = hot;
    hotSingle.topK = 1;
    const auto greedy = decodeWindow(whisper, speech, "en").tokens;
    int leftGreedy = 0;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        std::mt19937_64 random(seed);
        const auto sampled = windows.decode(encoded, 390, hot, random);
        ASSERT_FALSE(sampled.tokens.empty());
        EXPECT_THAT(topFive, testing::Contains(sampled.tokens[0])) << seed;
        EXPECT_FLOAT_EQ(sampled.temperature, 100.0f);
        if (sampled.tokens[0] != greedy[0])
            ++leftGreedy;
        EXPECT_EQ(windows.decode(encoded, 390, hotSingle, random).tokens, greedy) << seed;
    }
    EXPECT_GE(leftGreedy, 5);
}

TEST(WhisperTokenizerTest, decodesBytesSkipsSpecialTokensAndRepairsCutCharacters)
{
    const WhisperTokenizer tokenizer(modelFolder + "/tokenizer.json");
    const int three = tokenizer.tokenId("Ġthree");
    const int seven = tokenizer.tokenId("seven");
    ASSERT_GE(three, 0);
    EXPECT_EQ(tokenizer.decode({389, three, 495, seven, 388}), " threeseven");
    // "é" is two byte tokens; the first alone is a cut character.
    const int lead = tokenizer.tokenId("Ã"), trail = tokenizer.tokenId("©");
    EXPECT_EQ(tokenizer.decode({lead, trail}), "\xc3\xa9");
    EXPECT_EQ(tokenizer.decode({three, lead}), " three\xef\xbf\xbd");
    EXPECT_EQ(tokenizer.decode({-1, 100000}), "");
}

// Checkpoints may list the timestamp tokens as non-special added tokens; a timestamp the
// sampler picks must still not reach the text, while a plain added word does.
TEST(WhisperTokenizerTest, controlTokensNeverReachTheText)
{
    nlohmann::json root = nlohmann::json::parse(std::ifstream(modelFolder + "/tokenizer.json"));
    for (auto& added : root["added_tokens"])
        if (added["content"] == "<|0.00|>" || added["content"] == "<|en|>")
            added["special"] = false;
    root["added_tokens"].push_back({{"id", 1997}, {"content", " hello"}, {"special", false}});
    const std::string path = testing::TempDir() + "/whisper-tokenizer-" + std::to_string(::getpid()) + ".json";
    std::ofstream(path, std::ios::trunc) << root.dump();
    const WhisperTokenizer tokenizer(path);
    std::remove(path.c_str());
    EXPECT_EQ(tokenizer.decode({496, 269, 390, 1997, 1996}), " three hello");
}

TEST(WhisperWindowDecoderTest, compressionRatioFlagsRepetition)
{
    EXPECT_EQ(WhisperWindowDecoder::compressionRatio(""), 0.0);
    EXPECT_LT(WhisperWindowDecoder::compressionRatio(" three seven one"), 2.4);
    std::string repeated;
    for (int i = 0; i < 40; ++i)
        repeated += " three seven";
    EXPECT_GT(WhisperWindowDecoder::compressionRatio(repeated), 2.4);
}

// With timestamps every phrase starts and ends with a time, the first within a second of the
// window's start and none earlier than the one before, whatever the sampler draws: the small
// model was never taught them, so only the rules give its output that shape.
TEST(WhisperWindowDecoderTest, timestampsComeInOrderAroundEachPhrase)
{
    WhisperModel& whisper = model(DataType::float32);
    const int begin = whisper.config().noTimestamps + 1;
    const auto isTime = [&](int token) { return token >= begin; };
    for (const float temperature : {0.0f, 1.5f}) {
        SCOPED_TRACE(temperature);
        WhisperDecodingOptions timed;
        timed.timestamps = true;
        timed.temperature = temperature;
        timed.temperatureFallbacks = 0;
        timed.topK = 50;
        const auto attempt = decodeWindow(whisper, readWav(audioFolder + "/en-digits-4.wav"), "en", timed);
        const std::vector<int>& tokens = attempt.tokens;
        ASSERT_GE(tokens.size(), 2u);
        EXPECT_TRUE(isTime(tokens.front()));
        EXPECT_LE(tokens.front(), begin + 50);
        EXPECT_TRUE(std::none_of(tokens.begin(), tokens.end(), [&](int t) { return t == begin - 1; }));
        int lastTime = begin;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (!isTime(tokens[i])) continue;
            EXPECT_GE(tokens[i], lastTime) << "at " << i;
            lastTime = tokens[i];
            // A time between words closes one phrase and is followed by the next one's start.
            if (i > 0 && i + 1 < tokens.size() && !isTime(tokens[i - 1])) EXPECT_TRUE(isTime(tokens[i + 1])) << "at " << i;
            // Never three times in a row.
            if (i >= 2) EXPECT_FALSE(isTime(tokens[i - 1]) && isTime(tokens[i - 2])) << "at " << i;
        }
        EXPECT_EQ(attempt.text.find("<|"), std::string::npos);
    }
}

TEST(WhisperWindowDecoderTest, phrasesAreTheTextBetweenTimes)
{
    WhisperModel& whisper = model(DataType::float32);
    WhisperWindowDecoder windows(whisper.config(), whisper.decoder(), whisper.tokenizer());
    const int t = whisper.config().noTimestamps + 1; // <|0.00|>, then one per 20 ms
    const int nine = 292, eight = 288;
    const std::string nineText = whisper.tokenizer().decode({nine}), eightText = whisper.tokenizer().decode({eight});
    using P = WhisperWindowDecoder::Phrase;
    const auto same = [](const std::vector<P>& a, const std::vector<P>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const P& x, const P& y) {
            return std::abs(x.start - y.start) < 1e-9 && std::abs(x.end - y.end) < 1e-9 && x.text == y.text;
        });
    };
    const struct {
        const char* name;
        std::vector<int> tokens;
        std::vector<P> phrases;
    } cases[] = {
        {"two closed phrases", {t, nine, eight, t + 50, t + 50, eight, t + 100},
         {{0.0, 1.0, nineText + eightText}, {1.0, 2.0, eightText}}},
        {"a new start after an end", {t + 10, nine, t + 40, t + 60, eight, t + 90},
         {{0.2, 0.8, nineText}, {1.2, 1.8, eightText}}},
        {"the last phrase left open", {t, nine, t + 40, t + 60, eight}, {{0.0, 0.8, nineText}, {1.2, 12.0, eightText}}},
        {"times without words", {t, t + 10}, {}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(same(windows.phrases(c.tokens, 12.0), c.phrases)) << c.name;
}
