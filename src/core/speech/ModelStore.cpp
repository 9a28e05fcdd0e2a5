#include "core/speech/ModelStore.h"

#include "core/session/AppleSpeechAvailability.h"
#include "core/session/EngineError.h"
#include "core/speech/UnsupportedSpeechEngine.h"
#include "core/speech/WhisperEngine.h"
#include "core/support/AppPaths.h"
#include "core/speech/WhisperModelName.h"
#include "core/speech/WhisperModelSource.h"
#include "core/support/FolderSwap.h"
#include "core/support/HubDownload.h"
#include "core/support/SaveFileLeftovers.h"

#include <QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QNetworkAccessManager>

#include <algorithm>
#include <exception>

namespace ModelStore {

namespace {

const QString modelFileName = QStringLiteral("model.safetensors");
// What loading a model reads.
const char* const loadedFiles[] = {"config.json", "generation_config.json", "preprocessor_config.json",
                                   "tokenizer.json", "model.safetensors"};

bool exists(const QString& path)
{
    return QFileInfo::exists(path);
}

void writeEmptyFile(const QString& path)
{
    QFile file(path);
    (void)file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

void removeFile(const QString& path)
{
    QFile::remove(path);
}

void removeFolder(const QString& path)
{
    QDir(path).removeRecursively();
}

QString downloadFolder(const QString& base)
{
    return base + QStringLiteral("/models/") + QString::fromLatin1(whisperRepository);
}

// Held by the process that downloads; a lock whose process has died counts as free.
QString downloadLock(const QString& base)
{
    return base + QStringLiteral("/.orvane-downloading.lock");
}

// Where a download gathers its files until every one is verified; hidden, so it never counts as
// a model folder, and kept after a failure so that the next attempt resumes.
QString stagingFolder(const QString& folder)
{
    const QFileInfo info(folder);
    return info.path() + QStringLiteral("/.download-") + info.fileName();
}

} // namespace

QStringList whisperFiles()
{
    QStringList files;
    for (const ModelSourceFile& file : WhisperModelSource::current().source.files) files << file.path;
    return files;
}

QStringList whisperModelFolders(const QString& base)
{
    QStringList folders;
    // Without QDir::Hidden the iterator neither lists nor enters hidden entries.
    QDirIterator it(base, {modelFileName}, QDir::Files | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        const QString parent = file.absolutePath();
        if (exists(parent + QStringLiteral("/config.json"))) folders << parent;
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

std::optional<QString> whisperModelFolder(const QString& base)
{
    const QStringList folders = whisperModelFolders(base);
    if (folders.isEmpty()) return std::nullopt;
    return folders.first();
}

bool isWhisperInstalled(const QString& base)
{
    if (exists(base + '/' + incompleteMarker)) return false;
    const std::optional<QString> folder = whisperModelFolder(base);
    if (!folder) return false;
    // The marker records a load that worked; a file can still have gone since.
    for (const char* name : loadedFiles) {
        if (!exists(*folder + '/' + QLatin1String(name))) return false;
    }
    if (!exists(*folder + '/' + installedMarker)) writeEmptyFile(*folder + '/' + installedMarker);
    return true;
}

std::optional<QString> installedWhisperFolder()
{
    if (!isInstalled(EngineID::whisperTurbo)) return std::nullopt;
    return whisperModelFolder(AppPaths::whisperDirectory());
}

std::optional<QString> installedName(EngineID engine)
{
    const std::optional<QString> folder =
        engine == EngineID::whisperTurbo ? installedWhisperFolder() : std::nullopt;
    if (!folder) return std::nullopt;
    try {
        return WhisperModelName::of(WhisperConfig::load(folder->toStdString()));
    } catch (const std::exception&) {
        return std::nullopt; // loading names what is wrong with it
    }
}

bool isInstalled(EngineID engine)
{
    switch (engine) {
    case EngineID::whisperTurbo: return isWhisperInstalled(AppPaths::whisperDirectory());
    case EngineID::appleSpeech: return AppleSpeechAvailability::isSupported();
    }
    return false;
}

QCoro::Task<QString> install(EngineID engine, SpeechEngine::Progress progress,
                             CancellationToken cancellation)
{
    if (engine == EngineID::whisperTurbo) {
        // Awaited tasks and their arguments are named first: GCC 12 mishandles temporaries with
        // destructors inside a co_await expression.
        QCoro::Task<QString> installing = installWhisper(std::move(progress), std::move(cancellation));
        co_return co_await installing;
    }
    // Linux has no system speech analyser whose assets could be installed.
    throw EngineError::modelNotInstalled(EngineID::appleSpeech);
}

QCoro::Task<QString> installWhisper(SpeechEngine::Progress progress, CancellationToken cancellation)
{
    const auto report = [&progress](double fraction) {
        if (progress) progress(fraction);
    };
    AppPaths::ensureDirectories();
    const QString base = AppPaths::whisperDirectory();
    const QString marker = base + '/' + incompleteMarker;
    QLockFile lock(downloadLock(base));
    lock.setStaleLockTime(0);
    (void)lock.tryLock(0);
    writeEmptyFile(marker);
    const QString folder = downloadFolder(base);
    const QString staging = stagingFolder(folder);

    std::exception_ptr failure;
    try {
        const WhisperModelSource whisper = WhisperModelSource::current();
        QNetworkAccessManager network;
        const HubDownload::Progress fileProgress = [&report](qint64 done, qint64 total) {
            if (total > 0) report(std::min(0.95 * double(done) / double(total), 0.95));
        };
        // Awaited tasks are named first: GCC 12 mishandles temporaries with destructors inside
        // a co_await expression.
        QCoro::Task<ModelManifest> download =
            HubDownload::fetch(network, HubDownload::host(whisper.host), whisper.source, staging,
                               ModelManifest::read(folder), whisper.byteSize, fileProgress,
                               cancellation);
        co_await download;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // What arrived and verified stays in the staging folder for the next attempt; the
        // installed model, if any, was never touched.
        removeFile(marker);
        std::rethrow_exception(failure);
    }

    report(0.96);
    try {
        WhisperEngine verifier(staging);
        QFuture<void> loading = verifier.load({});
        co_await loading;
        QFuture<void> unloading = verifier.unload();
        co_await unloading;
        writeEmptyFile(staging + '/' + installedMarker);
        FolderSwap::replace(staging, folder);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        removeFolder(staging);
        removeFile(marker);
        std::rethrow_exception(failure);
    }

    removeFile(marker);
    report(1.0);
    co_return folder;
}

std::shared_ptr<SpeechEngine> makeEngine(EngineID engine)
{
    if (engine == EngineID::whisperTurbo) return std::make_shared<WhisperEngine>();
    // The system analyser behind Apple Speech does not exist on Linux.
    return std::make_shared<UnsupportedSpeechEngine>(EngineID::appleSpeech);
}

void recoverInterruptedDownload()
{
    const QString base = AppPaths::whisperDirectory();
    const QString marker = base + '/' + incompleteMarker;
    if (!exists(marker)) return;
    QLockFile lock(downloadLock(base));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) return;
    const QString folder = downloadFolder(base);
    if (exists(folder + '/' + installedMarker)) {
        for (const QString& file : whisperFiles()) SaveFileLeftovers::remove(folder + '/' + file);
    } else {
        removeFolder(folder);
    }
    removeFile(marker);
}

} // namespace ModelStore
