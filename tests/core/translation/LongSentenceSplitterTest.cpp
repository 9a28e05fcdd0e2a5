#include "core/translation/LongSentenceSplitter.h"

#include <gtest/gtest.h>

namespace {

int words(const QString& text)
{
    return int(text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
}

int characters(const QString& text)
{
    return int(text.size());
}

} // namespace

TEST(LongSentenceSplitter, PiecesFitAtClausesElseWordsElseCharacters)
{
    struct Case {
        const char* sentence;
        int budget;
        int (*length)(const QString&);
        QStringList pieces;
    };
    const Case cases[] = {
        // Clauses are packed whole while they fit.
        {"a b, c d; e f", 4, words, {"a b, c d;", "e f"}},
        {"a b, c d, e f", 2, words, {"a b,", "c d,", "e f"}},
        // A clause too long is cut between words; what follows joins the last piece.
        {"a b c d, e", 3, words, {"a b c", "d, e"}},
        {"a b c d e", 2, words, {"a b", "c d", "e"}},
        {"  a   b c  ", 2, words, {"a   b", "c"}},
        // Text without blanks (Japanese, Chinese) is cut between characters, after 、 and ，
        // where it can.
        {"一二三四五", 2, characters, {"一二", "三四", "五"}},
        {"一二、三四五，六", 4, characters, {"一二、", "三四五，", "六"}},
        // A character longer than the budget is a piece of its own.
        {"abc", 0, characters, {"a", "b", "c"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LongSentenceSplitter::split(QString::fromUtf8(c.sentence), c.budget, c.length), c.pieces)
            << c.sentence;
}
