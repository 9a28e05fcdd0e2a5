#pragma once

#include "core/support/DescribedError.h"

#include <system_error>

// A file-system operation that failed, with the path involved and the system's reason.
class FileSystemError : public DescribedError {
public:
    // "Could not create" the path.
    FileSystemError(const QString& path, const std::error_code& error);
    // Another operation on the path, described in full.
    FileSystemError(const QString& description, const QString& path, const std::error_code& error);

    const QString& path() const noexcept { return path_; }
    std::error_code code() const noexcept { return code_; }

private:
    QString path_;
    std::error_code code_;
};
