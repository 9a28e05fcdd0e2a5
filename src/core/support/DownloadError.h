#pragma once

#include "core/support/DescribedError.h"

#include <QUrl>

// A file that could not be fetched or stored.
class DownloadError : public DescribedError {
public:
    enum class Case {
        httpStatus, network, incomplete, fileWrite, tooLarge,
        wrongCommit, checksumMismatch, undeclaredChecksum, insecureHost, notEnoughSpace,
    };

    static DownloadError httpStatus(const QUrl& url, int status);
    static DownloadError network(const QUrl& url, const QString& message);
    static DownloadError incomplete(const QUrl& url, qint64 received, qint64 expected);
    // Names the file, its folder and the system's reason.
    static DownloadError fileWrite(const QString& path, const QString& message);
    // The body ran past its declared length or the size the catalog expects.
    static DownloadError tooLarge(const QUrl& url, qint64 limit);
    // The host served a file from another commit than the pinned one.
    static DownloadError wrongCommit(const QString& file, const QString& expected, const QString& actual);
    static DownloadError checksumMismatch(const QString& file, const QString& expected, const QString& actual);
    // A large file for which neither the catalog nor the host names a SHA-256.
    static DownloadError undeclaredChecksum(const QString& file);
    static DownloadError insecureHost(const QUrl& url);
    static DownloadError notEnoughSpace(const QString& folder, qint64 needed, qint64 available);

    Case errorCase() const { return case_; }
    int status() const { return status_; }

private:
    DownloadError(Case errorCase, int status, QString description);

    Case case_;
    int status_;
};
