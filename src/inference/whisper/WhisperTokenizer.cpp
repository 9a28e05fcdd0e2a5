/*
 * Reads a tokenizer.json byte-level BPE vocabulary into a byte string and special flag per id and
 * a text-to-id map, then turns ids back into UTF-8 text. Vocabulary entries are spelled in
 * printable code points and are converted back to raw bytes through codePointToByte and
 * utf8Sequence. Added tokens are kept as written, or blanked when special. decode joins the raw
 * bytes and repairs invalid UTF-8 with validUtf8. checkCovers compares the map with the
 * configuration's special tokens and vocabulary size; every failure raises ModelLoadError naming
 * the path.
 */
#include "inference/whisper/WhisperTokenizer.h"

#include "inference/common/ModelLoadError.h"
#include "inference/whisper/WhisperConfig.h"

#include <array>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

// Byte-level BPE spells each byte as one printable code point (the GPT-2 table); this maps
// the code points back to bytes, or -1.
std::unordered_map<char32_t, int> codePointToByte()
{
    std::unordered_map<char32_t, int> table;
    int extra = 0;
    for (int byte = 0; byte < 256; ++byte) {
        // Printable bytes keep their own code point; every other byte takes the next code point
        // from 256 up, in byte order. Byte 0 becomes U+0100, and space becomes U+0120, because 32
        // non-printable bytes precede it.
        const bool printable = (byte >= '!' && byte <= '~') || (byte >= 0xa1 && byte <= 0xac) ||
                               (byte >= 0xae && byte <= 0xff);
        table[printable ? char32_t(byte) : char32_t(256 + extra++)] = byte;
    }
    return table;
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when invalid.
std::size_t utf8Sequence(const std::string& text, std::size_t i, char32_t& codePoint)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length;
    char32_t minimum;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xe0) == 0xc0) {
        // Each branch sets the payload bits of the lead byte and the smallest code point its
        // length may encode, so overlong forms are rejected below.
        length = 2, codePoint = lead & 0x1f, minimum = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3, codePoint = lead & 0x0f, minimum = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4, codePoint = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xc0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3f);
    }
    // Example: "\xc0\x80" decodes to 0, below the two-byte minimum 0x80, so it is invalid;
    // surrogates and values above U+10FFFF are refused too.
    if (codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return 0;
    return length;
}

std::string validUtf8(const std::string& bytes)
{
    std::string result;
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t codePoint;
        const std::size_t length = utf8Sequence(bytes, i, codePoint);
        // Each bad byte becomes U+FFFD on its own and decoding resumes at the next byte. A
        // three-byte character cut to "\xe2\x82" thus yields two replacement characters.
        if (length == 0) {
            result += "\xef\xbf\xbd";
            ++i;
        } else {
            result.append(bytes, i, length);
            i += length;
        }
    }
    return result;
}

} // namespace

