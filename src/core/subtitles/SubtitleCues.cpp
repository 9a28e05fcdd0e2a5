#include "core/subtitles/SubtitleCues.h"

#include <QStringView>

#include <algorithm>
#include <limits>
#include <numeric>

namespace SubtitleCues {

namespace {

// A run of text a line may break after; spaced says whether a space stood before it.
struct Token {
    QString text;
    bool spaced = false;
};

bool endsClause(const QString& text)
{
    static const QString marks = QStringLiteral(".,;:!?…。、，！？；：");
    return !text.isEmpty() && marks.contains(text.back());
}

// The clause marks of scripts written without spaces, where a line may break inside a "word".
bool isWideClauseMark(QChar c)
{
    static const QString marks = QStringLiteral("。、，！？；：");
    return marks.contains(c);
}

// Words, with words longer than a line and text without spaces (Chinese, Japanese) cut into
// runs that end at clause marks or at the line length, never inside a surrogate pair.
QList<Token> tokenize(const QString& text)
{
    QList<Token> tokens;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        bool spaced = !tokens.isEmpty();
        qsizetype from = 0;
        while (from < word.size()) {
            qsizetype to = from;
            while (to < word.size() && to - from < maximumLineLength) {
                ++to;
                if (to < word.size() && word[to].isLowSurrogate()) ++to;
                if (isWideClauseMark(word[to - 1]) && to < word.size() && !isWideClauseMark(word[to])) break;
            }
            tokens.append({word.mid(from, to - from), spaced});
            spaced = false;
            from = to;
        }
    }
    return tokens;
}

QString join(const QList<Token>& tokens, qsizetype from, qsizetype to)
{
    QString text;
    for (qsizetype i = from; i < to; ++i) {
        if (i > from && tokens[i].spaced) text += u' ';
        text += tokens[i].text;
    }
    return text;
}

std::optional<QStringList> wrapTokens(const QList<Token>& tokens, qsizetype from, qsizetype to)
{
    const QString whole = join(tokens, from, to);
    if (whole.size() <= maximumLineLength) return QStringList{whole};
    std::optional<QStringList> best;
    qsizetype bestLongest = 0;
    for (qsizetype k = from + 1; k < to; ++k) {
        const QString first = join(tokens, from, k);
        const QString second = join(tokens, k, to);
        const qsizetype longest = std::max(first.size(), second.size());
        if (longest > maximumLineLength || (best && longest >= bestLongest)) continue;
        best = QStringList{first, second};
        bestLongest = longest;
    }
    return best;
}

// The segment's time shared in proportion to characters, each share at least the minimum
// when the whole allows it.
QList<double> share(double duration, const QList<qsizetype>& characters)
{
    const qsizetype n = characters.size();
    QList<double> shares(n, 0.0);
    QList<bool> fixed(n, false);
    const bool roomForMinimum = duration >= minimumCueSeconds * double(n);
    for (bool changed = true; changed;) {
        changed = false;
        double left = duration;
        double weight = 0;
        for (qsizetype i = 0; i < n; ++i) {
            if (fixed[i]) left -= minimumCueSeconds;
            else weight += double(std::max<qsizetype>(1, characters[i]));
        }
        for (qsizetype i = 0; i < n; ++i) {
            if (fixed[i]) {
                shares[i] = minimumCueSeconds;
                continue;
            }
            shares[i] = left * double(std::max<qsizetype>(1, characters[i])) / weight;
            if (roomForMinimum && shares[i] < minimumCueSeconds) {
                fixed[i] = true;
                changed = true;
            }
        }
    }
    return shares;
}


// Appends a segment's pieces as cues over its time, shared by characters.
void place(QList<SubtitleCue>& cues, const TimeRange& time, const QList<QStringList>& pieces,
           const QList<qsizetype>& characters)
{
    const double duration = std::max(time.duration(), 0.0);
    const QList<double> shares = share(duration > 0 ? duration : minimumCueSeconds * double(pieces.size()), characters);
    double start = time.start;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        cues.append({{start, start + shares[i]}, pieces[i]});
        start += shares[i];
    }
}

// No cue runs into the next one.
QList<SubtitleCue> separated(QList<SubtitleCue> cues)
{
    std::stable_sort(cues.begin(), cues.end(),
                     [](const SubtitleCue& a, const SubtitleCue& b) { return a.time.start < b.time.start; });
    for (qsizetype i = 1; i < cues.size(); ++i) {
        TimeRange& previous = cues[i - 1].time;
        TimeRange& current = cues[i].time;
        current.start = std::max(current.start, previous.start + 0.001);
        current.end = std::max(current.end, current.start + 0.001);
        previous.end = std::min(previous.end, current.start);
    }
    return cues;
}

