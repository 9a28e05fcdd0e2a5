#pragma once

#include "core/support/DescribedError.h"

#include <QUrl>

// A file that could not be fetched or stored.
class DownloadError : public DescribedError {
public:
    enum class Case { httpStatus, network, incomplete, fileWrite };

    static DownloadError httpStatus(const QUrl& url, int status);
    static DownloadError network(const QUrl& url, const QString& message);
    static DownloadError incomplete(const QUrl& url, qint64 received, qint64 expected);
    static DownloadError fileWrite(const QString& path, const QString& message);

    Case errorCase() const { return case_; }
    int status() const { return status_; }

private:
    DownloadError(Case errorCase, int status, QString description);

    Case case_;
    int status_;
};
