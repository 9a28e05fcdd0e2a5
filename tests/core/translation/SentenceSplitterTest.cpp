#include "core/translation/SentenceSplitter.h"

#include <gtest/gtest.h>

TEST(SentenceSplitter, SplitsAtSentenceEndsAndTrims)
{
    const std::pair<const char*, QStringList> cases[] = {
        {"Where are you? I am here.", {"Where are you?", "I am here."}},
        {"  It rained. We stayed in.  ", {"It rained.", "We stayed in."}},
        // Transcripts often continue in lower case after a full stop.
        {"Three seven. one two.", {"Three seven.", "one two."}},
        {"ok. so we go? yes", {"ok.", "so we go?", "yes"}},
        // Abbreviations and initials do not end a sentence.
        {"Bring fruit, e.g. apples and pears.", {"Bring fruit, e.g. apples and pears."}},
        {"J. r. r. wrote it.", {"J. r. r. wrote it."}},
        {"今日は晴れです。明日は雨です。", {"今日は晴れです。", "明日は雨です。"}},
        {"no punctuation at all", {"no punctuation at all"}},
        {" \n ", {}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(SentenceSplitter::split(QString::fromUtf8(text)), expected) << text;
}
