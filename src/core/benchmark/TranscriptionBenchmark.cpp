/*
 * Parses clip lists and scores transcriptions by word error rate. Both texts go through normalize,
 * or through fold, which strips diacritics before normalising, and are then split on single
 * spaces. align fills a word-level edit-distance table and walks it back to count substitutions,
 * deletions and insertions. summary adds those counts over the clips, setting aside as silence
 * each clip whose reference has no word and noting which of those got words anyway.
 */
#include "core/benchmark/TranscriptionBenchmark.h"

#include "core/benchmark/BenchmarkParseError.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace TranscriptionBenchmark {

namespace {

QString trimmedOfSpacesAndTabs(QStringView text)
{
    const auto horizontal = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && horizontal(text[begin])) ++begin;
    while (end > begin && horizontal(text[end - 1])) --end;
    return text.mid(begin, end - begin).toString();
}

QStringList words(const QString& normalized)
{
    // Splitting an empty string would give one empty word, so empty text gives no words.
    if (normalized.isEmpty()) return {};
    return normalized.split(QLatin1Char(' '));
}

bool isWordCharacter(char32_t c)
{
    return QChar::isLetter(c) || QChar::isMark(c) || QChar::category(c) == QChar::Number_DecimalDigit;
}

WordErrorCounts align(const QStringList& reference, const QStringList& hypothesis)
{
    const qsizetype n = reference.size();
    const qsizetype m = hypothesis.size();
    WordErrorCounts result;
    result.referenceWords = int(n);
    // With either side empty no table is needed: every reference word is a deletion and every
    // hypothesis word an insertion.
    if (n == 0 || m == 0) {
        result.deletions = int(n);
        result.insertions = int(m);
        return result;
    }

    const qsizetype width = m + 1;
    std::vector<int> d(size_t((n + 1) * width));
    const auto at = [&](qsizetype i, qsizetype j) -> int& { return d[size_t(i * width + j)]; };
    // at(i, j) is the edit distance between the first i reference words and the first j hypothesis
    // words; the borders are pure deletions and pure insertions.
    for (qsizetype i = 0; i <= n; ++i) at(i, 0) = int(i);
    for (qsizetype j = 0; j <= m; ++j) at(0, j) = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        for (qsizetype j = 1; j <= m; ++j) {
            const int diagonal = at(i - 1, j - 1) + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1);
            at(i, j) = std::min({diagonal, at(i - 1, j) + 1, at(i, j - 1) + 1});
        }
    }

    qsizetype i = n;
    qsizetype j = m;
    // At each step the backtrace prefers a match, then a substitution, then a deletion, then an
    // insertion, so paths of equal cost always resolve the same way. Example: reference "a b c"
    // against "a x c" gives one substitution.
    while (i > 0 && j > 0) {
        if (reference[i - 1] == hypothesis[j - 1] && at(i, j) == at(i - 1, j - 1)) {
            --i;
            --j;
        } else if (at(i, j) == at(i - 1, j - 1) + 1) {
            ++result.substitutions;
            --i;
            --j;
        } else if (at(i, j) == at(i - 1, j) + 1) {
            ++result.deletions;
            --i;
        } else {
            ++result.insertions;
            --j;
        }
    }
    // When one side runs out first, the remaining reference words count as deletions and the
    // remaining hypothesis words as insertions.
    result.deletions += int(i);
    result.insertions += int(j);
    return result;
}

} // namespace

QList<BenchmarkClip> parseClips(const QString& text)
{
    QList<BenchmarkClip> clips;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype index = 0; index < lines.size(); ++index) {
        QString line = lines[index];
        while (line.endsWith(QLatin1Char('\r'))) line.chop(1);

        qsizetype firstVisible = 0;
        while (firstVisible < line.size() && line[firstVisible] == u' ') ++firstVisible;
        // Only leading spaces, not tabs, are skipped in this test, so a line starting with a tab
        // is read as a clip with an empty file name and rejected.
        if (firstVisible == line.size() || line[firstVisible] == u'#') continue;

        const int number = int(index + 1);
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 0) throw BenchmarkParseError::malformedLine(number, line);
        // Everything after the first tab is the reference, so later tabs stay inside it. Example:
        // "a.wav\tHello world\t" gives file "a.wav" and reference "Hello world".
        BenchmarkClip clip{trimmedOfSpacesAndTabs(QStringView(line).left(tab)),
                           trimmedOfSpacesAndTabs(QStringView(line).mid(tab + 1))};
        if (clip.file.isEmpty()) throw BenchmarkParseError::malformedLine(number, line);
        clips.append(clip);
    }
    return clips;
}

QString normalize(const QString& text)
{
    // Working on UCS-4 code points lets characters outside the Basic Multilingual Plane be
    // classified whole rather than as surrogate halves.
    const QList<uint> scalars = text.toLower().toUcs4();
    QString spaced;
    spaced.reserve(text.size());
    for (uint c : scalars) {
        if (isWordCharacter(char32_t(c))) {
            spaced.append(QChar::fromUcs4(char32_t(c)));
        } else {
            spaced.append(QLatin1Char(' '));
        }
    }
    // Example: "Hello, World!" becomes "hello  world " and then "hello world".
    return spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

QString fold(const QString& text)
{
    QString lowered = text.toLower();
    // Romanian letters first: the comma-below forms do not all decompose to a base letter.
    static const std::pair<char16_t, char16_t> romanian[] = {
        {u'\u0103', u'a'}, {u'\u00E2', u'a'}, {u'\u00EE', u'i'}, {u'\u0219', u's'},
        {u'\u015F', u's'}, {u'\u021B', u't'}, {u'\u0163', u't'},
    };
    for (const auto& [from, to] : romanian) lowered.replace(QChar(from), QChar(to));

    // Diacritic folding: decompose, drop the non-spacing marks, compose what is left.
    const QString decomposed = lowered.normalized(QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (const uint c : decomposed.toUcs4()) {
        if (QChar::category(char32_t(c)) != QChar::Mark_NonSpacing) {
            stripped.append(QChar::fromUcs4(char32_t(c)));
        }
    }
    // The composed text then goes through normalize, so punctuation turns into word separators
    // here as well.
    return normalize(stripped.normalized(QString::NormalizationForm_C));
}

WordErrorCounts counts(const QString& reference, const QString& hypothesis, bool folded)
{
    const auto prepare = folded ? fold : normalize;
    return align(words(prepare(reference)), words(prepare(hypothesis)));
}

BenchmarkSummary summary(const QList<std::pair<QString, QString>>& pairs)
{
    BenchmarkSummary result;
    for (const auto& [reference, hypothesis] : pairs) {
        const WordErrorCounts plain = counts(reference, hypothesis);
        // The plain counts decide silence; a silent clip adds to neither counts nor foldedCounts.
        if (plain.referenceWords == 0) {
            ++result.silenceClips;
            if (!normalize(hypothesis).isEmpty()) ++result.hallucinatedClips;
            continue;
        }
        result.counts += plain;
        result.foldedCounts += counts(reference, hypothesis, true);
        ++result.scoredClips;
    }
    return result;
}

} // namespace TranscriptionBenchmark
