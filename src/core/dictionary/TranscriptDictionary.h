#pragma once

#include "core/dictionary/DictionaryEntry.h"

#include <QHash>
#include <QList>
#include <QString>

// The compiled, immutable form of a replacement list. Sources match case-insensitively as whole
// words: not next to a letter, digit or underscore. Scanning left to right, the longest source
// that matches at a position wins. Sources are looked up by their leading word, so the list may
// be as long as a user can type or import. Copies share the compiled form, which may be
// used from any thread.
class TranscriptDictionary {
public:
    struct Replacement {
        QString source;
        QString target;
        bool operator==(const Replacement&) const = default;
    };

    struct Result {
        QString text;
        // Matches made; positions in the text are UTF-16 units.
        qsizetype count = 0;
    };

    TranscriptDictionary() = default;
    explicit TranscriptDictionary(const QList<DictionaryEntry>& entries);

    const QList<Replacement>& replacements() const { return replacements_; }
    const QHash<QString, QString>& targets() const { return targets_; }
    bool isEmpty() const { return replacements_.isEmpty(); }
    QString apply(const QString& text) const;
    Result applyWithCount(const QString& text) const;

    // The replacement written the way the matched text is written: all capitals stay capitals,
    // a capitalised word stays capitalised, unless the replacement has capitals of its own.
    static QString preserveCase(QStringView matched, const QString& replacement);

private:
    // The replacement whose source matches at position, if any, and the matched length.
    const Replacement* matchAt(QStringView text, qsizetype position, qsizetype* length) const;

    QList<Replacement> replacements_;
    QHash<QString, QString> targets_;
    // Indexes into replacements_, in their order, by a hash of the case-folded leading word of
    // the source (its first character where that is no word character).
    QHash<quint64, QList<qsizetype>> byKey_;
};
