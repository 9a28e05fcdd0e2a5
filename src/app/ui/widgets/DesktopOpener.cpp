/*
 * Hands a local folder or a web address to QDesktopServices and returns true when the desktop
 * accepts it; when openUrl reports failure it shows a non-blocking FailureAlert naming what was
 * tried and returns false.
 */
#include "app/ui/widgets/DesktopOpener.h"

#include "app/ui/widgets/FailureAlert.h"

#include <QDesktopServices>
#include <QDir>
#include <QString>
#include <QUrl>

namespace DesktopOpener {

bool openFolder(const QString& path, QWidget* over)
{
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return true;
    // The path is shown with native separators so the user can copy it straight into a file
    // manager.
    FailureAlert::show(over, QStringLiteral("Could not open the folder %1").arg(QDir::toNativeSeparators(path)),
                       QStringLiteral("No file manager answered. Open the folder in your file "
                                      "manager yourself; the path can be copied from here."));
    return false;
}

bool openAddress(const QUrl& address, QWidget* over)
{
    if (QDesktopServices::openUrl(address)) return true;
    FailureAlert::show(over, QStringLiteral("Could not open %1").arg(address.toString()),
                       QStringLiteral("No web browser answered. Copy the address into a "
                                      "browser yourself."));
    return false;
}

} // namespace DesktopOpener
