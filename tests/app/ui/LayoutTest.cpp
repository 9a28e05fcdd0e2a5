#include "LayoutFaults.h"
#include "WindowHarness.h"

#include "app/audio/CaptureError.h"
#include "app/ui/about/AboutSheet.h"
#include "app/ui/content/ContentUIState.h"
#include "app/ui/content/StatusToast.h"
#include "app/ui/dictionary/DictionarySheet.h"
#include "app/ui/models/ModelPopover.h"
#include "core/support/AppPaths.h"
#include "support/FixtureModels.h"
#include "support/QtPrinting.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

QString tag(const char* state, double scale)
{
    return QStringLiteral("%1-%2").arg(QString::fromUtf8(state)).arg(qRound(scale * 100));
}

// Puts the window at its default size, saves what it (and the popover or sheet over it) looks
// like, and expects every text in them to fit.
void expectEverythingFits(WindowHarness& h, const char* state, double scale,
                          QWidget* over = nullptr)
{
    h.window->resize(612, 720);
    spinEvents(100);
    // A toast sliding in or out is cut off by the window's edge on purpose.
    ASSERT_TRUE(waitUntil([&] { return !h.content().toast()->isMoving(); }));
    saveScreenshot(h.window.get(), tag(state, scale));
    EXPECT_EQ(layoutFaults(h.window.get()), QStringList()) << tag(state, scale).toStdString();
    if (!over) return;
    ASSERT_TRUE(over->isVisible()) << tag(state, scale).toStdString();
    saveScreenshot(over, tag(state, scale) + QStringLiteral("-over"));
    EXPECT_EQ(layoutFaults(over), QStringList()) << tag(state, scale).toStdString();
}

} // namespace

// The main states of the window, one after the other, at the smallest, normal and largest
// text scales. With ORVANE_SCREENSHOTS set each is also saved as a PNG in that folder.
TEST(Layout, EveryMainStateFitsAtEachTextScale)
{
    for (double scale : {0.8, 1.0, 1.6}) {
        SCOPED_TRACE(scale);
        WindowHarness h;
        h.controller.whisper().respond = [](const std::vector<float>&) {
            return EngineOutput{QStringLiteral("The meeting starts at nine, and the minutes "
                                               "are shared afterwards with everyone."),
                                QStringLiteral("en")};
        };
        h.start();
        ASSERT_TRUE(FixtureModels::installTranslationDirection(QStringLiteral("en-es"),
                                                               AppPaths::marianDirectory()));
        h.model->setFontScale(scale);
        h.model->setTranslationTarget(TranslationTarget::spanish);
        h.model->refreshModelStates();

        expectEverythingFits(h, "idle", scale);
        h.window->resize(h.window->minimumSize());
        spinEvents(50);
        EXPECT_EQ(layoutFaults(h.window.get()), QStringList()) << "idle in the smallest window";

        h.model->listen();
        ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::listening; }));
        h.speak();
        ASSERT_TRUE(waitUntil([&] { return !h.model->translatedTranscript().isEmpty(); }, 20000));
        expectEverythingFits(h, "listening", scale);

        h.model->pause();
        ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::paused; }));
        expectEverythingFits(h, "paused", scale);
        h.model->stop();
        ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::idle; }));
        expectEverythingFits(h, "stopped", scale);

        // An error over empty panes: their placeholders get less room.
        h.model->clearTranscript();
        h.controller.startFailures[AudioMixer::Channel::system] =
            std::make_exception_ptr(CaptureError::streamLost(-3));
        h.model->listen();
        ASSERT_TRUE(waitUntil([&] { return h.model->errorBanner().has_value(); }));
        ASSERT_TRUE(waitUntil([&] { return !h.model->isStarting(); }));
        expectEverythingFits(h, "error", scale);
        h.model->dismissErrorBanner();

        h.controller.microphoneAccess = MicrophoneAccess::refused;
        h.controller.microphoneAuthorization = MicrophoneAuthorization::denied;
        h.model->setAudioSource(AudioSource::microphone);
        h.model->listen();
        ASSERT_TRUE(waitUntil([&] { return h.model->microphoneIssue().has_value(); }));
        ASSERT_TRUE(waitUntil([&] { return !h.model->isStarting(); }));
        expectEverythingFits(h, "microphone", scale);
        h.model->setMicrophoneIssue(std::nullopt);

        h.controller.startFailures[AudioMixer::Channel::system] =
            std::make_exception_ptr(CaptureError::serverUnreachable(-1));
        h.model->setAudioSource(AudioSource::system);
        h.model->listen();
        ASSERT_TRUE(waitUntil([&] { return h.model->soundServerIssue(); }));
        ASSERT_TRUE(waitUntil([&] { return !h.model->isStarting(); }));
        expectEverythingFits(h, "sound-server", scale);
        h.model->setSoundServerIssue(false);

        h.content().ui().setShowModels(true);
        expectEverythingFits(h, "models", scale, h.content().modelPopover());
        h.content().ui().setShowModels(false);

        h.content().ui().setShowAbout(true);
        expectEverythingFits(h, "about", scale, h.content().aboutSheet());
        h.content().ui().setShowAbout(false);
        spinEvents(50);

        h.model->addDictionaryEntry(QStringLiteral("gonna"), QStringLiteral("going to"));
        h.model->addDictionaryEntry(QStringLiteral("k8s"), QStringLiteral("Kubernetes"));
        h.window->dictionaryAction()->trigger();
        expectEverythingFits(h, "dictionary", scale, h.window->findChild<DictionarySheet*>());
    }
}
