#pragma once

#include "inference/common/DataType.h"
#include "inference/whisper/SpanPhrases.h"
#include "inference/whisper/WhisperConfig.h"
#include "inference/whisper/WhisperDecodingOptions.h"
#include "inference/whisper/WhisperResult.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class LogMelSpectrogram;
class WhisperEncoder;
class WhisperDecoder;
class WhisperTokenizer;

// A Whisper checkpoint in the Hugging Face layout (config.json, generation_config.json,
// preprocessor_config.json, tokenizer.json, model.safetensors), loaded once and used from one
// thread at a time. Loading throws ModelLoadError naming the file and the problem.
class WhisperModel {
public:
    struct LoadOptions {
        // bfloat16 where the CPU multiplies it natively, float32 elsewhere; float32 gives
        // reference precision.
        DataType computeType = preferredComputeType();
        // The decoder's per-token layers hold int8 weights with a scale per row: a quarter of
        // float32's bytes to read per token, and no worse a word error rate on trained weights
        // (benchmarks/results/live-context.md). false keeps the compute type: the reference.
        bool int8Decoder = true;
        // With int8Decoder: those layers also quantise their inputs to int8 and multiply in
        // integers (Int8Rows::Products::int8Inputs), 2-4x quicker products. Off until the
        // trained-weights check shows no loss: on the reference models it moves first-step
        // logits twice as far as int8 weights alone.
        bool int8Inputs = false;
        // The encoder's products in integers, each input row quantised with a scale of its own
        // (Linear::Layout::int8Packed): 1.5-3x float32's rate where the CPU has no bfloat16
        // products.
        bool int8Encoder = false;
        static DataType preferredComputeType();
    };

    explicit WhisperModel(const std::string& folder);
    WhisperModel(const std::string& folder, const LoadOptions& options);
    ~WhisperModel();

    // samples: mono float audio at 16 kHz. Each 30-second window gives one result, in order
    // (up to the window where options.stop answered true, which ends without a result when the
    // encoder was under way);
    // a window judged silent, or holding no audible sound, gives an empty text. language: a
    // code such as "en"; throws std::invalid_argument when the model has no such language.
    // contextFloor 0 encodes every window whole, as the model was trained; otherwise a window
    // is encoded over its own length rounded up to whole seconds (so shapes, and their compiled
    // kernels, repeat), at least contextFloor samples and at most the whole window: quicker
    // for short audio. The floor must be whole seconds.
    std::vector<WhisperResult> transcribe(const std::vector<float>& samples16k,
                                          const std::string& language,
                                          const WhisperDecodingOptions& options = {},
                                          int contextFloor = 0);

    using Span = SpanPhrases::Span;
    // Several pieces of audio side by side in one window of at most 30 s, each in its own span
    // with silence around its sound: the window is encoded once, as transcribe() encodes a
    // window, and decoded once with timestamps, its phrases shared out by SpanPhrases. One
    // result per span, in order, from the first up to where the model stopped: the spans after
    // it are the caller's to lay into a next window. None when the decode failed its checks at
    // every temperature or its phrases could not be shared out; the caller then transcribes
    // the pieces one by one. Spans are in order and do not overlap. Throws as transcribe() does,
    // and std::invalid_argument for a span outside the window.
    std::optional<std::vector<WhisperResult>> transcribeSpans(const std::vector<float>& window,
                                                              const std::vector<Span>& spans,
                                                              const std::string& language,
                                                              const WhisperDecodingOptions& options = {},
                                                              int contextFloor = 0);

    // The language codes the model knows, in token order ("en", "zh", ...).
    std::vector<std::string> languages() const;

    const WhisperConfig& config() const { return config_; }
    DataType computeType() const { return computeType_; }
    const LogMelSpectrogram& frontEnd() const { return *frontEnd_; }
    const WhisperEncoder& encoder() const { return *encoder_; }
    WhisperDecoder& decoder() { return *decoder_; }
    const WhisperTokenizer& tokenizer() const { return *tokenizer_; }

private:
    // The prompt's token for a language code; throws std::invalid_argument for an unknown one.
    int languageTokenOf(const std::string& language) const;
    // The samples a window of this many is encoded over (see transcribe()).
    std::size_t contextOf(std::size_t samples, int contextFloor) const;

    WhisperConfig config_;
    DataType computeType_;
    std::unique_ptr<WhisperTokenizer> tokenizer_;
    std::unique_ptr<LogMelSpectrogram> frontEnd_;
    std::unique_ptr<WhisperEncoder> encoder_;
    std::unique_ptr<WhisperDecoder> decoder_;
};
