#pragma once

#include <QString>

// The folder of the last file chosen in any open or save panel, where the next panel starts;
// the home folder until one is chosen. The working directory means nothing to someone who
// started the program from a menu.
namespace RecentFolder {

QString path();
void remember(const QString& chosenFile);

} // namespace RecentFolder
