#pragma once

#include <QString>

#include <optional>

// Keeps a user's file that is about to be dropped or rewritten under a dated name next to it
// ("FILE.LABEL-yyyyMMdd-HHmmss", with "-2", "-3", ... when that name is taken), so that nothing
// the user made is lost to a file the application could not use.
namespace FileAside {

// Renames the file; the new path, or nothing when it could not be moved.
std::optional<QString> move(const QString& file, const QString& label);
// Copies the file and leaves it in place; the copy's path, or nothing when it failed.
std::optional<QString> copy(const QString& file, const QString& label);

} // namespace FileAside
