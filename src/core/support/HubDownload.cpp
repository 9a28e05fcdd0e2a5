#include "core/support/HubDownload.h"

#include "core/support/CancellationError.h"
#include "core/support/DownloadCap.h"
#include "core/support/DownloadError.h"
#include "core/support/FileDigest.h"
#include "core/support/FileWriting.h"
#include "core/support/SerialExecutor.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStorageInfo>

#include <memory>
#include <optional>

namespace HubDownload {

namespace {

// Attempts per file while each one brings more bytes.
constexpr int maxAttempts = 5;
constexpr qint64 largeFileBytes = 10 * 1000 * 1000;
// What Qt may hold of a body the disk has not taken yet; unbounded, a fast host fills memory.
constexpr qint64 readBufferBytes = 1024 * 1024;

bool isLoopback(const QUrl& url)
{
    if (url.host() == QLatin1String("localhost")) return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

// An entity tag as a lower-case SHA-256 ("\"…\"" or W/"…"); empty unless it is one.
QString declaredDigest(QByteArray tag)
{
    tag = tag.trimmed();
    if (tag.startsWith("W/")) tag = tag.mid(2);
    if (tag.size() >= 2 && tag.startsWith('"') && tag.endsWith('"')) tag = tag.mid(1, tag.size() - 2);
    const QString digest = QString::fromLatin1(tag).toLower();
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{64}$"));
    return form.match(digest).hasMatch() ? digest : QString();
}

qint64 sizeOf(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

QNetworkRequest makeRequest(const QUrl& url, qint64 from, QNetworkRequest::RedirectPolicy policy)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, policy);
    // The bytes as stored: with a compressed transfer, lengths and ranges would count others.
    request.setRawHeader("Accept-Encoding", "identity");
    if (from > 0) request.setRawHeader("Range", "bytes=" + QByteArray::number(from) + '-');
    return request;
}

QCoro::Task<void> finished(QNetworkReply* reply)
{
    if (reply->isFinished()) co_return;
    auto done = qCoro(reply, &QNetworkReply::finished);
    co_await done;
}

// What the host said about a file.
struct Declared {
    QString commit;
    QString sha256;
    qint64 size = -1;
    bool redirected = false;
};

// Writes a body into the partial file as it arrives: appended on a 206 that starts where the
// file ends, from zero on a 200 (the server ignored the Range). limit is the size the host
// declared, -1 until it does; cap bounds a body whose size nobody declared.
class BodySink {
public:
    BodySink(QFile& file, QUrl url, qint64 limit, qint64 cap, std::function<void(qint64)> onSize)
        : file_(file), url_(std::move(url)), limit_(limit), cap_(cap), onSize_(std::move(onSize))
    {
    }

    // check runs on the headers and may refuse the body before any of it is written.
    void attach(QNetworkReply* reply, std::function<std::optional<DownloadError>(QNetworkReply&)> check)
    {
        reply->setReadBufferSize(readBufferBytes);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, reply, check] {
            if (started_ || failure) return;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status != 200 && status != 206) return;
            if (check) failure = check(*reply);
            if (!failure) begin(*reply, status);
            if (failure) reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, reply] {
            if (!started_ || failure) {
                reply->readAll();
                return;
            }
            take(*reply);
        });
    }

    // The rest of the body once the reply has finished.
    void finish(QNetworkReply& reply)
    {
        if (started_ && !failure) take(reply);
    }

    bool started() const { return started_; }
    qint64 total() const { return limit_; }
    std::optional<DownloadError> failure;

