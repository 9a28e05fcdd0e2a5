#include "core/subtitles/SubtitleCues.h"

#include <QStringView>

#include <algorithm>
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

} // namespace

std::optional<QStringList> wrap(const QString& text)
{
    const QList<Token> tokens = tokenize(text);
    if (tokens.isEmpty()) return QStringList{};
    if (maximumLines < 2) return std::nullopt;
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
        const double duration = std::max(segment.time.duration(), 0.0);
        const QList<double> shares = share(duration > 0 ? duration : minimumCueSeconds * double(pieces.size()), characters);
        double start = segment.time.start;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            cues.append({{start, start + shares[i]}, pieces[i]});
            start += shares[i];
        }
    }
    // No cue runs into the next one.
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

} // namespace SubtitleCues
