#pragma once

#include "core/dictionary/DictionaryEntry.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <optional>

// The compiled, immutable form of a replacement list: one case-insensitive pattern that matches
// every usable source as a whole word, longest source first. Copies share the compiled pattern,
// which may be used from any thread.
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
    const std::optional<QRegularExpression>& regex() const { return regex_; }

    bool isEmpty() const { return !regex_.has_value(); }
    QString apply(const QString& text) const;
    Result applyWithCount(const QString& text) const;

    // The replacement written the way the matched text is written: all capitals stay capitals,
    // a capitalised word stays capitalised, unless the replacement has capitals of its own.
    static QString preserveCase(QStringView matched, const QString& replacement);

private:
    QList<Replacement> replacements_;
    QHash<QString, QString> targets_;
    std::optional<QRegularExpression> regex_;
};
