#include "core/speech/WindowPacker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// Windows of 100 samples: 5 of padding each side of a segment, 10 of quiet at the end.
const WindowPacker::Layout layout{100, 5, 10};

// Segment i holds `length` samples of the value i + 1, so a window's spans say whose they are.
std::vector<std::vector<float>> segmentsOf(const std::vector<std::size_t>& lengths)
{
    std::vector<std::vector<float>> segments;
    for (std::size_t i = 0; i < lengths.size(); ++i) segments.emplace_back(lengths[i], float(i + 1));
    return segments;
}

int ownerOf(const WindowPacker::Window& window, const WhisperModel::Span& span)
{
    return int(window.samples[span.start + layout.padding]) - 1;
}

EngineOutput text(const QString& text) { return EngineOutput{text, QStringLiteral("en")}; }

struct Packing {
    std::vector<std::vector<int>> windows; // the segments of each shared window, in order
    std::vector<int> alone;
    QStringList texts;
};

// Windows answer for their first `answered(window)` spans (all when it is larger), or not at all.
Packing run(const std::vector<std::size_t>& lengths,
        const std::function<std::optional<std::size_t>(const std::vector<int>&)>& answered)
{
    Packing result;
    const auto outputs = WindowPacker::transcribe(
        segmentsOf(lengths), layout,
        [&](const WindowPacker::Window& window) -> std::optional<std::vector<EngineOutput>> {
            std::vector<int> owners;
            EXPECT_LE(window.samples.size(), layout.window);
            EXPECT_EQ(window.samples.size(), window.spans.back().end + layout.ending);
            for (const auto& span : window.spans) {
                owners.push_back(ownerOf(window, span));
                EXPECT_EQ(span.end - span.start, lengths[std::size_t(owners.back())] + 2 * layout.padding);
                EXPECT_EQ(std::count(window.samples.begin() + std::ptrdiff_t(span.start),
                                     window.samples.begin() + std::ptrdiff_t(span.end), float(owners.back() + 1)),
                          std::ptrdiff_t(lengths[std::size_t(owners.back())]));
            }
            result.windows.push_back(owners);
            const std::optional<std::size_t> count = answered(owners);
            if (!count) return std::nullopt;
            std::vector<EngineOutput> outputs;
            for (std::size_t i = 0; i < std::min(*count, owners.size()); ++i)
                outputs.push_back(text(QStringLiteral("shared %1").arg(owners[i])));
            return outputs;
        },
        [&](std::vector<float> samples) {
            const int owner = int(samples.front()) - 1;
            EXPECT_EQ(samples.size(), lengths[std::size_t(owner)]);
            result.alone.push_back(owner);
            return text(QStringLiteral("alone %1").arg(owner));
        });
    for (const EngineOutput& output : outputs) result.texts << output.text;
    return result;
}

} // namespace

// Slots of 10 + 20 + 30 + 25 + 10 samples: the first three fill a window's 90 of room, and so on.
TEST(WindowPacker, SegmentsFillWindowsInOrderAndEachGetsItsOwnText)
{
    const Packing all = run({10, 20, 30, 25, 10}, [](const std::vector<int>&) { return 99u; });
    EXPECT_EQ(all.windows, (std::vector<std::vector<int>>{{0, 1, 2}, {3, 4}}));
    EXPECT_TRUE(all.alone.empty());
    EXPECT_EQ(all.texts, (QStringList{"shared 0", "shared 1", "shared 2", "shared 3", "shared 4"}));
}

// What a window leaves is laid again first in the next, until every segment has its text.
TEST(WindowPacker, SegmentsLeftForTheNextWindowStartIt)
{
    const Packing leftLast = run({10, 20, 30, 25, 10}, [](const std::vector<int>& owners) {
        return std::optional<std::size_t>(owners.size() > 1 ? owners.size() - 1 : 1);
    });
    EXPECT_EQ(leftLast.windows, (std::vector<std::vector<int>>{{0, 1, 2}, {2, 3}, {3, 4}, {4}}));
    EXPECT_EQ(leftLast.texts, (QStringList{"shared 0", "shared 1", "shared 2", "shared 3", "shared 4"}));
    EXPECT_TRUE(leftLast.alone.empty());
}

// A window that cannot be shared out, or gives nothing, has its segments transcribed alone; a
// segment longer than a window's room goes alone at once.
TEST(WindowPacker, WhatCannotShareAWindowIsTranscribedAlone)
{
    const Packing refused = run({10, 20, 30, 95, 25, 10}, [](const std::vector<int>& owners) {
        return std::find(owners.begin(), owners.end(), 4) != owners.end() ? std::nullopt
                                                                          : std::optional<std::size_t>(99);
    });
    EXPECT_EQ(refused.windows, (std::vector<std::vector<int>>{{0, 1, 2}, {4, 5}}));
    EXPECT_EQ(refused.alone, (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(refused.texts,
              (QStringList{"shared 0", "shared 1", "shared 2", "alone 3", "alone 4", "alone 5"}));

    const Packing silent = run({10, 20}, [](const std::vector<int>&) { return 0u; });
    EXPECT_EQ(silent.windows, (std::vector<std::vector<int>>{{0, 1}}));
    EXPECT_EQ(silent.texts, (QStringList{"alone 0", "alone 1"}));
}
