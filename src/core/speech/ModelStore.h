#pragma once

#include "core/session/EngineID.h"
#include "core/session/SpeechEngine.h"
#include "core/support/CancellationToken.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Where the speech model lives, whether an engine is installed, how to install it and which
// engine object to create. Stateless: the whole state is what lies below the Whisper folder.
//
// A model folder is any non-hidden folder below the base that holds "config.json" and
// "model.safetensors". ".orvane-installed" inside it records a successful verification load,
// ".orvane-manifest.json" the commit and the file hashes the download verified;
// ".orvane-downloading" directly in the base marks a download under way or interrupted.
namespace ModelStore {

inline constexpr const char* installedMarker = ".orvane-installed";
inline constexpr const char* incompleteMarker = ".orvane-downloading";

// Where the model goes below the Whisper folder (its repository on the model host).
inline constexpr const char* whisperRepository = "openai/whisper-large-v3-turbo";
// The files of the repository the model needs, as WhisperModelSource lists them.
QStringList whisperFiles();

// Every model folder below base, sorted by path.
QStringList whisperModelFolders(const QString& base);
std::optional<QString> whisperModelFolder(const QString& base);
// Complete (every file loading reads is there, marker or not) and not being downloaded. Adopts
// a complete folder that lacks its installed marker by writing the marker.
bool isWhisperInstalled(const QString& base);
bool isInstalled(EngineID engine);
// The installed speech model's folder; nothing while none is installed.
std::optional<QString> installedWhisperFolder();
// What the installed model is, named from its files; nothing when none is installed or its
// files do not say.
std::optional<QString> installedName(EngineID engine);

// Progress is a fraction from 0 to 1 and may arrive on any thread.
QCoro::Task<QString> install(EngineID engine, SpeechEngine::Progress progress,
                             CancellationToken cancellation = {});
// Downloads the Whisper model from its pinned commit, every file verified (progress up to
// 0.95), into a hidden staging folder beside the model folder; proves it loads (0.96), marks it
// installed and swaps it into place, returning the model folder (1.0). Runs on the calling
// thread's event loop; the verification load runs on a worker. The model installed before
// stays as it was on any failure. A failed or cancelled download keeps what it verified, and
// the partial file, for the next attempt to resume; a model that does not load is discarded.
// Errors reach the caller unchanged.
QCoro::Task<QString> installWhisper(SpeechEngine::Progress progress,
                                    CancellationToken cancellation = {});

// After a download that was killed: the partial model folder and the marker go (a folder that
// already held a verified model keeps it, minus half-written files). Does nothing while another
// process is downloading.
void recoverInterruptedDownload();

// A new, unloaded engine.
std::shared_ptr<SpeechEngine> makeEngine(EngineID engine);

} // namespace ModelStore
