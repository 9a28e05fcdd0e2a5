/*
 * Moves each entry of the legacy models folder into the models folder, by rename or otherwise by
 * recursive copy, and skips names already present. The legacy folder is removed only when a fresh
 * listing finds it empty, which a copied entry prevents because its source stays. Every filesystem
 * call reports through an error code, so nothing throws.
 */
#include "core/support/ModelMigration.h"

#include "core/support/AppPaths.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace ModelMigration {

namespace {

bool listEntries(const fs::path& folder, std::vector<fs::path>& entries)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return false;
    // Any failed step makes the whole listing count as failed, so the caller moves nothing rather
    // than a part.
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return false;
        entries.push_back(it->path());
    }
    return !error;
}

} // namespace

void migrateLegacyModelsIfNeeded()
{
    const fs::path legacy = AppPaths::legacyModelsDirectory().toStdString();
    const fs::path target = AppPaths::modelsDirectory().toStdString();
    std::error_code error;
    // symlink_status makes a dangling symlink count as present instead of following it.
    if (!fs::exists(fs::symlink_status(legacy, error))) return;
    fs::create_directories(target, error);

    std::vector<fs::path> entries;
    if (!listEntries(legacy, entries)) return;
    for (const fs::path& entry : entries) {
        const fs::path destination = target / entry.filename();
        // The same error code is reused, so an error here is overwritten by the rename that
        // follows.
        if (fs::exists(fs::symlink_status(destination, error))) continue;
        fs::rename(entry, destination, error);
        if (!error) continue;
        // Moving fails across file systems; a copy keeps the model usable.
        fs::copy(entry, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks,
                 error);
        // A half-finished copy would shadow the intact legacy entry from now on.
        if (error) fs::remove_all(destination, error);
    }

    std::vector<fs::path> remaining;
    if (listEntries(legacy, remaining) && remaining.empty()) fs::remove(legacy, error);
}

} // namespace ModelMigration
