#pragma once

class QString;
class QUrl;
class QWidget;

// Hands a folder or a web address to the desktop (file manager, web browser). When nothing
// takes it, an alert over `over` says which address was tried and what to do instead.
namespace DesktopOpener {

bool openFolder(const QString& path, QWidget* over);
bool openAddress(const QUrl& address, QWidget* over);

} // namespace DesktopOpener
