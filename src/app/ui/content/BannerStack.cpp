/*
 * Stacks the problem and activity banners in one column and keeps each one's visibility and texts
 * in step with the AppModel, through refresh, which runs once here and on every model change. The
 * order of the construction list is the order on screen. Retry on any of the three audio banners
 * clears all three issues and starts listening again, so whichever problem remains comes back
 * through the next refresh. The settings buttons try to open the sound settings, and when no
 * program starts, noSoundSettings names the programs that were tried.
 */
#include "app/ui/content/BannerStack.h"

#include "app/audio/MicrophonePermission.h"
#include "app/audio/SoundServer.h"
#include "app/audio/SoundSettingsLauncher.h"
#include "app/audio/SystemAudioPermission.h"
#include "app/session/AppModel.h"
#include "app/ui/content/ActivityBanner.h"
#include "app/ui/content/ErrorBanner.h"
#include "app/ui/content/PermissionBanner.h"
#include "app/ui/widgets/FailureAlert.h"

#include <QVBoxLayout>

BannerStack::BannerStack(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , soundServer_(new PermissionBanner(QStringLiteral("exclamationmark.triangle.fill"), this))
    , systemAudio_(new PermissionBanner(QStringLiteral("exclamationmark.triangle.fill"), this))
    , microphone_(new PermissionBanner(QStringLiteral("mic.slash.fill"), this))
    , error_(new ErrorBanner(this))
    , activity_(new ActivityBanner(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The casts give the initializer list one element type; without them the distinct pointer
    // types cannot be deduced together.
    for (QWidget* banner : {static_cast<QWidget*>(soundServer_), static_cast<QWidget*>(systemAudio_),
                            static_cast<QWidget*>(microphone_), static_cast<QWidget*>(error_),
                            static_cast<QWidget*>(activity_)}) {
        column->addWidget(banner);
    }
    soundServer_->setObjectName(QStringLiteral("soundServerBanner"));
    systemAudio_->setObjectName(QStringLiteral("systemAudioBanner"));
    microphone_->setObjectName(QStringLiteral("microphoneBanner"));
    error_->setObjectName(QStringLiteral("errorBanner"));
    activity_->setObjectName(QStringLiteral("activityBanner"));
    // These texts are set once; only the microphone banner's texts change later, in refresh.
    soundServer_->setTexts(SoundServer::unreachableTitle(), SoundServer::unreachableDetail());
    // No settings program starts a sound server; Retry is what helps once it runs again.
    soundServer_->setOffersSettings(false);
    systemAudio_->setTexts(
        QStringLiteral("System audio is silent"),
        QStringLiteral("Orvane hears only silence while other applications are playing. Check "
                       "that the playing device is the default output and that its monitor is "
                       "not muted, then press Retry."));

    connect(systemAudio_, &PermissionBanner::openSettingsClicked, this, [this] {
        // An empty result from openSettings is taken to mean no program could be started.
        if (SystemAudioPermission::openSettings().isEmpty()) noSoundSettings();
    });
    connect(microphone_, &PermissionBanner::openSettingsClicked, this, [this] {
        if (MicrophonePermission::openSettings().isEmpty()) noSoundSettings();
    });
    connect(soundServer_, &PermissionBanner::retryClicked, this, &BannerStack::retry);
    connect(systemAudio_, &PermissionBanner::retryClicked, this, &BannerStack::retry);
    connect(microphone_, &PermissionBanner::retryClicked, this, &BannerStack::retry);
    connect(error_, &ErrorBanner::closeClicked, &model_, [this] { model_.dismissErrorBanner(); });
    // The banner's activity is the speech model's download whenever that can be cancelled.
    connect(activity_, &ActivityBanner::cancelClicked, &model_,
            [this] { model_.cancelEngineInstall(model_.activeEngine()); });
    connect(&model_, &AppModel::changed, this, &BannerStack::refresh);
    refresh();
}

void BannerStack::noSoundSettings()
{
    QStringList tried;
    for (const SoundSettingsLauncher::Program& program : SoundSettingsLauncher::programs())
        tried << (QStringList(program.name) + program.arguments).join(u' ');
    FailureAlert::show(this, QStringLiteral("Could not open your sound settings"),
                       QStringLiteral("None of these could be started: %1. Open your desktop's "
                                      "sound settings yourself (or install pavucontrol), then "
                                      "press Retry.")
                           .arg(tried.join(QStringLiteral(", "))));
}

void BannerStack::retry()
{
    // The banners go at once; listening again brings back whichever problem is still there.
    model_.setSoundServerIssue(false);
    model_.setPermissionIssue(false);
    model_.setMicrophoneIssue(std::nullopt);
    model_.listen();
}

void BannerStack::refresh()
{
    soundServer_->setVisible(model_.soundServerIssue());
    systemAudio_->setVisible(model_.permissionIssue());

    // The microphone issue supplies its own title, detail and whether a settings button fits, so
    // the banner is refilled each refresh while the issue lasts.
    const auto& microphone = model_.microphoneIssue();
    microphone_->setVisible(microphone.has_value());
    if (microphone) {
        microphone_->setTexts(microphone->bannerTitle(), microphone->bannerDetail());
        microphone_->setOffersSettings(microphone->offersSettingsButton());
    }

    const auto& error = model_.errorBanner();
    error_->setVisible(error.has_value());
    if (error) error_->setMessage(*error);

    // The speech activity takes the banner when both are busy.
    const auto& activity =
        model_.speechActivity() ? model_.speechActivity() : model_.translationActivity();
    activity_->setVisible(activity.has_value());
    if (activity) activity_->setActivity(*activity);
    // A translation activity never gets Cancel: the button needs a speech activity and an
    // installing active engine together.
    activity_->setCancellable(model_.speechActivity().has_value()
                              && model_.activeEngineState().kind == ModelState::installing);
}
