#pragma once

// The application's compiled-in icons (src/app/resources). They live in a static library, so
// they are registered by hand before first use.
namespace AppResources {

void ensureRegistered();

} // namespace AppResources
