/*
 * Checks the window's banner stack against AppModel state using WindowHarness, whose fake
 * controller decides what capture, microphone access and model installs do. Tests set those fakes
 * before start(), act through listen, Retry or Settings clicks, then wait on the model's state and
 * on banner visibility and text. The error, microphone, system audio and activity banners are each
 * checked to appear for their cause, to hide on dismissal, retry or success, and to show the
 * controls that fit each case.
 */
#include "WindowHarness.h"
#include "support/ScopedEnvironment.h"
#include "support/controller/HeldInstall.h"

#include "app/audio/CaptureError.h"
#include "app/ui/content/ActivityBanner.h"
#include "app/ui/content/BannerStack.h"
#include "app/ui/content/ErrorBanner.h"
#include "app/ui/content/PermissionBanner.h"
#include "app/ui/controls/ElidedLabel.h"
#include "app/ui/controls/PercentProgress.h"

#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

TEST(Banners, NoneShowWhileNothingIsWrong)
{
    WindowHarness h;
    h.start();
    BannerStack* banners = h.content().banners();
    EXPECT_FALSE(banners->systemAudioBanner()->isVisible());
    EXPECT_FALSE(banners->microphoneBanner()->isVisible());
    EXPECT_FALSE(banners->errorBanner()->isVisible());
    EXPECT_FALSE(banners->activityBanner()->isVisible());
}

TEST(Banners, ErrorShowsTheControllersMessageAndItsCloseButtonDismissesIt)
{
    WindowHarness h;
    // A start failure on the system channel makes listen fail. The test checks only that the
    // banner text equals the model's message and is not empty.
    h.controller.startFailures[AudioMixer::Channel::system] =
        std::make_exception_ptr(CaptureError::streamLost(-3));
    h.start();
    ErrorBanner* banner = h.content().banners()->errorBanner();

    h.model->listen();
    ASSERT_TRUE(waitUntil([&] { return h.model->errorBanner().has_value(); }));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->message()->text(), *h.model->errorBanner());
    EXPECT_FALSE(banner->message()->text().isEmpty());

    // Closing clears the model's message as well as hiding the widget.
    QTest::mouseClick(banner->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(h.model->errorBanner().has_value());
    EXPECT_FALSE(banner->isVisible());
}

TEST(Banners, MicrophoneBannerOffersSettingsOnlyWhenAccessWasRefused)
{
    struct Case {
        MicrophoneAccess access;
        bool offersSettings;
    };
    // Refused access is paired with a denied authorization and offers Settings; an unavailable
    // prompt is paired with notDetermined and does not. Retry shows in both cases.
    for (const Case& c : {Case{MicrophoneAccess::refused, true},
                          Case{MicrophoneAccess::promptUnavailable, false}}) {
        WindowHarness h;
        h.controller.microphoneAccess = c.access;
        h.controller.microphoneAuthorization = c.access == MicrophoneAccess::refused
                                                   ? MicrophoneAuthorization::denied
                                                   : MicrophoneAuthorization::notDetermined;
        h.start();
        h.model->setAudioSource(AudioSource::microphone);
        PermissionBanner* banner = h.content().banners()->microphoneBanner();

        h.model->listen();
        ASSERT_TRUE(waitUntil([&] { return h.model->microphoneIssue().has_value(); }));
        EXPECT_TRUE(banner->isVisible());
        EXPECT_EQ(banner->title()->text(), c.access.bannerTitle());
        EXPECT_EQ(banner->detail()->text(), c.access.bannerDetail());
        EXPECT_EQ(banner->settingsButton()->isVisible(), c.offersSettings);
        EXPECT_TRUE(banner->retryButton()->isVisible());
        // The microphone problem is reported in its own banner here, not in the error banner.
        EXPECT_FALSE(h.content().banners()->errorBanner()->isVisible());

        // Once access is granted, Retry listens and the banner goes.
        h.controller.microphoneAccess = MicrophoneAccess::granted;
        h.controller.microphoneAuthorization = MicrophoneAuthorization::authorized;
        QTest::mouseClick(banner->retryButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::listening; }));
        EXPECT_FALSE(banner->isVisible());
    }
}

TEST(Banners, SilentSystemAudioShowsItsBannerUntilSoundArrives)
{
    WindowHarness h;
    h.start();
    PermissionBanner* banner = h.content().banners()->systemAudioBanner();
    h.model->listen();
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::listening; }));
    FakeLiveCapture* capture = h.controller.capture(AudioMixer::Channel::system);
    ASSERT_NE(capture, nullptr);

    // The fake capture reports suspected missing permission and then detected audio, which shows
    // the banner and then hides it.
    capture->onPermissionSuspected();
    ASSERT_TRUE(waitUntil([&] { return banner->isVisible(); }));
    EXPECT_EQ(banner->title()->text(), QStringLiteral("System audio is silent"));
    EXPECT_TRUE(banner->settingsButton()->isVisible());
    capture->onAudioDetected();
    ASSERT_TRUE(waitUntil([&] { return !banner->isVisible(); }));
}

