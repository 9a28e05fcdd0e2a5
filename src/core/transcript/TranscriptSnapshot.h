#pragma once

#include "core/session/SegmentTime.h"

#include <QDateTime>
#include <QList>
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
    // One per raw segment where known; documents written before times were kept have none.
    QList<std::optional<SegmentTime>> segmentTimes;

    bool operator==(const TranscriptSnapshot&) const = default;
};
