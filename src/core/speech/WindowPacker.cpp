/*
 * Packs segments into shared windows in order, greedily. Each segment takes its length plus
 * padding on both sides, and a window holds at most window minus ending samples. A window is
 * flushed when the next segment would overflow it. Segments the shared callback returned no output
 * for stay laid and start the next window. A missing or empty result sends every laid segment to
 * the alone callback.
 */
#include "core/speech/WindowPacker.h"

std::vector<EngineOutput> WindowPacker::transcribe(std::vector<std::vector<float>> segments, const Layout& layout,
                                                   const Shared& shared, const Alone& alone)
{
    std::vector<EngineOutput> outputs(segments.size());
    // For example, a window of 480000 samples with an ending of 16000 and padding of 8000 gives
    // room 464000. A segment then shares a window only if it has at most 448000 samples.
    const std::size_t room = layout.window - layout.ending;
    const auto slot = [&](std::size_t segment) { return segments[segment].size() + 2 * layout.padding; };
    std::vector<std::size_t> laid; // segments in the window being filled
    std::size_t filled = 0;
    const auto flush = [&] {
        Window window;
        for (std::size_t segment : laid) {
            window.spans.push_back({window.samples.size(), window.samples.size() + slot(segment)});
            window.samples.resize(window.samples.size() + layout.padding, 0.0f);
            window.samples.insert(window.samples.end(), segments[segment].begin(), segments[segment].end());
            window.samples.resize(window.spans.back().end, 0.0f);
        }
        window.samples.resize(window.samples.size() + layout.ending, 0.0f);
        std::size_t done = 0;
        // A window that gave nothing would come back the same: its segments go alone instead.
        if (const std::optional<std::vector<EngineOutput>> results = shared(window); results && !results->empty()) {
            for (; done < results->size() && done < laid.size(); ++done) outputs[laid[done]] = (*results)[done];
        } else {
            for (; done < laid.size(); ++done) outputs[laid[done]] = alone(std::move(segments[laid[done]]));
        }
        // Each flush removes at least one segment, through shared output or alone, so the loops
        // that call it always end. The segments left keep their order.
        laid.erase(laid.begin(), laid.begin() + std::ptrdiff_t(done));
        filled = 0;
        for (std::size_t segment : laid) filled += slot(segment);
    };
    for (std::size_t segment = 0; segment < segments.size(); ++segment) {
        if (slot(segment) > room) {
            outputs[segment] = alone(std::move(segments[segment]));
            continue;
        }
        while (!laid.empty() && filled + slot(segment) > room) flush();
        filled += slot(segment);
        laid.push_back(segment);
    }
    while (!laid.empty()) flush();
    return outputs;
}