WhisperTokenizer::WhisperTokenizer(const std::string& path) : path_(path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ModelLoadError(path + ": file is missing or unreadable");
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(text.str());
    } catch (const nlohmann::json::exception& error) {
        throw ModelLoadError(path + ": malformed JSON: " + error.what());
    }
    auto fail = [&](const std::string& problem) { throw ModelLoadError(path + ": " + problem); };
    if (!root.is_object() || !root.contains("model") || !root["model"].is_object() ||
        !root["model"].contains("vocab") || !root["model"]["vocab"].is_object())
        fail("no model.vocab");
    if (root["model"].contains("type") && root["model"]["type"] != "BPE")
        fail("model.type is not BPE");

    const auto bytes = codePointToByte();
    // Grows bytesOf_ and special_ together so both always have the same length. Ids never listed
    // keep empty bytes and a false flag.
    auto place = [&](int id) {
        // Real vocabularies hold tens of thousands of tokens; a huge id is corruption.
        if (id < 0 || id > 1'000'000)
            fail("token id " + std::to_string(id) + " is out of range");
        if (std::size_t(id) >= bytesOf_.size()) {
            bytesOf_.resize(std::size_t(id) + 1);
            special_.resize(std::size_t(id) + 1, false);
        }
    };
    for (const auto& [token, id] : root["model"]["vocab"].items()) {
        if (!id.is_number_integer())
            fail("model.vocab entry \"" + token + "\" has no integer id");
        const int index = id.get<int>();
        place(index);
        std::string raw;
        for (std::size_t i = 0; i < token.size();) {
            char32_t codePoint;
            const std::size_t length = utf8Sequence(token, i, codePoint);
            // A zero length means invalid UTF-8 and is treated the same as a code point that is
            // absent from the table.
            const auto found = length ? bytes.find(codePoint) : bytes.end();
            if (found == bytes.end())
                fail("model.vocab entry \"" + token + "\" is not byte-level text");
            raw += char(found->second);
            i += length;
        }
        bytesOf_[std::size_t(index)] = raw;
        // A later entry with the same text overwrites the id stored here.
        ids_[token] = index;
    }
    if (root.contains("added_tokens") && root["added_tokens"].is_array())
        for (const auto& added : root["added_tokens"]) {
            if (!added.is_object() || !added.contains("id") || !added["id"].is_number_integer() ||
                !added.contains("content") || !added["content"].is_string())
                fail("added_tokens holds an entry without id and content");
            if (added.contains("special") && !added["special"].is_boolean())
                fail("added_tokens entry " + added["id"].dump() + " has a \"special\" flag that is not true or false");
            const int id = added["id"].get<int>();
            place(id);
            const std::string content = added["content"].get<std::string>();
            // Some checkpoints list their timestamps as non-special; no "<|...|>" control
            // token is ever text.
            const bool control = content.size() >= 4 && content.rfind("<|", 0) == 0 &&
                                 content.compare(content.size() - 2, 2, "|>") == 0;
            special_[std::size_t(id)] = control || added.value("special", false);
            // Special tokens keep empty bytes. An added token whose id already has a vocabulary
            // entry replaces that entry's bytes and flag.
            bytesOf_[std::size_t(id)] = special_[std::size_t(id)] ? std::string() : content;
            ids_[content] = id;
        }
}

std::string WhisperTokenizer::decode(const std::vector<int>& tokens) const
{
    std::string raw;
    for (int token : tokens)
        if (token >= 0 && std::size_t(token) < bytesOf_.size() && !special_[std::size_t(token)])
            raw += bytesOf_[std::size_t(token)];
    // The repair runs on the joined bytes, so a character split across tokens survives intact.
    return validUtf8(raw);
}

int WhisperTokenizer::tokenId(const std::string& text) const
{
    const auto found = ids_.find(text);
    return found == ids_.end() ? -1 : found->second;
}

void WhisperTokenizer::checkCovers(const WhisperConfig& config) const
{
    std::vector<std::pair<std::string, int>> specials{
        {"<|startoftranscript|>", config.startOfTranscript},
        {"<|endoftext|>", config.endOfText},
        {"<|notimestamps|>", config.noTimestamps},
        {"<|transcribe|>", config.transcribe}};
    for (const auto& [code, token] : config.languages)
        specials.emplace_back("<|" + code + "|>", token);
    std::string wrong;
    // Every mismatch is collected before throwing, so one error names all the wrong special
    // tokens.
    for (const auto& [text, token] : specials)
        if (tokenId(text) != token)
            wrong += (wrong.empty() ? "" : ", ") + text + " as token " + std::to_string(token);
    if (!wrong.empty())
        throw ModelLoadError(path_ + ": lacks special tokens of generation_config.json: " + wrong);

    constexpr std::size_t listed = 10;
    std::vector<bool> present(std::size_t(config.vocabSize), false);
    // Ids at or above vocabSize are ignored; place() has already kept stored ids non-negative.
    for (const auto& entry : ids_)
        if (entry.second < config.vocabSize)
            present[std::size_t(entry.second)] = true;
    std::string ids;
    std::size_t missing = 0;
    // Every missing id is counted, but only the first ten are listed, and "..." marks the rest.
    for (std::size_t id = 0; id < present.size(); ++id)
        if (!present[id] && ++missing <= listed)
            ids += (missing > 1 ? ", " : "") + std::to_string(id);
    if (missing > 0)
        throw ModelLoadError(path_ + ": no token for " + std::to_string(missing) + " of the " +
                             std::to_string(config.vocabSize) +
                             " ids of config.json \"vocab_size\" (" + ids +
                             (missing > listed ? ", ..." : "") + ")");
}
