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
        if (target == source) continue;
        const QString key = source.toLower();
        if (keys.contains(key)) continue;
        keys.insert(key);
        kept.append({graphemeCount(source), {source, target}});
    }
    // Longest first, so that the alternation prefers "new york city" over "new york".
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [length, replacement] : kept) replacements_.append(replacement);
    for (const Replacement& replacement : replacements_)
        targets_.insert(replacement.source.toLower(), replacement.target);
    if (replacements_.isEmpty()) return;

    QStringList alternatives;
    for (const Replacement& replacement : replacements_)
        alternatives.append(QRegularExpression::escape(replacement.source));
    QRegularExpression regex(QStringLiteral("(?<![\\p{L}\\p{N}_])(?:") + alternatives.join(u'|')
                                 + QStringLiteral(")(?![\\p{L}\\p{N}_])"),
                             QRegularExpression::CaseInsensitiveOption
                                 | QRegularExpression::UseUnicodePropertiesOption);
    if (!regex.isValid()) return;
    regex.optimize();
    regex_ = regex;
}

QString TranscriptDictionary::apply(const QString& text) const
{
    return applyWithCount(text).text;
}

TranscriptDictionary::Result TranscriptDictionary::applyWithCount(const QString& text) const
{
    if (!regex_ || text.isEmpty()) return {text, 0};
    QRegularExpressionMatchIterator matches = regex_->globalMatch(text);
    if (!matches.hasNext()) return {text, 0};

    Result result;
    result.text.reserve(text.size() + 16);
    qsizetype position = 0;
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const qsizetype start = match.capturedStart();
        const QStringView matched = match.capturedView();
        result.text.append(QStringView(text).mid(position, start - position));
        const QString replacement = targets_.value(matched.toString().toLower(), matched.toString());
        result.text.append(preserveCase(matched, replacement));
        position = match.capturedEnd();
        ++result.count;
    }
    result.text.append(QStringView(text).mid(position));
    return result;
}

QString TranscriptDictionary::preserveCase(QStringView matched, const QString& replacement)
{
    if (replacement.isEmpty()) return replacement;
    const QString letters = lettersOf(matched);
    if (letters.isEmpty()) return replacement;
    if (letters == letters.toUpper()) return replacement.toUpper();

    const char32_t first = matched.toUcs4().constFirst();
    if (QChar::isLetter(first) && QChar::isUpper(first)) {
        const QString targetLetters = lettersOf(replacement);
        if (targetLetters != targetLetters.toLower()) return replacement;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, replacement);
        const qsizetype firstLength = finder.toNextBoundary();
        return replacement.left(firstLength).toUpper() + replacement.mid(firstLength);
    }
    return replacement;
}
