#include "app/services/SavePanel.h"
#include "app/session/AppModel.h"
#include "app/session/AppModelServices.h"
#include "app/support/InstanceActivation.h"
#include "app/ui/MainWindow.h"
#include "app/ui/update/AppUpdater.h"
#include "app/ui/widgets/AppIcon.h"
#include "core/support/ProfileLock.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    // The desktop matches the window to the installed desktop entry by this name.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(AppIcon::name));
    QApplication::setWindowIcon(AppIcon::icon());

    // A second window on the same profile would write over the first one's transcript.
    const ProfileLock profileLock;
    if (profileLock.isHeldElsewhere()) {
        if (InstanceActivation::activateRunning()) return 0;
        const QString holder = profileLock.holder()
            ? QStringLiteral(" (process %1)").arg(*profileLock.holder())
            : QString();
        QMessageBox::warning(nullptr, QStringLiteral("Orvane"),
                             QStringLiteral("Orvane is already running%1. Switch to it, or quit "
                                            "it before starting Orvane again.")
                                 .arg(holder));
        return 1;
    }

    AppModelServices services = AppModelServices::standard();
    services.chooseSaveLocation = &SavePanel::chooseURL;
    AppModel model(std::move(services));

    AppUpdater updater;

    MainWindow window(model, updater);
    window.show();

    InstanceActivation activation;
    QObject::connect(&activation, &InstanceActivation::activationRequested, &window, [&window] {
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.show();
        window.raise();
        window.activateWindow();
    });
    return app.exec();
}
