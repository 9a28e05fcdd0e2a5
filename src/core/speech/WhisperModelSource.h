#pragma once

#include "core/support/ModelSource.h"

#include <QByteArray>
#include <QString>

// Where the Whisper model is fetched from: a data file built into the application naming the
// host, the repository at its pinned commit, the files (the weights with their SHA-256) and an
// estimate of the total size. ORVANE_SPEECH_CATALOG may name a file of the same form that
// replaces it (mirrors, tests); ORVANE_MODEL_HOST replaces the host.
struct WhisperModelSource {
    QString host;
    ModelSource source;
    qint64 byteSize = 0;

    static WhisperModelSource current();
    // Throws std::runtime_error naming the first problem.
    static WhisperModelSource parse(const QByteArray& json);
};