// With no settings program to start, "Open Settings" says which ones it tried and what to do.
TEST(Banners, OpenSettingsWithoutASettingsProgramSaysWhatWasTried)
{
    // An empty temporary folder as PATH leaves no settings program to find.
    QTemporaryDir emptyFolder;
    // PATH comes back however the test ends.
    const ScopedEnvironment emptyPath("PATH", QFile::encodeName(emptyFolder.path()));
    WindowHarness h;
    h.start();
    PermissionBanner* banner = h.content().banners()->systemAudioBanner();
    // Marks the permission issue directly, so the Settings button appears without listening.
    h.model->setPermissionIssue(true);
    ASSERT_TRUE(waitUntil([&] { return banner->settingsButton()->isVisible(); }));

    QTest::mouseClick(banner->settingsButton(), Qt::LeftButton);
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The alert is found by object name among the window's children; polling allows for it
        // being shown later.
        alert = h.window->findChild<QMessageBox*>(QStringLiteral("failureAlert"));
        return alert && alert->isVisible();
    }));
    EXPECT_EQ(alert->text(), QStringLiteral("Could not open your sound settings"));
    for (const char* tried : {"gnome-control-center sound", "systemsettings kcm_pulseaudio",
                              "pavucontrol", "then press Retry"})
        EXPECT_TRUE(alert->informativeText().contains(QString::fromUtf8(tried))) << tried;
    // Accepting closes the alert so no dialog stays open after the test.
    alert->accept();
}

TEST(Banners, MicrophoneRetryHidesTheBannerAndListeningAgainShowsWhatIsStillWrong)
{
    struct Case {
        const char* name;
        bool grantedNow;
        bool switchToSystemAudio;
        bool listens;
    };
    // Each case reaches Retry from refused access: access granted, system audio chosen, or nothing
    // changed. Only the last fails to listen.
    for (const Case& c : {Case{"access granted meanwhile", true, false, true},
                          Case{"system audio chosen instead", false, true, true},
                          Case{"access still refused", false, false, false}}) {
        WindowHarness h;
        h.controller.microphoneAccess = MicrophoneAccess::refused;
        h.controller.microphoneAuthorization = MicrophoneAuthorization::denied;
        h.start();
        h.model->setAudioSource(AudioSource::microphone);
        PermissionBanner* banner = h.content().banners()->microphoneBanner();
        h.model->listen();
        ASSERT_TRUE(waitUntil([&] { return banner->isVisible() && !h.model->isStarting(); }))
            << c.name;

        if (c.grantedNow) {
            h.controller.microphoneAccess = MicrophoneAccess::granted;
            h.controller.microphoneAuthorization = MicrophoneAuthorization::authorized;
        }
        if (c.switchToSystemAudio) h.model->setAudioSource(AudioSource::system);
        std::vector<bool> shown;
        // Records banner visibility at each model change. Using the banner as the context object
        // drops the connection if the banner is destroyed.
        QObject::connect(h.model.get(), &AppModel::changed, banner,
                         [&] { shown.push_back(banner->isVisible()); });
        QTest::mouseClick(banner->retryButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !h.model->isStarting(); })) << c.name;
        // The window has taken in how the start ended.
        ASSERT_TRUE(runQueuedWork());

        ASSERT_FALSE(shown.empty()) << c.name;
        // The first recorded change already has the banner hidden, so Retry hides it before the
        // start's outcome is known.
        EXPECT_FALSE(shown.front()) << c.name << ": Retry hides the banner first";
        EXPECT_EQ(h.model->phase() == AppModel::Phase::listening, c.listens) << c.name;
        // After the start ends, the banner and microphoneIssue are back exactly when listening did
        // not start.
        EXPECT_EQ(banner->isVisible(), !c.listens) << c.name;
        EXPECT_EQ(h.model->microphoneIssue().has_value(), !c.listens) << c.name;
        EXPECT_FALSE(h.content().banners()->errorBanner()->isVisible()) << c.name;
    }
}

