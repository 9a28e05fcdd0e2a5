#pragma once

#include <QString>

// Every folder and file the application reads or writes. Nothing is cached: each path is
// recomputed from the home folder and the per-user data folder on every call, so a changed
// HOME or XDG_DATA_HOME (as in tests) takes effect at once.
namespace AppPaths {

inline constexpr const char* bundleID = "com.tellisk.orvane";
inline constexpr const char* appName = "Orvane";

// Downloaded models live below a hidden folder in the home directory.
QString dataDirectory();
QString modelsDirectory();
QString whisperDirectory();
QString marianDirectory();

// The user's own documents.
QString supportDirectory();
QString legacyModelsDirectory();
QString dictionaryFile();
QString transcriptFile();

// Migrates legacy models, then creates the five folders in order; throws FileSystemError for
// the first folder that cannot be created and leaves the rest alone.
void ensureDirectories();

} // namespace AppPaths
