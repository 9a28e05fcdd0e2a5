#include "app/services/SavePanel.h"
#include "app/session/AppModel.h"
#include "app/session/AppModelServices.h"
#include "app/support/InstanceActivation.h"
#include "app/ui/MainWindow.h"
#include "app/ui/TrayIcon.h"
#include "app/ui/update/AppUpdater.h"
#include "app/ui/widgets/AppIcon.h"
#include "core/support/ProfileLock.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QMessageBox>

namespace {

// The audio files the window was started with, as the file manager's "Open With" passes them.
QStringList requestedFiles(const QApplication& app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Speech to text on this computer."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"),
                                 QStringLiteral("Audio or video files to transcribe, as File > Open "
                                                "Audio does."),
                                 QStringLiteral("[FILE...]"));
    parser.process(app);
    QStringList files;
    for (const QString& file : parser.positionalArguments()) files << QFileInfo(file).absoluteFilePath();
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    // The desktop matches the window to the installed desktop entry by this name.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(AppIcon::name));
    QApplication::setWindowIcon(AppIcon::icon());
    const QStringList files = requestedFiles(app);

    // A second window on the same profile would write over the first one's transcript.
    const ProfileLock profileLock;
    if (profileLock.isHeldElsewhere()) {
        if (InstanceActivation::activateRunning(files)) return 0;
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
    if (!files.isEmpty()) window.openFiles(files);
    // Where the desktop has a tray; the window works the same without one.
    TrayIcon tray(model, window);

    InstanceActivation activation;
    QObject::connect(&activation, &InstanceActivation::activationRequested, &window,
                     [&window](const QStringList& files) {
                         window.bringForward();
                         if (!files.isEmpty()) window.openFiles(files);
                     });
    return app.exec();
}
