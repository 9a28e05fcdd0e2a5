#pragma once

#include <QIcon>

// The application's icon: the installed one from the icon theme, or the copy built into the
// program when it runs uninstalled.
namespace AppIcon {

// Also the name of the desktop entry, so the desktop matches windows to it.
inline constexpr const char* name = "com.tellisk.orvane";

QIcon icon();

} // namespace AppIcon
