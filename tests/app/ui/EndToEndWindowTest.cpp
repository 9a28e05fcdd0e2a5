/*
 * Runs the real MainWindow over the standard AppModel services, fed by a private sound server, a
 * loopback HTTP server and a temporary home. Everything the window needs is set up before the
 * model is built: the model host variable, the served speech model and the installed translation
 * direction. The window is shown and made active before any key is sent. Waits are long because
 * the first Listen downloads the speech model, and each failed wait prints the model's state.
 */
#include "support/ScopedEnvironment.h"
#include "app/session/AppModel.h"
#include "app/session/AppModelServices.h"
#include "app/services/SavePanel.h"
#include "app/ui/MainWindow.h"
#include "app/ui/content/ContentView.h"
#include "app/ui/panes/FollowingTextView.h"
#include "app/ui/panes/TranscriptPane.h"
#include "app/ui/panes/TranslationPane.h"
#include "app/ui/update/AppUpdater.h"
#include "core/support/AppPaths.h"
#include "support/FixtureModels.h"
#include "support/LoopbackHttpServer.h"
#include "support/PrivateSoundServer.h"
#include "support/TemporaryHome.h"
#include "support/controller/ControllerHarness.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Cancels the next save panel once it is on screen.
void cancelSavePanel()
{
    // Polls the top-level widgets every 50 ms until a visible QFileDialog appears, then rejects it
    // and deletes the timer. It keeps running until that happens, so it is started before the key
    // that opens the panel and fires inside the panel's own event loop.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (!dialog || !dialog->isVisible()) continue;
            dialog->reject();
            poll->deleteLater();
            return;
        }
    });
    poll->start(50);
}

} // namespace

// The real window over the real controller and services: the speech model is installed from a
// loopback server on the first Listen, a private sound server carries espeak-ng speech, the
// fixture English-to-Spanish model translates it, and Stop offers the transcript through the
// real save panel.
TEST(EndToEndWindow, ListenTranslateAndSaveThroughTheWindow)
{
    TemporaryHome home;
    PrivateSoundServer sound;
    ASSERT_TRUE(sound.ready());
    LoopbackHttpServer models;
    const ScopedEnvironment speechCatalog("ORVANE_SPEECH_CATALOG");
    FixtureModels::serveSpeechModel(models);
    // Points model downloads at the loopback server, which the check after Listen confirms served
    // the weights exactly once.
    const ScopedEnvironment modelHost("ORVANE_MODEL_HOST", models.baseUrl().toUtf8());
    ASSERT_TRUE(FixtureModels::installTranslationDirection(QStringLiteral("en-es"),
                                                           AppPaths::marianDirectory()));

    AppModelServices services = AppModelServices::standard();
    services.chooseSaveLocation = &SavePanel::chooseURL;
    AppModel model(std::move(services));
    AppUpdater updater(QUrl(QStringLiteral("http://127.0.0.1:9/feed.json")), QVersionNumber(1));
    MainWindow window(model, updater);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Made the active window so that the key clicks below reach the window's shortcuts.
    QApplication::setActiveWindow(&window);
    model.setLanguage(LanguageChoice::english);
    model.setTranslationTarget(TranslationTarget::spanish);

    QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier);
    // Sixty seconds covers downloading and installing the speech model on the first Listen; on
    // failure the model's error banner is printed.
    ASSERT_TRUE(waitUntil([&] { return model.phase() == AppModel::Phase::listening; }, 60000))
        << model.errorBanner().value_or(QString()).toStdString();
    EXPECT_EQ(models.requestCount(FixtureModels::speechModelWeightsPath()), 1);

    // Keeps the loudest input level seen, only to explain a failed wait.
    float loudest = 0;
    QObject::connect(&model, &AppModel::inputLevelChanged, &model,
                     [&] { loudest = std::max(loudest, model.inputLevel()); });
    const QString speech = home.path() + QStringLiteral("/speech.wav");
    ASSERT_EQ(QProcess::execute(QStringLiteral("espeak-ng"),
                                {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"),
                                 QStringLiteral("150"), QStringLiteral("-w"), speech,
                                 QStringLiteral("one two three four five")}),
              0);
    // A little quiet first, so the segmenter has a noise floor to measure against: part of the
    // input, not a wait for anything.
    QTest::qWait(800);
    // paplay plays the spoken file into the private sound server, and the test waits until the
    // player exits.
    std::unique_ptr<QProcess> player(sound.startTool(QStringLiteral("paplay"), {speech}));
    ASSERT_TRUE(waitUntil([&] { return player->state() == QProcess::NotRunning; }, 20000));

    FollowingTextView* transcript = window.content()->transcriptPane()->textView();
    FollowingTextView* translation = window.content()->translationPane()->textView();
    // The translated transcript is the last thing produced, so waiting for it covers transcription
    // too.
    ASSERT_TRUE(waitUntil([&] { return !model.translatedTranscript().isEmpty(); }, 60000))
        << "transcript: " << model.transcript().toStdString() << " level " << loudest
        << " segments " << model.segmentCount() << " pending " << model.pendingSegments()
        << " permission " << model.permissionIssue() << " error "
        << model.errorBanner().value_or(QString()).toStdString() << " player "
        << player->exitCode();
    EXPECT_TRUE(transcript->isVisible());
    // Lowercased and trimmed so that the engine's capitalisation and surrounding whitespace do not
    // affect the comparison.
    EXPECT_EQ(transcript->toPlainText().trimmed().toLower(), QStringLiteral("one two three four five"));
    EXPECT_TRUE(translation->isVisible());
    EXPECT_EQ(translation->toPlainText().trimmed().toLower(),
              QStringLiteral("uno dos tres cuatro cinco"));

    // Stop offers the transcript through the real save panel; cancelling it keeps everything.
    const QString spoken = model.transcript();
    // Must come before Ctrl+. because Stop is what opens the save panel.
    cancelSavePanel();
    QTest::keyClick(&window, Qt::Key_Period, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] {
        return model.phase() == AppModel::Phase::idle && !model.isSaving();
    }, 30000));
    // After the cancelled save the transcript is unchanged, and Save stays enabled for a later
    // try.
    EXPECT_EQ(model.transcript(), spoken);
    EXPECT_TRUE(window.saveAction()->isEnabled());
}
