/*
 * Checks text cleanup against fixed expected outputs. The sanitizer must drop a short bracket tag
 * at the start, shorten runs of blanks and repeated end marks, and empty a line that is only
 * filler. The Chinese and Japanese normalizers must remove spaces next to ideographs, kana or
 * full-width marks, and keep spaces that border Latin words.
 */
#include "core/session/ChineseText.h"
#include "core/session/JapaneseText.h"
#include "core/session/TranscriptSanitizer.h"

#include <gtest/gtest.h>

TEST(TranscriptSanitizer, Cleans)
{
    // The rows cover these edges: only the first tag at the start goes, so '(applause)' survives
    // after '[Music]'. A filler phrase clears the line only when nothing else is left. Two dots
    // stay, while four become one. A blank run that holds a newline becomes one space, while a
    // lone newline stays.
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"  [Music] Hello   world!!!  ", "Hello world!"},
        {"(applause)", ""},
        {"   \n ", ""},
        {"Thanks for watching!", ""},
        {"THANK YOU FOR WATCHING.", ""},
        {"  [BLANK_AUDIO]  ", ""},
        {"Subtitles by the Amara.org community", ""},
        {"Să vă mulțumim pentru vizionare!", ""},
        {"Abonati-va la canal!", ""},
        {"[Music] Thanks for watching!", ""},
        {"Thanks for watching! See you tomorrow.", "Thanks for watching! See you tomorrow."},
        // A bracket group longer than 40 characters is kept, as is a tag in the middle.
        {"[this bracket group is far longer than forty chars] Hi",
         "[this bracket group is far longer than forty chars] Hi"},
        {"Hello [Music] there", "Hello [Music] there"},
        {"[Music] (applause) Hi", "(applause) Hi"},
        {"Wait..", "Wait.."},
        {"Wait....", "Wait."},
        {"Really?!?!", "Really?!?!"},
        {"No!!! Yes???", "No! Yes?"},
        {"line one\nline two", "line one\nline two"},
        {"line one \nline two", "line one line two"},
        {"tab\t\there", "tab here"},
    };
    for (const auto& c : cases) {
        // Streaming the raw input on failure names the row that broke.
        EXPECT_EQ(TranscriptSanitizer::clean(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected))
            << c.input;
    }
}

TEST(CjkSpacing, ChineseAndJapanese)
{
    EXPECT_EQ(ChineseText::normalizeSpacing(QString::fromUtf8("你好 世界 。")),
              QString::fromUtf8("你好世界。"));
    // A full-width comma or exclamation mark loses the space after it, just as an ideograph does.
    EXPECT_EQ(ChineseText::normalizeSpacing(QString::fromUtf8("你好， 世界！ 再见")),
              QString::fromUtf8("你好，世界！再见"));
    // The space between an ASCII full stop and the ideograph after it is removed.
    EXPECT_EQ(ChineseText::normalizeSpacing(QString::fromUtf8("Hello. 世界")),
              QString::fromUtf8("Hello.世界"));
    // The outer spaces are trimmed, and the space between a Latin word and an ideograph is kept.
    EXPECT_EQ(ChineseText::normalizeSpacing(QString::fromUtf8(" GPU 模型 ")),
              QString::fromUtf8("GPU 模型"));
    // An ASCII mark may close the gap to the ideograph after it, never to the one before it.
    EXPECT_EQ(ChineseText::normalizeSpacing(QString::fromUtf8("他说 ... 然后")),
              QString::fromUtf8("他说 ...然后"));
    // A dot that starts a Latin word keeps the space in front of it.
    EXPECT_EQ(ChineseText::normalizeSpacing(QString::fromUtf8("版本 .NET 框架")),
              QString::fromUtf8("版本 .NET 框架"));
    EXPECT_EQ(JapaneseText::normalizeSpacing(QString::fromUtf8("これは テスト です 。")),
              QString::fromUtf8("これはテストです。"));
    EXPECT_EQ(JapaneseText::normalizeSpacing(QString::fromUtf8("「 ｶﾀｶﾅ 」 と 漢字")),
              QString::fromUtf8("「ｶﾀｶﾅ」と漢字"));
    // The space between a Latin word and kana stays, and only the gaps between Japanese characters
    // go.
    EXPECT_EQ(JapaneseText::normalizeSpacing(QString::fromUtf8("Tokyo は 大きい")),
              QString::fromUtf8("Tokyo は大きい"));
}
