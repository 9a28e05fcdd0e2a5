// A Whisper model folder with one of its four JSON files replaced by the fuzzer's bytes (the
// first byte picks which); the others are small valid files, so every reader is reached. A
// folder must be rejected with ModelLoadError or give tokens inside the vocabulary.
#include "inference/common/ModelLoadError.h"
#include "inference/whisper/WhisperConfig.h"
#include "support/FuzzWorkspace.h"

#include <array>
#include <cstdlib>

namespace {

// vocab_size 1997 keeps every special id named in the other files (220 to 395) inside the
// vocabulary, so the valid files alone pass the token range checks below.
constexpr std::string_view config = R"({"model_type": "whisper", "vocab_size": 1997,
 "num_mel_bins": 128, "d_model": 64, "encoder_layers": 1, "decoder_layers": 1,
 "encoder_attention_heads": 2, "decoder_attention_heads": 2, "encoder_ffn_dim": 128,
 "decoder_ffn_dim": 128, "max_source_positions": 1500, "max_target_positions": 448,
 "scale_embedding": false, "activation_function": "gelu"})";

// nb_max_frames 3000 is twice max_source_positions 1500, and n_fft 400 is below n_samples 480000,
// matching the relations checked at the end.
constexpr std::string_view preprocessor = R"({"chunk_length": 30, "feature_size": 128,
 "hop_length": 160, "n_fft": 400, "n_samples": 480000, "nb_max_frames": 3000,
 "sampling_rate": 16000})";

constexpr std::string_view generation = R"({"begin_suppress_tokens": [220, 388],
 "decoder_start_token_id": 389, "eos_token_id": 388, "no_timestamps_token_id": 394,
 "lang_to_id": {"<|en|>": 390, "<|es|>": 391}, "task_to_id": {"transcribe": 393, "translate": 392}})";

constexpr std::string_view tokenizer = R"({"model": {"type": "BPE", "vocab": {"a": 0, "b": 1}},
 "added_tokens": [{"id": 388, "content": "<|endoftext|>", "special": true},
 {"id": 395, "content": "<|nospeech|>", "special": true}]})";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An empty input has no selector byte, and reading data[0] would go out of bounds.
    if (size == 0)
        return 0;
    const std::array<std::pair<std::string_view, std::string_view>, 4> files{{
        {"config.json", config},
        {"preprocessor_config.json", preprocessor},
        {"generation_config.json", generation},
        {"tokenizer.json", tokenizer},
    }};
    // The first byte picks the file modulo four: for example, byte 6 gives 6 % 4 = 2, which is
    // generation_config.json. The remaining size - 1 bytes, possibly none, become that file's
    // content.
    const std::size_t replaced = data[0] % files.size();
    // All four files are rewritten on every run, so a file replaced by the previous input goes
    // back to its valid form.
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i == replaced)
            FuzzWorkspace::write(files[i].first, data + 1, size - 1);
        else
            FuzzWorkspace::write(files[i].first, files[i].second);
    }
    try {
        const WhisperConfig loaded = WhisperConfig::load(FuzzWorkspace::folder().string());
        // Each special token the loader resolved must be a valid index into the vocabulary; any
        // out-of-range id aborts.
        for (int token : {loaded.startOfTranscript, loaded.endOfText, loaded.noTimestamps,
                          loaded.transcribe, loaded.noSpeech})
            if (token < 0 || token >= loaded.vocabSize)
                std::abort();
        // Every language entry must also resolve again by its code to a non-negative token.
        for (const auto& [code, token] : loaded.languages)
            if (token < 0 || token >= loaded.vocabSize || loaded.languageToken(code) < 0)
                std::abort();
        if (loaded.windowFrames != 2 * loaded.sourcePositions || loaded.hopLength <= 0 ||
            loaded.fftSize > loaded.windowSamples)
            std::abort();
    } catch (const ModelLoadError&) {
    }
    // A ModelLoadError for malformed input is expected and swallowed; any other exception escapes
    // to the fuzzer as a crash.
    return 0;
}
