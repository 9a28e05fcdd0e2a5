// vocab.json of a translation direction, read by the tokenizer beside a valid
// marian-config.json. source.spm is present but empty: it is checked for first and loaded
// last, so every vocabulary is read and then the load ends with TranslationError.
#include "core/translation/MarianTokenizer.h"
#include "core/translation/TranslationError.h"
#include "support/FuzzWorkspace.h"

#include <cstdlib>

namespace {

constexpr std::string_view config = R"({"max_length": 64, "eos_token_id": 0,
 "pad_token_id": 108, "decoder_start_token_id": 108, "vocab_size": 109, "d_model": 32})";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool prepared = [] {
        FuzzWorkspace::write("marian-config.json", config);
        FuzzWorkspace::write("source.spm", std::string_view());
        return true;
    }();
    (void)prepared;
    FuzzWorkspace::write("vocab.json", data, size);
    try {
        MarianTokenizer tokenizer(QString::fromStdString(FuzzWorkspace::folder().string()));
        std::abort(); // an empty source.spm never loads
    } catch (const TranslationError& error) {
        if (error.kind() != TranslationError::Case::modelLoadFailed)
            std::abort();
    }
    return 0;
}
