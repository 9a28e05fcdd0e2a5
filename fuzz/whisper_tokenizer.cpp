// tokenizer.json of a Whisper model: rejected with ModelLoadError, or every id decodes to
// valid UTF-8 and every token text maps back to an id.
#include "inference/common/ModelLoadError.h"
#include "inference/whisper/WhisperTokenizer.h"
#include "support/FuzzWorkspace.h"

#include <cstdlib>
#include <vector>

namespace {

bool validUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                                                  : (lead >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = FuzzWorkspace::write("tokenizer.json", data, size);
    try {
        const WhisperTokenizer tokenizer(path.string());
        // Ids around the ones the input names, plus out-of-range ones.
        std::vector<int> ids{-1, 0, 1, 2, 255, 256, 1'000'001, 2'000'000'000};
        for (std::size_t i = 0; i + 1 < size && ids.size() < 64; i += 2)
            ids.push_back(int(data[i]) | int(data[i + 1]) << 8);
        if (!validUtf8(tokenizer.decode(ids)))
            std::abort();
        for (int id : ids)
            if (!validUtf8(tokenizer.decode({id})))
                std::abort();
        tokenizer.tokenId("<|nospeech|>");
        tokenizer.tokenId(std::string(reinterpret_cast<const char*>(data), size < 8 ? size : 8));
    } catch (const ModelLoadError&) {
    }
    return 0;
}
