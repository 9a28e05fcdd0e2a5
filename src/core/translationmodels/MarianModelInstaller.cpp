#include "core/translationmodels/MarianModelInstaller.h"

#include "core/support/FileDigest.h"
#include "core/support/FileDownload.h"
#include "core/support/HubDownload.h"
#include "core/support/FileSystemError.h"
#include "core/support/FolderSwap.h"
#include "core/support/SerialExecutor.h"
#include "core/translationmodels/MarianArchiveUnpacker.h"
#include "core/translationmodels/MarianConfigDerivation.h"
#include "core/translationmodels/MarianModelCatalog.h"
#include "core/translationmodels/MarianModelInstallError.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QNetworkAccessManager>
#include <QUuid>

#include <algorithm>
#include <filesystem>

namespace MarianModelInstaller {

namespace {

constexpr double downloadShare = 0.85;

const QString marianConfigFile = QStringLiteral("marian-config.json");
const QString sourceSpmFile = QStringLiteral("source.spm");
const QString targetSpmFile = QStringLiteral("target.spm");
// M2M100's one sentencepiece model for both sides.
const QString sharedSpmFile = QStringLiteral("sentencepiece.bpe.model");
const QString weightsFile = QStringLiteral("model.safetensors");
const QString torchWeightsFile = QStringLiteral("pytorch_model.bin");

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Removes a folder when the install ends, however it ends.
class FolderRemoval {
public:
    explicit FolderRemoval(QString path) : path_(std::move(path)) {}
    ~FolderRemoval()
    {
        std::error_code ignored;
        std::filesystem::remove_all(fsPath(path_), ignored);
    }
    FolderRemoval(const FolderRemoval&) = delete;
    FolderRemoval& operator=(const FolderRemoval&) = delete;

private:
    QString path_;
};

void createFolder(const QString& path)
{
    std::error_code error;
    std::filesystem::create_directories(fsPath(path), error);
    if (error) throw FileSystemError(path, error);
}

} // namespace

const QStringList& requiredFiles()
{
    // The model network is the Hugging Face configuration and weights.
    static const QStringList files{
        marianConfigFile, QStringLiteral("vocab.json"),  sourceSpmFile,
        targetSpmFile,    QStringLiteral("config.json"), weightsFile,
    };
    return files;
}

const QStringList& folderFiles()
{
    static const QStringList files = requiredFiles() + QStringList{
        QStringLiteral("generation_config.json"), QStringLiteral("tokenizer_config.json"),
        QStringLiteral("special_tokens_map.json"), sharedSpmFile, torchWeightsFile,
    };
    return files;
}

qint64 unpackedLimit(qint64 archiveBytes)
{
    // Weights barely compress; the text files do, but they are a few megabytes at most.
    return archiveBytes + archiveBytes / 2 + 4 * 1024 * 1024;
}

QString sha256Hex(const QString& file)
{
    const std::optional<QString> digest = FileDigest::sha256Hex(file);
    if (!digest) throw MarianModelInstallError::invalidArchive(QStringLiteral("cannot read the download"));
    return *digest;
}

QString payloadRoot(const QString& folder)
{
    const QDir dir(folder);
    const QString marker = QStringLiteral("marian-config.json");
    if (dir.exists(marker)) return dir.absolutePath();
    const QStringList folders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (folders.size() == 1 && QDir(dir.filePath(folders.first())).exists(marker))
        return dir.filePath(folders.first());
    throw MarianModelInstallError::invalidArchive(QStringLiteral("missing top-level model files"));
}

void validate(const QString& payload)
{
    const QDir dir(payload);
    for (const QString& name : requiredFiles()) {
        // Repositories without a safetensors file carry the torch checkpoint instead.
        if (name == weightsFile && QFileInfo(dir.filePath(torchWeightsFile)).isFile()) continue;
        if (!QFileInfo(dir.filePath(name)).isFile()) throw MarianModelInstallError::missingPayload(name);
    }
}

void replace(const QString& payload, const QString& destination)
{
    FolderSwap::replace(payload, destination);
}

namespace {

// What upstream repositories do not carry: the settings file, and for M2M100 its one
// sentencepiece model under the names of both sides.
void completeDerivedFiles(const QString& folder, const MarianConfigDerivation::Facts& tokens)
{
    const QDir dir(folder);
    if (!dir.exists(marianConfigFile)) {
        try {
            MarianConfigDerivation::writeInto(folder, tokens);
        } catch (const DescribedError& error) {
            throw MarianModelInstallError::invalidArchive(error.description());
        }
    }
    if (!dir.exists(sharedSpmFile)) return;
    for (const QString& side : {sourceSpmFile, targetSpmFile}) {
        if (!dir.exists(side) && !QFile::copy(dir.filePath(sharedSpmFile), dir.filePath(side)))
            throw MarianModelInstallError::invalidArchive(QStringLiteral("cannot write %1").arg(side));
    }
}

// Fetches the direction's upstream files into a staging folder that outlives a failed or
// cancelled attempt (the next one resumes there), checks them and swaps them into place.
QCoro::Task<QString> installFromHub(MarianModelArtifact artifact, QString root, Progress progress,
                                    CancellationToken cancellation)
{
    createFolder(root);
    const QString direction = artifact.direction.rawValue();
    const QString staging = QDir(root).filePath(QStringLiteral(".download-") + direction);
    const QString destination = QDir(root).filePath(direction);
    // A file the folder needs but the repository does not have would only show after the
    // whole download.
    const auto listed = [&artifact](const QString& name) {
        return std::any_of(artifact.source->files.begin(), artifact.source->files.end(),
                           [&name](const ModelSourceFile& file) { return file.path == name; });
    };
    for (const QString& name : requiredFiles()) {
        if (name == marianConfigFile) continue;
        if ((name == sourceSpmFile || name == targetSpmFile) && listed(sharedSpmFile)) continue;
        if (name == weightsFile && listed(torchWeightsFile)) continue;
        if (!listed(name)) throw MarianModelInstallError::missingPayload(name);
    }
    QNetworkAccessManager network;
    const HubDownload::Progress downloadProgress = [&progress](qint64 done, qint64 total) {
        if (progress && total > 0) progress(0.95 * std::clamp(double(done) / double(total), 0.0, 1.0));
    };
    QCoro::Task<ModelManifest> fetching =
        HubDownload::fetch(network, MarianModelCatalog::host(), *artifact.source, staging,
                           ModelManifest::read(destination), artifact.byteSize, downloadProgress,
                           cancellation);
    co_await fetching;
    cancellation.throwIfCancelled();
    try {
        completeDerivedFiles(staging, artifact.languageTokens);
        validate(staging);
    } catch (...) {
        // Every listed file verified, yet the folder is not a model: starting over is all
        // that could help.
        QDir(staging).removeRecursively();
        throw;
    }
    replace(staging, destination);
    if (progress) progress(1.0);
    co_return destination;
}

} // namespace

QCoro::Task<QString> install(MarianModelArtifact artifact, QString root, Progress progress,
                             CancellationToken cancellation)
{
    const auto report = [&progress](double fraction) {
        if (progress) progress(fraction);
    };
    cancellation.throwIfCancelled();
    // Without a published digest nothing could be verified; say so instead of downloading.
    if (!artifact.isPublished()) throw MarianModelInstallError::notPublished(artifact.pairTitle);
    if (artifact.source) {
        QCoro::Task<QString> installing = installFromHub(artifact, root, progress, cancellation);
        co_return co_await installing;
    }
    HubDownload::requireSecure(artifact.downloadURL());

    createFolder(root);
    const QString uuid = newUuid();
    const QString temporary = QDir::tempPath() + QStringLiteral("/orvane-model-") + uuid;
    createFolder(temporary);
    FolderRemoval removeTemporary(temporary);
    // Tells recovery in another process that this install is alive.
    QLockFile alive(temporary + QStringLiteral("/.orvane-lock"));
    alive.setStaleLockTime(0);
    (void)alive.tryLock(0);
    const QString archive = temporary + QStringLiteral("/model.zip");

    QNetworkAccessManager network;
    const qint64 expectedBytes = artifact.byteSize;
    // Arguments of a co_await are built as named values first: GCC 12 mishandles temporaries
    // with destructors inside a co_await expression.
    const FileDownload::Progress downloadProgress = [&report, expectedBytes](qint64 received,
                                                                             qint64 total) {
        // The catalog size stands in when the server sends no length.
        const qint64 whole = total >= 1 ? total : expectedBytes;
        if (whole < 1) return;
        report(downloadShare * std::clamp(double(received) / double(whole), 0.0, 1.0));
    };
    QCoro::Task<void> download =
        FileDownload::fetch(network, artifact.downloadURL(), archive, downloadProgress, cancellation,
                            expectedBytes > 0 ? expectedBytes : -1);
    co_await download;
    cancellation.throwIfCancelled();

    SerialExecutor worker;
    QFuture<QString> hashing = worker.submit([archive] { return sha256Hex(archive); });
    const QString digest = co_await hashing;
    if (digest.compare(artifact.sha256, Qt::CaseInsensitive) != 0)
        throw MarianModelInstallError::checksumMismatch(artifact.sha256, digest);
    report(0.88);
    cancellation.throwIfCancelled();

    const QString direction = artifact.direction.rawValue();
    const QString unpacking = QDir(root).filePath(QStringLiteral(".install-") + direction
                                                  + QLatin1Char('-') + uuid);
    FolderRemoval removeUnpacking(unpacking);
    createFolder(unpacking);
    const MarianArchiveUnpacker::Limits limits{unpackedLimit(QFileInfo(archive).size()), folderFiles()};
    QFuture<QString> unpacked = worker.submit([archive, unpacking, limits] {
        MarianArchiveUnpacker::unpack(archive, unpacking, limits);
        const QString found = payloadRoot(unpacking);
        validate(found);
        return found;
    });
    const QString payload = co_await unpacked;
    report(0.96);
    cancellation.throwIfCancelled();

    const QString destination = QDir(root).filePath(direction);
    replace(payload, destination);
    report(1.0);
    co_return destination;
}

void recoverInterruptedInstalls(const QString& root)
{
    // The temporary folder of an install whose process still runs holds a taken lock.
    const auto isAlive = [](const QString& uuid) {
        const QString temporary = QDir::tempPath() + QStringLiteral("/orvane-model-") + uuid;
        if (!QFileInfo::exists(temporary)) return false;
        QLockFile lock(temporary + QStringLiteral("/.orvane-lock"));
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0)) return true;
        lock.unlock();
        return false;
    };
    std::error_code ignored;
    const QDir tempDir(QDir::tempPath());
    for (const QString& name :
         tempDir.entryList({QStringLiteral("orvane-model-*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString uuid = name.mid(QStringLiteral("orvane-model-").size());
        if (!isAlive(uuid)) std::filesystem::remove_all(fsPath(tempDir.filePath(name)), ignored);
    }
    const QDir models(root);
    const QStringList hidden = models.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : hidden) {
        const QString path = models.filePath(name);
        if (name.startsWith(QStringLiteral(".install-"))) {
            // ".install-<direction>-<uuid>"; the uuid has 36 characters.
            if (!isAlive(name.right(36))) std::filesystem::remove_all(fsPath(path), ignored);
        } else if (name.startsWith(QStringLiteral(".backup-"))) {
            // ".backup-<direction>-<uuid>": killed between moving the old model aside and
            // removing it. Without a new model in place, the old one goes back.
            const QString direction = name.mid(8, name.size() - 8 - 37);
            const QString destination = models.filePath(direction);
            if (QFileInfo::exists(destination)) {
                std::filesystem::remove_all(fsPath(path), ignored);
            } else {
                std::filesystem::rename(fsPath(path), fsPath(destination), ignored);
            }
        }
    }
}

} // namespace MarianModelInstaller
