#pragma once

#include <string>
#include <unordered_map>
#include <vector>

struct WhisperConfig;

// The byte-level BPE vocabulary of tokenizer.json, used to turn generated token ids into text.
class WhisperTokenizer {
public:
    // Throws ModelLoadError naming the file and the problem.
    explicit WhisperTokenizer(const std::string& path);

    // UTF-8 text of the tokens; special and "<|...|>" control tokens (timestamps included)
    // and unknown ids are left out, and byte sequences that do not form valid UTF-8 (a
    // character cut off at the end) become U+FFFD.
    std::string decode(const std::vector<int>& tokens) const;

    // The id of a token given by its text (regular or added), or -1.
    int tokenId(const std::string& text) const;

    // Throws ModelLoadError naming what is missing unless every id of the model's vocabulary
    // has a token and each special token of the configuration is the token of its id: a
    // tokenizer of another model would otherwise turn the output into nothing.
    void checkCovers(const WhisperConfig& config) const;

private:
    std::string path_;
    std::vector<std::string> bytesOf_; // raw bytes of each regular or non-special added token
    std::vector<bool> special_;
    std::unordered_map<std::string, int> ids_;
};