// How many single lines the tokens need at the least (tokens never exceed a line).
qsizetype fewestLines(const QList<Token>& tokens)
{
    qsizetype lines = 0;
    for (qsizetype from = 0; from < tokens.size(); ++lines) {
        qsizetype to = from + 1;
        while (to < tokens.size() && join(tokens, from, to + 1).size() <= maximumLineLength) ++to;
        from = to;
    }
    return lines;
}

// The tokens in at most count single lines (fewer only when there are fewer tokens), the
// longest line as short as possible.
QStringList evenLines(const QList<Token>& tokens, qsizetype count)
{
    const qsizetype n = tokens.size();
    const qsizetype groups = std::min(count, n);
    if (groups == 0) return {};
    constexpr qsizetype none = std::numeric_limits<qsizetype>::max();
    // longest[g][k]: the least longest line for the first k tokens in g lines; cut, where the
    // last of those lines starts.
    QList<QList<qsizetype>> longest(groups + 1, QList<qsizetype>(n + 1, none));
    QList<QList<qsizetype>> cut(groups + 1, QList<qsizetype>(n + 1, 0));
    longest[0][0] = 0;
    for (qsizetype g = 1; g <= groups; ++g) {
        for (qsizetype k = g; k <= n; ++k) {
            for (qsizetype j = k - 1; j >= g - 1; --j) {
                const qsizetype line = join(tokens, j, k).size();
                if (line > maximumLineLength) break;
                if (longest[g - 1][j] == none) continue;
                const qsizetype worst = std::max(longest[g - 1][j], line);
                if (worst < longest[g][k]) {
                    longest[g][k] = worst;
                    cut[g][k] = j;
                }
            }
        }
    }
    QStringList lines(groups);
    for (qsizetype g = groups, k = n; g > 0; --g) {
        lines[g - 1] = join(tokens, cut[g][k], k);
        k = cut[g][k];
    }
    return lines;
}
} // namespace

std::optional<QStringList> wrap(const QString& text)
{
    const QList<Token> tokens = tokenize(text);
    if (tokens.isEmpty()) return QStringList{};
    return wrapTokens(tokens, 0, tokens.size());
}

QList<SubtitleCue> build(const QList<TimedText>& segments)
{
    QList<SubtitleCue> cues;
    for (const TimedText& segment : segments) {
        const QList<Token> tokens = tokenize(segment.text.simplified());
        if (tokens.isEmpty()) continue;
        // Greedy pieces; a full piece is cut back to its last clause mark when that keeps at
        // least half of it.
        QList<QStringList> pieces;
        QList<qsizetype> characters;
        qsizetype from = 0;
        while (from < tokens.size()) {
            qsizetype to = from + 1;
            while (to < tokens.size() && wrapTokens(tokens, from, to + 1)) ++to;
            if (to < tokens.size()) {
                const qsizetype full = join(tokens, from, to).size();
                for (qsizetype k = to - 1; k > from; --k) {
                    if (endsClause(tokens[k - 1].text) && join(tokens, from, k).size() * 2 >= full) {
                        to = k;
                        break;
                    }
                }
            }
            const std::optional<QStringList> lines = wrapTokens(tokens, from, to);
            pieces.append(lines ? *lines : QStringList{join(tokens, from, to)});
            characters.append(join(tokens, from, to).size());
            from = to;
        }
        place(cues, segment.time, pieces, characters);
    }
    return separated(std::move(cues));
}

QList<SubtitleCue> buildPaired(const QList<TimedText>& segments, const QStringList& translations)
{
    QList<SubtitleCue> cues;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QList<Token> original = tokenize(segments[i].text.simplified());
        const QList<Token> translation = tokenize(translations.value(i).simplified());
        if (original.isEmpty() && translation.isEmpty()) continue;
        const qsizetype count = std::max(fewestLines(original), fewestLines(translation));
        const QStringList originalLines = evenLines(original, count);
        const QStringList translationLines = evenLines(translation, count);
        QList<QStringList> pieces;
        QList<qsizetype> characters;
        for (qsizetype k = 0; k < count; ++k) {
            // The shorter text keeps its last line on screen while the other goes on.
            const QString first = originalLines.value(std::min(k, originalLines.size() - 1));
            const QString second = translationLines.value(std::min(k, translationLines.size() - 1));
            pieces.append({first, second});
            characters.append(std::max(first.size(), second.size()));
        }
        place(cues, segments[i].time, pieces, characters);
    }
    return separated(std::move(cues));
}

} // namespace SubtitleCues