TEST(Banners, SystemAudioRetryHidesTheBannerUntilTheNewCaptureIsSilentToo)
{
    WindowHarness h;
    h.start();
    PermissionBanner* banner = h.content().banners()->systemAudioBanner();
    h.model->listen();
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::listening; }));
    FakeLiveCapture* first = h.controller.capture(AudioMixer::Channel::system);
    ASSERT_NE(first, nullptr);
    // Taken before Retry so the check after it can tell that Retry opened one more system capture.
    const size_t capturesBeforeRetry = h.controller.captures[AudioMixer::Channel::system].size();
    first->onPermissionSuspected();
    ASSERT_TRUE(waitUntil([&] { return banner->isVisible(); }));
    h.model->stop();
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::idle; }));
    // Stopping does not hide the banner; it stays until Retry.
    ASSERT_TRUE(banner->isVisible());

    QTest::mouseClick(banner->retryButton(), Qt::LeftButton);
    // Checked straight after the click, before the new capture is listening.
    EXPECT_FALSE(banner->isVisible());
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::listening; }));
    // Compared by count: the new capture may take the released one's address.
    ASSERT_EQ(h.controller.captures[AudioMixer::Channel::system].size(), capturesBeforeRetry + 1);
    FakeLiveCapture* second = h.controller.capture(AudioMixer::Channel::system);
    ASSERT_TRUE(runQueuedWork());
    EXPECT_FALSE(banner->isVisible());

    // The new capture hears only silence as well: the banner is back.
    second->onPermissionSuspected();
    EXPECT_TRUE(waitUntil([&] { return banner->isVisible(); }));
}

TEST(Banners, ActivityShowsTheInstallProgressAsAWholePercentage)
{
    WindowHarness h;
    // Marking whisperTurbo as not installed makes listen install it first, with the fake reporting
    // progress 0.426 and then 1.0. The slot collects each percentage the banner shows while its
    // progress bar is visible.
    h.controller.installed[EngineID::whisperTurbo] = false;
    h.controller.installProgress = {0.426, 1.0};
    h.start();
    ActivityBanner* banner = h.content().banners()->activityBanner();
    std::vector<QString> percents;
    QObject::connect(h.model.get(), &AppModel::speechActivityChanged, banner, [&] {
        if (banner->isVisible() && banner->progress()->isVisible())
            percents.push_back(banner->progress()->percentText());
    });

    h.model->listen();
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::listening; }));
    // 0.426 is shown as 42%, and the banner is hidden once listening has begun.
    EXPECT_NE(std::find(percents.begin(), percents.end(), QStringLiteral("42%")), percents.end());
    EXPECT_FALSE(banner->isVisible());
}

TEST(Banners, PercentagesAreTheWholePartOfTheFraction)
{
    struct Case {
        double fraction;
        const char* text;
    };
    // The cases cover truncation rather than rounding (0.999 gives 99%), values above 1 clamped to
    // 100%, and negative or NaN fractions shown as 0%.
    for (const Case& c : {Case{0.0, "0%"}, Case{0.426, "42%"}, Case{0.29, "29%"},
                          Case{0.999, "99%"}, Case{1.0, "100%"}, Case{1.7, "100%"},
                          Case{-0.2, "0%"}, Case{std::nan(""), "0%"}}) {
        EXPECT_EQ(PercentProgress::format(c.fraction), QString::fromUtf8(c.text)) << c.fraction;
    }
}

// Listen without a speech model starts its download, which the banner's Cancel stops: the
// download is told to stop, the model is back to not downloaded, listening does not start and
// nothing is reported as failed; nothing restarts it until the user asks again.
TEST(Banners, TheSpeechModelsDownloadCanBeCancelledFromTheWindow)
{
    WindowHarness h;
    HeldInstall download;
    // The held download stays pending, so the banner and its Cancel button can be checked
    // mid-download.
    h.startWithHeldDownload(download);
    ActivityBanner* banner = h.content().banners()->activityBanner();

    h.model->listen();
    ASSERT_TRUE(waitUntil([&] { return download.calls() == 1 && banner->isVisible(); }));
    ASSERT_TRUE(banner->cancelButton()->isVisible());
    // Its size from the first moment, whole on its own line.
    EXPECT_EQ(banner->message()->shownText(), EngineID(EngineID::whisperTurbo).downloadMessage());
    // Before any progress, the detail already shows the full size: 0 of 1,625 MB.
    EXPECT_EQ(banner->detail()->shownText(), "0 of 1,625 MB");
    QTest::mouseClick(banner->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(download.wasCancelled());
    ASSERT_TRUE(waitUntil([&] { return !h.model->isStarting(); }));
    EXPECT_EQ(h.model->phase(), AppModel::Phase::idle);
    EXPECT_EQ(h.model->activeEngineState().kind, ModelState::notInstalled);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(h.model->errorBanner(), std::nullopt);
    // Still one call: the cancelled download does not restart by itself.
    EXPECT_EQ(download.calls(), 1);

    // Asked again, it downloads again.
    h.model->install(EngineID::whisperTurbo);
    ASSERT_TRUE(waitUntil([&] { return download.calls() == 2; }));
}
