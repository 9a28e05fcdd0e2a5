#include "core/speech/ModelStore.h"

#include "core/session/AppleSpeechAvailability.h"
#include "core/session/EngineError.h"
#include "core/speech/UnsupportedSpeechEngine.h"
#include "core/speech/WhisperEngine.h"
#include "core/support/AppPaths.h"
#include "core/support/CancellationError.h"
#include "core/support/FileDownload.h"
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

// Share of the whole download each file stands for. The JSON files are a few megabytes at
// most against 1.6 GB of weights, so byte counts would barely move for them anyway.
double weightOf(const QString& file)
{
    return file == modelFileName ? 0.96 : 0.01;
}

} // namespace

const QStringList& whisperFiles()
{
    static const QStringList files{
        QStringLiteral("config.json"),          QStringLiteral("generation_config.json"),
        QStringLiteral("preprocessor_config.json"), QStringLiteral("tokenizer.json"),
        modelFileName,
    };
    return files;
}

QString modelHost()
{
    QString host = qEnvironmentVariable("ORVANE_MODEL_HOST");
    if (host.isEmpty()) host = QStringLiteral("https://huggingface.co");
    while (host.endsWith(QLatin1Char('/'))) host.chop(1);
    return host;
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
    if (exists(*folder + '/' + installedMarker)) return true;
    if (!exists(*folder + '/' + modelFileName) || !exists(*folder + QStringLiteral("/tokenizer.json")))
        return false;
    writeEmptyFile(*folder + '/' + installedMarker);
    return true;
}

bool isInstalled(EngineID engine)
{
    switch (engine) {
    case EngineID::whisperTurbo: return isWhisperInstalled(AppPaths::whisperDirectory());
    case EngineID::appleSpeech: return AppleSpeechAvailability::isSupported();
    }
    return false;
}

QCoro::Task<QString> install(EngineID engine, SpeechEngine::Progress progress)
{
    if (engine == EngineID::whisperTurbo) {
        // Awaited tasks and their arguments are named first: GCC 12 mishandles temporaries with
        // destructors inside a co_await expression.
        QCoro::Task<QString> installing = installWhisper(std::move(progress));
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

    std::exception_ptr failure;
    try {
        QNetworkAccessManager network;
        const QString source = modelHost() + '/' + QString::fromLatin1(whisperRepository)
            + QStringLiteral("/resolve/") + QString::fromLatin1(whisperRevision) + '/';
        double done = 0;
        for (const QString& file : whisperFiles()) {
            const double weight = weightOf(file);
            const FileDownload::Progress fileProgress = [&report, done, weight](qint64 received,
                                                                                qint64 total) {
                const double part = total > 0 ? double(received) / double(total) : 0.0;
                report(std::min(done + weight * part, 0.95));
            };
            QCoro::Task<void> download = FileDownload::fetch(
                network, QUrl(source + file), folder + '/' + file, fileProgress, cancellation);
            co_await download;
            done += weight;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        removeFile(marker);
        // A cancelled download keeps the files that arrived whole; anything else starts over.
        try {
            std::rethrow_exception(failure);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            removeFolder(folder);
            throw;
        }
    }

    report(0.96);
    try {
        WhisperEngine verifier(folder);
        QFuture<void> loading = verifier.load({});
        co_await loading;
        QFuture<void> unloading = verifier.unload();
        co_await unloading;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        removeFolder(folder);
        removeFile(marker);
        std::rethrow_exception(failure);
    }

    writeEmptyFile(folder + '/' + installedMarker);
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
