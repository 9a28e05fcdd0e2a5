#pragma once

// A form the transcript can be exported in: the file format and, for subtitles, which text the
// cues hold.
struct ExportChoice {
    enum class Format { text, subRip, webVtt };
    // Text files hold the original, and the translation under its own heading when there is one,
    // whatever this says.
    enum class Content { original, translation, both };

    Format format = Format::text;
    Content content = Content::original;

    bool operator==(const ExportChoice&) const = default;
};
