#include "core/translation/SentenceSplitter.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace {

// Unicode sentence boundaries never fall before a lower-case word ("Three seven. one two."),
// which speech transcripts produce often. Such a full stop still ends a sentence when the word
// before it is a plain word of two or more letters, so abbreviations like "e.g. this" and
// initials stay whole.
QStringList splitBeforeLowerCase(const QString& sentence)
{
    static const QRegularExpression boundary(
        QStringLiteral("(?<![\\p{L}.])\\p{L}{2,}[.!?]+\\s+(?=\\p{Ll})"),
        QRegularExpression::UseUnicodePropertiesOption);
    QStringList parts;
    qsizetype start = 0;
    for (auto match = boundary.globalMatch(sentence); match.hasNext();) {
        const qsizetype end = match.next().capturedEnd();
        parts.append(sentence.mid(start, end - start));
        start = end;
    }
    parts.append(sentence.mid(start));
    return parts;
}

} // namespace

QStringList SentenceSplitter::split(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return {};
    QStringList sentences;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, trimmed);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        for (const QString& part : splitBeforeLowerCase(trimmed.mid(start, end - start))) {
            const QString sentence = part.trimmed();
            if (!sentence.isEmpty()) sentences.append(sentence);
        }
        start = end;
    }
    if (sentences.isEmpty()) sentences.append(trimmed);
    return sentences;
}
