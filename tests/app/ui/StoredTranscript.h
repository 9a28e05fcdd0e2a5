/*
 * Writes a transcript snapshot into the app's support directory through TranscriptStore, so a
 * controller created afterwards restores it. The save must report saved, or the calling test
 * fails.
 */
#pragma once

#include "core/support/AppPaths.h"
#include "core/transcript/TranscriptStore.h"
#include "core/translation/TranslationTarget.h"

#include <QDateTime>
#include <QDir>
#include <QStringList>

#include <gtest/gtest.h>

// A transcript document the next controller restores: the segments, and their translation into
// the target.
inline void storeTranscript(const QStringList& segments, const QString& translation = {},
                            TranslationTarget target = TranslationTarget::off)
{
    QDir().mkpath(AppPaths::supportDirectory());
    TranscriptSnapshot snapshot;
    snapshot.rawSegments = segments;
    // The transcript is the segments joined by newlines, so {"a", "b"} is stored as "a\nb".
    snapshot.transcript = segments.join(QLatin1Char('\n'));
    snapshot.translation = translation;
    snapshot.target = target.rawValue();
    snapshot.savedAt = QDateTime::currentDateTimeUtc();
    ASSERT_EQ(TranscriptStore::save(snapshot, AppPaths::transcriptFile()),
              TranscriptStore::SaveResult::saved);
}