private:
    void begin(QNetworkReply& reply, int status)
    {
        const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
        if (status == 206) {
            // "bytes <first>-<last>/<total>"
            static const QRegularExpression form(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+)$"));
            const auto match = form.match(QString::fromLatin1(reply.rawHeader("Content-Range")));
            if (!match.hasMatch() || match.captured(1).toLongLong() != file_.size()) {
                failure = DownloadError::network(url_, QStringLiteral("the server resumed at the wrong place."));
                return;
            }
            const qint64 total = match.captured(3).toLongLong();
            if (limit_ >= 0 && total > limit_) {
                failure = DownloadError::tooLarge(url_, limit_);
                return;
            }
            limit_ = total;
        } else {
            if (!file_.resize(0) || !file_.seek(0)) {
                failure = DownloadError::fileWrite(file_.fileName(), file_.errorString());
                return;
            }
            onSize_(0);
            if (length.isValid()) {
                if (limit_ >= 0 && length.toLongLong() > limit_) {
                    failure = DownloadError::tooLarge(url_, limit_);
                    return;
                }
                limit_ = length.toLongLong();
            }
        }
        started_ = true;
    }

    void take(QNetworkReply& reply)
    {
        const QByteArray chunk = reply.readAll();
        if (chunk.isEmpty()) return;
        // A server that keeps sending would otherwise fill the disk.
        const qint64 most = limit_ >= 0 ? limit_ : cap_;
        if (file_.size() + chunk.size() > most) {
            failure = DownloadError::tooLarge(url_, most);
            reply.abort();
            return;
        }
        if (const auto reason = FileWriting::writeAll(file_, chunk.constData(), chunk.size())) {
            failure = DownloadError::fileWrite(file_.fileName(), *reason);
            reply.abort();
            return;
        }
        onSize_(file_.size());
    }

    QFile& file_;
    QUrl url_;
    qint64 limit_;
    qint64 cap_;
    std::function<void(qint64)> onSize_;
    bool started_ = false;
};

struct Context {
    QNetworkAccessManager& network;
    const ModelSource& source;
    QString base;
    QString folder;
    CancellationToken cancellation;
    // The commit every file must come from once the first one has reported it.
    QString commit;
};

std::optional<DownloadError> checkCommit(Context& c, const QString& file, const QString& reported)
{
    const bool accepted = c.commit.isEmpty() ? c.source.accepts(reported) : reported == c.commit;
    if (!accepted)
        return DownloadError::wrongCommit(file, c.commit.isEmpty() ? c.source.expectedCommit() : c.commit,
                                          reported);
    return std::nullopt;
}

void requireRoom(const QString& folder, qint64 needed)
{
    const QStorageInfo storage(folder);
    if (storage.isValid() && needed > storage.bytesAvailable())
        throw DownloadError::notEnoughSpace(folder, needed, storage.bytesAvailable());
}

// After a body reply has finished: true when the file is whole, false when the connection
// dropped after bringing bytes (worth another attempt); throws for answers no retry mends.
bool settle(QNetworkReply& reply, BodySink& sink, const QUrl& url, qint64 from, Declared& declared,
            QFile& partial)
{
    sink.finish(reply);
    if (sink.failure) throw *sink.failure;
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Nothing left after the partial file's end: it was whole, or it is not this file. Start
    // over; the hash decides.
    if (status == 416 && from > 0) {
        if (!partial.resize(0) || !partial.seek(0))
            throw DownloadError::fileWrite(partial.fileName(), partial.errorString());
        return false;
    }
    if (status >= 400) throw DownloadError::httpStatus(url, status);
    if (!sink.started()) {
        if (reply.error() != QNetworkReply::NoError) throw DownloadError::network(url, reply.errorString());
        throw DownloadError::httpStatus(url, status);
    }
    if (declared.size < 0) declared.size = sink.total();
    const bool progressed = partial.size() > from;
    if (reply.error() != QNetworkReply::NoError) {
        if (progressed) return false;
        throw DownloadError::network(url, reply.errorString());
    }
    if (declared.size >= 0 && partial.size() < declared.size) {
        if (progressed) return false;
        throw DownloadError::incomplete(url, partial.size(), declared.size);
    }
    return true;
}

