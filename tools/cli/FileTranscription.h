#pragma once

#include "core/session/LanguageChoice.h"
#include "core/subtitles/TimedText.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <memory>
#include <optional>

class WhisperEngine;

// Transcribing audio files the way the application does, without the window: decode, cut into
// segments, run the Whisper engine on each. Shared by `transcribe` and `bench --model`.
namespace FileTranscription {

// A Whisper code ("en", "ro", ...) or a LanguageChoice raw value.
std::optional<LanguageChoice> parseLanguage(const QString& code);

// The engine, loaded from folder, or from the installed model when folder is empty. On failure
// prints the reason on err and returns null.
std::unique_ptr<WhisperEngine> loadEngine(const QString& folder, QTextStream& err);

// The trimmed, non-empty text of each segment with where it lies in the file, in order.
// Throws the AudioFileError or EngineError (or another exception) of the first failure.
QList<TimedText> transcribe(WhisperEngine& engine, const QString& path, LanguageChoice language);

// One hypothesis per clip of a benchmark list: its segment texts joined with one space. Clip
// paths are relative to listFolder. On failure prints the reason on err and returns none.
std::optional<QStringList> transcribeClips(const QStringList& clipFiles, const QString& listFolder,
                                           const QString& modelFolder, const QString& languageCode,
                                           QTextStream& err);

} // namespace FileTranscription
