#pragma once

#include <QHash>
#include <QString>
#include <QUuid>

// One replacement rule as the user typed it. The id only tells rows apart within one list.
struct DictionaryEntry {
    QUuid id = QUuid::createUuid();
    QString from;
    QString to;
    bool isEnabled = true;

    DictionaryEntry() = default;
    DictionaryEntry(QString from, QString to, bool isEnabled = true,
                    QUuid id = QUuid::createUuid());

    // The source trimmed, with every run of white space inside it reduced to one space.
    QString normalizedSource() const;
    // Sources with equal keys are the same source.
    QString normalizedSourceKey() const;

    bool operator==(const DictionaryEntry&) const = default;
};

size_t qHash(const DictionaryEntry& entry, size_t seed = 0) noexcept;