// One attempt at one file: true when the whole body arrived, false when the connection dropped
// after it brought bytes (the caller tries again from there).
QCoro::Task<bool> attempt(Context& c, const ModelSourceFile& file, QFile& partial, Declared& declared,
                          qint64 cap, std::function<void(qint64)> onSize)
{
    const QUrl url(c.base + file.path, QUrl::TolerantMode);
    const qint64 from = partial.size();
    // Sinks are declared before the replies whose handlers use them, so they outlive them.
    BodySink sink(partial, url, declared.size, cap, onSize);
    std::optional<BodySink> stored;
    std::unique_ptr<QNetworkReply> first(
        c.network.get(makeRequest(url, from, QNetworkRequest::ManualRedirectPolicy)));
    QNetworkReply* raw = first.get();
    c.cancellation.onCancel(raw, [raw] { raw->abort(); });
    sink.attach(raw, [&](QNetworkReply& reply) -> std::optional<DownloadError> {
        declared.commit = QString::fromLatin1(reply.rawHeader("X-Repo-Commit").trimmed()).toLower();
        return checkCommit(c, file.path, declared.commit);
    });
    co_await finished(raw);
    c.cancellation.throwIfCancelled();
    if (sink.failure) throw *sink.failure;
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();

    std::unique_ptr<QNetworkReply> second;
    if (status >= 300 && status < 400) {
        // The hub names the file's commit, hash and size on the redirect to its storage.
        declared.redirected = true;
        declared.commit = QString::fromLatin1(raw->rawHeader("X-Repo-Commit").trimmed()).toLower();
        if (const auto refused = checkCommit(c, file.path, declared.commit)) throw *refused;
        declared.sha256 = declaredDigest(raw->rawHeader("X-Linked-Etag"));
        bool known = false;
        const qint64 size = raw->rawHeader("X-Linked-Size").trimmed().toLongLong(&known);
        if (known) {
            declared.size = size;
            requireRoom(c.folder, size - from);
        }
        const QUrl target = url.resolved(QUrl::fromEncoded(raw->rawHeader("Location").trimmed()));
        requireSecure(target);
        second.reset(c.network.get(
            makeRequest(target, from, QNetworkRequest::NoLessSafeRedirectPolicy)));
        raw = second.get();
        c.cancellation.onCancel(raw, [raw] { raw->abort(); });
        // Named by the file it brings, not by the storage's blob name.
        stored.emplace(partial, url, declared.size, cap, onSize);
        stored->attach(raw, {});
        co_await finished(raw);
        c.cancellation.throwIfCancelled();
        if (stored->failure) throw *stored->failure;
        co_return settle(*raw, *stored, target, from, declared, partial);
    }
    co_return settle(*raw, sink, url, from, declared, partial);
}

// Fetches one file into the staging folder and verifies it; returns what was verified. cap bounds
// the file when the host declares no size.
QCoro::Task<ModelManifest::Entry> fetchFile(Context& c, ModelSourceFile file,
                                            const std::optional<ModelManifest>& previous, qint64 cap,
                                            std::function<void(qint64)> onSize)
{
    const QString target = c.folder + u'/' + file.path;
    const QString partialPath = target + QStringLiteral(".partial");
    QFile partial(partialPath);
    if (!partial.open(QIODevice::ReadWrite | QIODevice::Unbuffered) || !partial.seek(partial.size()))
        throw DownloadError::fileWrite(partialPath, partial.errorString());
    onSize(partial.size());
    Declared declared;
    try {
        for (int tries = 1;; ++tries) {
            QCoro::Task<bool> trying = attempt(c, file, partial, declared, cap, onSize);
            if (co_await trying) break;
            if (tries == maxAttempts)
                throw DownloadError::incomplete(QUrl(c.base + file.path), partial.size(), declared.size);
        }
    } catch (const DownloadError& error) {
        // Resuming a body that ran past its size would only bring more of it.
        if (error.errorCase() == DownloadError::Case::tooLarge) {
            partial.close();
            QFile::remove(partialPath);
        }
        throw;
    }
    partial.close();

    QString expected = file.sha256;
    if (expected.isEmpty()) expected = declared.sha256;
    if (expected.isEmpty() && previous && previous->commit == declared.commit)
        expected = previous->files.value(file.path).sha256;
    // The hub keeps files above 10 MB in large-file storage, which always declares a hash; a
    // big file without one is not taken on its size alone.
    if (expected.isEmpty() && (declared.redirected || declared.size > largeFileBytes)) {
        QFile::remove(partialPath);
        throw DownloadError::undeclaredChecksum(file.path);
    }
    SerialExecutor worker;
    QFuture<std::optional<QString>> hashing =
        worker.submit([partialPath] { return FileDigest::sha256Hex(partialPath); });
    const std::optional<QString> digest = co_await hashing;
    if (!digest) throw DownloadError::fileWrite(partialPath, QStringLiteral("it cannot be read back."));
    if (!expected.isEmpty() && *digest != expected) {
        QFile::remove(partialPath);
        throw DownloadError::checksumMismatch(file.path, expected, *digest);
    }
    QFile::remove(target);
    if (!QFile::rename(partialPath, target))
        throw DownloadError::fileWrite(target, QStringLiteral("the finished file cannot be renamed."));
    if (c.commit.isEmpty()) c.commit = declared.commit;
    co_return ModelManifest::Entry{sizeOf(target), *digest};
}

} // namespace

