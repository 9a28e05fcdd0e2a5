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
// "model.safetensors". ".orvane-installed" inside it records a successful verification load;
// ".orvane-downloading" directly in the base marks a download under way or interrupted.
namespace ModelStore {

inline constexpr const char* installedMarker = ".orvane-installed";
inline constexpr const char* incompleteMarker = ".orvane-downloading";

// The repository fetched from the model host, and where it goes below the Whisper folder.
inline constexpr const char* whisperRepository = "openai/whisper-large-v3-turbo";
inline constexpr const char* whisperRevision = "main";
// The files of the repository the model needs; model.safetensors comes last, so a folder that
// has it has everything else too.
const QStringList& whisperFiles();

// The model host's base address: ORVANE_MODEL_HOST when set, otherwise the public host.
QString modelHost();

// Every model folder below base, sorted by path.
QStringList whisperModelFolders(const QString& base);
std::optional<QString> whisperModelFolder(const QString& base);
// Complete and not being downloaded. Adopts a complete folder that lacks its installed marker by
// writing the marker.
bool isWhisperInstalled(const QString& base);
bool isInstalled(EngineID engine);

// Progress is a fraction from 0 to 1 and may arrive on any thread.
QCoro::Task<QString> install(EngineID engine, SpeechEngine::Progress progress);
// Downloads the Whisper model into the Whisper folder (progress up to 0.95), proves it loads
// (0.96), marks it installed and returns its folder (1.0). Runs on the calling thread's event
// loop; the verification load runs on a worker. A cancellation through the token fails with
// CancellationError and keeps the files that were complete; any other failure removes the
// download folder. Errors reach the caller unchanged.
QCoro::Task<QString> installWhisper(SpeechEngine::Progress progress,
                                    CancellationToken cancellation = {});

// After a download that was killed: the partial model folder and the marker go (a folder that
// already held a verified model keeps it, minus half-written files). Does nothing while another
// process is downloading.
void recoverInterruptedDownload();

// A new, unloaded engine.
std::shared_ptr<SpeechEngine> makeEngine(EngineID engine);

} // namespace ModelStore
