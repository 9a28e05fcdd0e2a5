#pragma once

// Models used to be kept in the support folder; they now live in AppPaths::modelsDirectory().
namespace ModelMigration {

// Moves each legacy entry into the models folder unless an entry of that name is already
// there (the existing one wins), then removes the legacy folder if it ended up empty. Never
// throws: whatever cannot be moved or copied stays where it is.
void migrateLegacyModelsIfNeeded();

} // namespace ModelMigration