void requireSecure(const QUrl& url)
{
    if (url.scheme() == QLatin1String("https")) return;
    if (url.scheme() == QLatin1String("http") && isLoopback(url)) return;
    throw DownloadError::insecureHost(url);
}

QString host(const QString& fallback)
{
    QString value = qEnvironmentVariable("ORVANE_MODEL_HOST");
    if (value.isEmpty()) value = fallback;
    while (value.endsWith(u'/')) value.chop(1);
    return value;
}

QCoro::Task<ModelManifest> fetch(QNetworkAccessManager& network, QString host, ModelSource source,
                                 QString folder, std::optional<ModelManifest> previous,
                                 qint64 expectedBytes, Progress progress,
                                 CancellationToken cancellation)
{
    cancellation.throwIfCancelled();
    while (host.endsWith(u'/')) host.chop(1);
    Context c{network, source,
              host + u'/' + source.repo + QStringLiteral("/resolve/") + source.urlRevision() + u'/',
              folder, cancellation, {}};
    requireSecure(QUrl(c.base));
    // What earlier attempts verified, kept only when they fetched the same source.
    std::optional<ModelManifest> earlier = ModelManifest::read(folder);
    if (earlier && (earlier->repo != source.repo
                    || (!earlier->commit.isEmpty() && !source.accepts(earlier->commit)))) {
        QDir(folder).removeRecursively();
        earlier.reset();
    }
    if (!QDir().mkpath(folder))
        throw DownloadError::fileWrite(folder + u'/', QStringLiteral("the folder cannot be created."));
    ModelManifest staged = earlier.value_or(ModelManifest{source.repo, {}, {}});
    c.commit = staged.commit;

    const auto isDone = [&](const ModelSourceFile& file) {
        const auto entry = staged.files.constFind(file.path);
        return entry != staged.files.constEnd() && sizeOf(folder + u'/' + file.path) == entry->size
            && (file.sha256.isEmpty() || file.sha256 == entry->sha256);
    };
    qint64 present = 0;
    for (const ModelSourceFile& file : source.files)
        present += isDone(file) ? staged.files.value(file.path).size
                                : sizeOf(folder + u'/' + file.path + QStringLiteral(".partial"));
    requireRoom(folder, expectedBytes - present);

    qint64 done = 0;
    for (const ModelSourceFile& file : source.files) {
        if (isDone(file)) {
            done += staged.files.value(file.path).size;
            continue;
        }
        const std::function<void(qint64)> onSize = [&progress, &done, expectedBytes](qint64 size) {
            if (progress) progress(done + size, std::max(expectedBytes, done + size));
        };
        // A file is at most what the catalog expects of the rest of the model.
        const qint64 cap = DownloadCap::forEstimate(expectedBytes > 0 ? std::max<qint64>(expectedBytes - done, 0) : -1);
        QCoro::Task<ModelManifest::Entry> fetching = fetchFile(c, file, previous, cap, onSize);
        const ModelManifest::Entry entry = co_await fetching;
        staged.commit = c.commit;
        staged.files.insert(file.path, entry);
        if (const auto failure = staged.write(folder))
            throw DownloadError::fileWrite(folder + u'/' + ModelManifest::fileName, *failure);
        done += entry.size;
    }
    if (progress) progress(done, std::max(expectedBytes, done));
    co_return staged;
}

} // namespace HubDownload
