#pragma once

#include <string>
#include <unordered_map>
#include <vector>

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

private:
    std::vector<std::string> bytesOf_; // raw bytes of each regular or non-special added token
    std::vector<bool> special_;
    std::unordered_map<std::string, int> ids_;
};
