#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// The persisted transcript document: the engine's segments, the text shown, the translation and
// the target it belongs to.
struct TranscriptSnapshot {
    int version = 1;
    QStringList rawSegments;
    QString transcript;
    QString translation;
    QString target;
    std::optional<QString> detectedLanguage;
    QDateTime savedAt;

    bool operator==(const TranscriptSnapshot&) const = default;
};
