/*
 * Returns the application icon, registering the built-in resources first because the bundled PNGs
 * live there.
 */
#include "app/ui/widgets/AppIcon.h"

#include "app/ui/widgets/AppResources.h"

namespace AppIcon {

QIcon icon()
{
    AppResources::ensureRegistered();
    QIcon bundled;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        bundled.addFile(QStringLiteral(":/icons/app-%1.png").arg(size), QSize(size, size));
    // The theme icon of that name is used when present; otherwise the bundled set serves.
    return QIcon::fromTheme(QString::fromLatin1(name), bundled);
}

} // namespace AppIcon
