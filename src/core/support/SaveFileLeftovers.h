#pragma once

#include <QString>

// Atomic writes go through a temporary file beside the target ("<name>.XXXXXX") that is renamed
// into place. A process killed mid-write leaves that file behind; these are removed at the next
// start, when no write of this process can be under way.
namespace SaveFileLeftovers {
// Removes the temporaries of file; the file itself is untouched.
void remove(const QString& file);
} // namespace SaveFileLeftovers
