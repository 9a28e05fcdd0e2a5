/*
 * Splits a sentence by packing parts greedily into pieces within the budget. Packer takes clause
 * parts in order and appends each to the current piece while the trimmed result fits. A clause
 * that does not fit even alone is re-split into words, and a word into graphemes, each handled the
 * same way. The length function is held by reference, so a Packer must not outlive the caller's
 * function.
 */
#include "core/translation/LongSentenceSplitter.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace {

enum class Level { clauses, words, characters };

// The text cut into parts at the level, each keeping the blanks that follow it.
QStringList partsOf(const QString& text, Level level)
{
    QStringList parts;
    if (level == Level::characters) {
        // Grapheme boundaries keep a letter and its combining marks together in one part.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        qsizetype start = 0;
        while (finder.toNextBoundary() != -1) {
            if (finder.position() > start) parts << text.mid(start, finder.position() - start);
            start = finder.position();
        }
        return parts;
    }
    // A part is a run without clause punctuation plus the punctuation and blanks after it (or the
    // end), or a bare punctuation run such as a leading comma.
    static const QRegularExpression clause(QStringLiteral("[^,;:\\x{3001}\\x{FF0C}\\x{FF1B}\\x{FF1A}]+"
                                                          "(?:[,;:\\x{3001}\\x{FF0C}\\x{FF1B}\\x{FF1A}]+\\s*|$)"
                                                          "|[,;:\\x{3001}\\x{FF0C}\\x{FF1B}\\x{FF1A}]+\\s*"));
    // The first word also takes any leading blanks, so no character is lost between parts.
    static const QRegularExpression word(QStringLiteral("\\s*\\S+\\s*"));
    for (auto match = (level == Level::clauses ? clause : word).globalMatch(text); match.hasNext();)
        parts << match.next().captured();
    return parts;
}

class Packer {
public:
    Packer(int budget, const std::function<int(const QString&)>& length)
        : budget_(budget), length_(length)
    {
    }

    void add(const QString& part, Level level)
    {
        // For example, with budget 10 and length as character count, "aaaa, bbbbbbbbbbbb" yields
        // "aaaa," then, since the 12-letter word exceeds the budget, "bbbbbbbbbb" and "bb".
        if (fits(current_ + part)) {
            current_ += part;
            return;
        }
        flush();
        // At character level a part is taken even when it exceeds the budget, which ends the
        // recursion.
        if (fits(part) || level == Level::characters) {
            current_ = part;
            return;
        }
        const Level finer = level == Level::clauses ? Level::words : Level::characters;
        for (const QString& smaller : partsOf(part, finer)) add(smaller, finer);
    }

    QStringList finish()
    {
        flush();
        return pieces_;
    }

private:
    // Measured trimmed, so blanks at the edges of a piece cost nothing.
    bool fits(const QString& text) const { return length_(text.trimmed()) <= budget_; }

    void flush()
    {
        const QString piece = current_.trimmed();
        if (!piece.isEmpty()) pieces_ << piece;
        current_.clear();
    }

    int budget_;
    const std::function<int(const QString&)>& length_;
    QString current_;
    QStringList pieces_;
};

} // namespace

QStringList LongSentenceSplitter::split(const QString& sentence, int budget,
                                        const std::function<int(const QString&)>& length)
{
    Packer packer(budget, length);
    for (const QString& clause : partsOf(sentence, Level::clauses)) packer.add(clause, Level::clauses);
    return packer.finish();
}
