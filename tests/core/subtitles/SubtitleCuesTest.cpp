#include "core/subtitles/SubtitleCues.h"
#include "core/subtitles/SubtitleFormat.h"

#include <gtest/gtest.h>

namespace {

QString joined(const QList<SubtitleCue>& cues, const QString& separator = QStringLiteral(" "))
{
    QStringList parts;
    for (const SubtitleCue& cue : cues) parts << cue.lines.join(separator);
    return parts.join(separator);
}

void expectWithinTheRules(const QList<SubtitleCue>& cues)
{
    for (const SubtitleCue& cue : cues) {
        EXPECT_GE(cue.lines.size(), 1);
        EXPECT_LE(cue.lines.size(), SubtitleCues::maximumLines);
        for (const QString& line : cue.lines)
            EXPECT_LE(line.size(), SubtitleCues::maximumLineLength) << line.toStdString();
        EXPECT_LT(cue.time.start, cue.time.end);
    }
    for (qsizetype i = 1; i < cues.size(); ++i) EXPECT_LE(cues[i - 1].time.end, cues[i].time.start);
}

} // namespace

TEST(SubtitleCues, WrapsIntoAtMostTwoEvenLines)
{
    struct Case {
        QString text;
        std::optional<QStringList> lines;
    };
    const Case cases[] = {
        {"Hello there.", QStringList{"Hello there."}},
        {"   ", QStringList{}},
        {"The quick brown fox jumps over the lazy dog and runs far away.",
         QStringList{"The quick brown fox jumps over", "the lazy dog and runs far away."}},
        // A word longer than a line is cut where the line ends.
        {QString(43, u'a'), QStringList{QString(42, u'a'), "a"}},
        // Text without spaces breaks between characters.
        {QString(60, u'字'), QStringList{QString(42, u'字'), QString(18, u'字')}},
        {QString(90, u'x').replace(44, 1, u' '), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(SubtitleCues::wrap(c.text), c.lines) << c.text.toStdString();
}

TEST(SubtitleCues, ALongSegmentBecomesSeveralCuesThatKeepTheRules)
{
    const QString sentence = QStringLiteral("This sentence has a comma, and it goes on for a while before it ends. ");
    QString text;
    while (text.size() < 300) text += sentence;
    text = text.trimmed();
    const QList<SubtitleCue> cues = SubtitleCues::build({{{10.0, 40.0}, text}});
    ASSERT_GE(cues.size(), 4);
    expectWithinTheRules(cues);
    EXPECT_EQ(joined(cues), text) << "no word is lost or changed";
    EXPECT_DOUBLE_EQ(cues.first().time.start, 10.0);
    EXPECT_NEAR(cues.last().time.end, 40.0, 1e-9);
    // Cut at clause marks where a full cue holds one.
    for (const SubtitleCue& cue : cues.first(cues.size() - 1)) {
        const QChar last = cue.lines.last().back();
        EXPECT_TRUE(last == u',' || last == u'.') << cue.lines.join(' ').toStdString();
    }
    // Times follow the characters: the longest cue lasts longest.
    const auto longest = std::max_element(cues.begin(), cues.end(), [](const SubtitleCue& a, const SubtitleCue& b) {
        return a.lines.join(' ').size() < b.lines.join(' ').size();
    });
    for (const SubtitleCue& cue : cues) EXPECT_LE(cue.time.duration(), longest->time.duration() + 1e-9);
}

TEST(SubtitleCues, EachCueGetsASecondWhereTheSegmentAllows)
{
    // Two full lines, then a word of its own.
    const QString text = QString(41, u'a') + u' ' + QString(41, u'b') + QStringLiteral(" Go.");
    // 3 s for two cues: the short one is raised to a second.
    const QList<SubtitleCue> roomy = SubtitleCues::build({{{0.0, 3.0}, text}});
    ASSERT_EQ(roomy.size(), 2);
    EXPECT_EQ(roomy[1].lines, QStringList{"Go."});
    EXPECT_DOUBLE_EQ(roomy[0].time.duration(), 2.0);
    EXPECT_DOUBLE_EQ(roomy[1].time.duration(), 1.0);
    // 1.5 s cannot give both a second: the time stays shared by characters.
    const QList<SubtitleCue> tight = SubtitleCues::build({{{0.0, 1.5}, text}});
    ASSERT_EQ(tight.size(), 2);
    EXPECT_LT(tight[1].time.duration(), 0.1);
    expectWithinTheRules(tight);
}

TEST(SubtitleCues, CuesNeverOverlapAndEmptySegmentsGiveNone)
{
    const QList<SubtitleCue> cues = SubtitleCues::build({
        {{5.0, 8.0}, "Second."},
        {{0.0, 6.0}, "First, running into the second."},
        {{9.0, 10.0}, "  "},
        {{12.0, 12.0}, "No length at all."},
    });
    ASSERT_EQ(cues.size(), 3);
    EXPECT_EQ(cues[0].lines, QStringList{"First, running into the second."});
    EXPECT_DOUBLE_EQ(cues[0].time.end, 5.0);
    EXPECT_EQ(cues[1].time, (TimeRange{5.0, 8.0}));
    EXPECT_EQ(cues[2].time, (TimeRange{12.0, 13.0}));
    expectWithinTheRules(cues);
}

// The original on the first line and its translation on the second, both cut in step when a
// segment's texts do not fit one cue.
TEST(SubtitleCues, PairedCuesKeepOriginalAboveTranslationInStep)
{
    const QList<SubtitleCue> shortPair = SubtitleCues::buildPaired({{{2.0, 4.0}, "Hello there."}}, {"Hola."});
    ASSERT_EQ(shortPair.size(), 1);
    EXPECT_EQ(shortPair[0].lines, (QStringList{"Hello there.", "Hola."}));
    EXPECT_EQ(shortPair[0].time, (TimeRange{2.0, 4.0}));

    struct Case {
        const char* name;
        QString original;
        QString translation;
        qsizetype cues;
    };
    const Case cases[] = {
        // One line each would not hold either text: three cues for the longer, the other spread
        // over the same three.
        {"both long", "The quick brown fox jumps over the lazy dog and then it runs far away into the woods.",
         "El rápido zorro marrón salta sobre el perro perezoso y luego corre muy lejos hacia el bosque.", 3},
        // A short original stays on screen while its long translation goes on.
        {"short original", "Yes.", "Sí, claro que sí, lo haremos mañana por la mañana sin ninguna duda.", 2},
        {"short translation", "We will certainly do it tomorrow morning without any doubt at all.", "Sí.", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<SubtitleCue> cues = SubtitleCues::buildPaired({{{10.0, 20.0}, c.original}}, {c.translation});
        ASSERT_EQ(cues.size(), c.cues);
        expectWithinTheRules(cues);
        QStringList originals;
        QStringList translations;
        for (const SubtitleCue& cue : cues) {
            ASSERT_EQ(cue.lines.size(), 2);
            if (originals.isEmpty() || originals.last() != cue.lines[0]) originals << cue.lines[0];
            if (translations.isEmpty() || translations.last() != cue.lines[1]) translations << cue.lines[1];
        }
        EXPECT_EQ(originals.join(' '), c.original) << "no word lost, none moved to the other line";
        EXPECT_EQ(translations.join(' '), c.translation);
        EXPECT_DOUBLE_EQ(cues.first().time.start, 10.0);
        EXPECT_NEAR(cues.last().time.end, 20.0, 1e-9);
    }
}

TEST(SubtitleFormat, WritesSubRipAndWebVtt)
{
    const QList<SubtitleCue> cues{
        {{1.5, 3.25}, {"Hello, world.", "Second line"}},
        {{3661.001, 3662.0}, {"Ça --> va ?"}},
        {{4000.0, 4001.0}, {"  "}},
    };
    EXPECT_EQ(SubtitleFormat::subRip(cues).toStdString(),
              "1\n00:00:01,500 --> 00:00:03,250\nHello, world.\nSecond line\n\n"
              "2\n01:01:01,001 --> 01:01:02,000\nÇa --> va ?\n\n");
    EXPECT_EQ(SubtitleFormat::webVtt(cues).toStdString(),
              "WEBVTT\n\n00:00:01.500 --> 00:00:03.250\nHello, world.\nSecond line\n\n"
              "01:01:01.001 --> 01:01:02.000\nÇa -> va ?\n\n");
}
