#pragma once

#include "core/session/EngineOutput.h"
#include "inference/whisper/WhisperModel.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

// Lays segments side by side into shared windows, each between its padding, and has each window
// transcribed at once; where a window cannot be, its segments are transcribed alone.
class WindowPacker {
public:
    struct Layout {
        std::size_t window = 0;  // the most a window holds, in samples
        std::size_t padding = 0; // silence on each side of a segment
        std::size_t ending = 0;  // silence after the last segment, so the model hears it end
    };
    struct Window {
        std::vector<float> samples;
        std::vector<WhisperModel::Span> spans; // one per segment laid, each with its padding
    };
    // Outputs for the window's spans from the first up to where the model stopped (the
    // segments after it are laid again at the start of the next window), or none to have each
    // transcribed alone.
    using Shared = std::function<std::optional<std::vector<EngineOutput>>(const Window&)>;
    using Alone = std::function<EngineOutput(std::vector<float> samples)>;

    // One output per segment, in order. A segment too long to share a window goes alone.
    static std::vector<EngineOutput> transcribe(std::vector<std::vector<float>> segments, const Layout& layout,
                                                const Shared& shared, const Alone& alone);
};
