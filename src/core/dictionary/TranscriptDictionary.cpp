/*
 * Compiles a replacement list and applies it to transcripts. The constructor filters the entries,
 * orders them longest first and indexes them by a hash of their leading word. applyWithCount walks
 * the text once and asks matchAt only at positions that do not follow a word character. Unmatched
 * stretches are copied unchanged between matches. preserveCase adapts each target to the capitals
 * of the matched text.
 */
#include "core/dictionary/TranscriptDictionary.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

QString lettersOf(QStringView text)
{
    QString letters;
    for (char32_t c : text.toUcs4()) {
        if (QChar::isLetter(c)) letters += QString::fromUcs4(&c, 1);
    }
    return letters;
}

// Letters, digits and the underscore: what a whole-word match may not touch.
bool isWordCharacter(char32_t c)
{
    return c == U'_' || QChar::isLetterOrNumber(c);
}

// The code point at position and how many UTF-16 units it takes.
char32_t codePointAt(QStringView text, qsizetype position, qsizetype* units)
{
    const QChar c = text[position];
    if (c.isHighSurrogate() && position + 1 < text.size() && text[position + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, text[position + 1]);
    }
    *units = 1;
    return c.unicode();
}

// A hash of the case-folded leading word of text from position (letters, digits and
// underscores), or of its first character where that is no word character. A source can only
// match where the text's key equals the source's own; the full comparison settles collisions.
quint64 leadingKey(QStringView text, qsizetype position)
{
    // The constants are the 64-bit FNV-1a offset basis and prime. Each case-folded code point is
    // mixed in as one value.
    quint64 hash = 14695981039346656037ull;
    qsizetype units = 0;
    char32_t c = codePointAt(text, position, &units);
    const bool word = isWordCharacter(c);
    while (true) {
        hash = (hash ^ QChar::toCaseFolded(c)) * 1099511628211ull;
        position += units;
        // A non-word first character such as "(" is hashed alone. "New York" and "new yorker" both
        // hash only "new", so they share a bucket.
        if (!word || position >= text.size()) break;
        c = codePointAt(text, position, &units);
        if (!isWordCharacter(c)) break;
    }
    return hash;
}

} // namespace

TranscriptDictionary::TranscriptDictionary(const QList<DictionaryEntry>& entries)
{
    QSet<QString> keys;
    QList<std::pair<qsizetype, Replacement>> kept;
    for (const DictionaryEntry& entry : entries) {
        if (!entry.isEnabled) continue;
        const QString source = entry.normalizedSource();
        if (source.isEmpty()) continue;
        const QString target = entry.to.trimmed();
        // A target equal to its source would change nothing, so the entry is dropped. The test is
        // case-sensitive, so "nyc" to "NYC" is kept.
        if (target == source) continue;
        const QString key = source.toLower();
        // The first enabled entry for a key wins; an earlier disabled duplicate does not block it.
        if (keys.contains(key)) continue;
        keys.insert(key);
        kept.append({graphemeCount(source), {source, target}});
    }
    // Longest first, so that "new york city" wins over "new york".
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // The sort is stable, so sources of equal length keep the list's order.
    for (const auto& [length, replacement] : kept) replacements_.append(replacement);
    for (qsizetype index = 0; index < replacements_.size(); ++index) {
        const QString& source = replacements_[index].source;
        targets_.insert(source.toLower(), replacements_[index].target);
        // Indexes are appended in ascending order, so each bucket also lists its sources longest
        // first.
        byKey_[leadingKey(source, 0)].append(index);
    }
}

const TranscriptDictionary::Replacement*
TranscriptDictionary::matchAt(QStringView text, qsizetype position, qsizetype* length) const
{
    // In the dictionary's order, so the longest source that matches wins.
    const auto found = byKey_.constFind(leadingKey(text, position));
    if (found == byKey_.cend()) return nullptr;
    for (const qsizetype index : *found) {
        const Replacement& candidate = replacements_[index];
        const qsizetype size = candidate.source.size();
        if (position + size > text.size()) continue;
        if (text.mid(position, size).compare(candidate.source, Qt::CaseInsensitive) != 0) continue;
        qsizetype units = 0;
        // The match must not run into a word character, so "new york" does not match inside "new
        // yorker". The caller's afterWord check guards the start.
        if (position + size < text.size()
            && isWordCharacter(codePointAt(text, position + size, &units)))
            continue;
        *length = size;
        return &candidate;
    }
    return nullptr;
}

QString TranscriptDictionary::apply(const QString& text) const
{
    return applyWithCount(text).text;
}

TranscriptDictionary::Result TranscriptDictionary::applyWithCount(const QString& text) const
{
    Result result{text, 0};
    if (replacements_.isEmpty()) return result;
    const QStringView view(text);
    qsizetype copied = 0;
    bool afterWord = false;
    for (qsizetype position = 0; position < view.size();) {
        qsizetype length = 0;
        // Matching is skipped right after a word character, which gives the leading whole-word
        // boundary.
        const Replacement* replacement = afterWord ? nullptr : matchAt(view, position, &length);
        qsizetype units = 0;
        if (!replacement) {
            afterWord = isWordCharacter(codePointAt(view, position, &units));
            position += units;
            continue;
        }
        // The output is built only from the first match on. With no matches, result.text stays the
        // input.
        if (result.count == 0) {
            result.text = QString();
            result.text.reserve(text.size() + 16);
        }
        const QStringView matched = view.mid(position, length);
        result.text.append(view.mid(copied, position - copied));
        result.text.append(preserveCase(matched, replacement->target));
        ++result.count;
        position += length;
        copied = position;
        // The match's own last character decides whether another may start right after it.
        const qsizetype last =
            length > 1 && matched.last().isLowSurrogate() ? length - 2 : length - 1;
        afterWord = isWordCharacter(codePointAt(matched, last, &units));
    }
    if (result.count > 0) result.text.append(view.mid(copied));
    return result;
}

QString TranscriptDictionary::preserveCase(QStringView matched, const QString& replacement)
{
    if (replacement.isEmpty()) return replacement;
    const QString letters = lettersOf(matched);
    // Matched text with no letters, such as "42", leaves the target as written.
    if (letters.isEmpty()) return replacement;
    // For example, the match "NEW YORK" with the target "big apple" gives "BIG APPLE".
    if (letters == letters.toUpper()) return replacement.toUpper();

    const char32_t first = matched.toUcs4().constFirst();
    if (QChar::isLetter(first) && QChar::isUpper(first)) {
        const QString targetLetters = lettersOf(replacement);
        // A target with capitals of its own, such as "iPhone", is kept as written.
        if (targetLetters != targetLetters.toLower()) return replacement;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, replacement);
        const qsizetype firstLength = finder.toNextBoundary();
        // The match "Nyc" with the target "new york city" gives "New york city": only the first
        // grapheme is raised.
        return replacement.left(firstLength).toUpper() + replacement.mid(firstLength);
    }
    return replacement;
}
