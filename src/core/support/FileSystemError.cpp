/*
 * Both constructors keep the path and the system's error code. The two-argument one writes a
 * "Could not create" sentence with the system's message.
 */
#include "core/support/FileSystemError.h"

FileSystemError::FileSystemError(const QString& path, const std::error_code& error)
    : DescribedError(QStringLiteral("Could not create “%1”: %2.")
                         .arg(path, QString::fromStdString(error.message())))
    , path_(path)
    , code_(error)
{
}

FileSystemError::FileSystemError(const QString& description, const QString& path,
                                 const std::error_code& error)
    : DescribedError(description)
    , path_(path)
    , code_(error)
{
}
