#include "app/services/SavePanel.h"
#include "app/session/AppModel.h"
#include "app/session/AppModelServices.h"
#include "app/ui/MainWindow.h"
#include "app/ui/update/AppUpdater.h"
#include "app/ui/widgets/AppIcon.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    // The desktop matches the window to the installed desktop entry by this name.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(AppIcon::name));
    QApplication::setWindowIcon(AppIcon::icon());

    AppModelServices services = AppModelServices::standard();
    services.chooseSaveLocation = &SavePanel::chooseURL;
    AppModel model(std::move(services));

    AppUpdater updater;

    MainWindow window(model, updater);
    window.show();
    return app.exec();
}
