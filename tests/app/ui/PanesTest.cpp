/*
 * Tests the transcript and translation panes and the text view they show, mostly in a
 * WindowHarness whose controller lets each test set installs, engine replies and the clipboard.
 * The transcript tests follow the placeholder's detail through install, audio source and phase
 * changes until text arrives. They then expect the view to mirror the model's transcript. The
 * FollowingTextView tests run the view alone to check scrolling and selection as its text grows.
 * The translation tests choose a target through the translation menu and check the pane's
 * visibility, title, placeholder, copy button and menu entries.
 */
#include "WindowHarness.h"

#include "app/ui/content/ContentUIState.h"
#include "app/ui/panes/FollowingTextView.h"
#include "app/ui/panes/PanePlaceholder.h"
#include "app/ui/panes/TranscriptPane.h"
#include "app/ui/panes/TranslationMenu.h"
#include "app/ui/panes/TranslationPane.h"
#include "core/support/AppPaths.h"
#include "support/FixtureModels.h"
#include "support/Fixtures.h"
#include "support/controller/HeldInstall.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Flattens a menu into one string such as "Spanish|-|Model: Local", with separators as "-". A
// whole menu then compares in one EXPECT_EQ, and a failure prints every entry.
QString actionTitles(const QMenu* menu)
{
    QStringList titles;
    for (const QAction* action : menu->actions()) {
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return titles.join(u'|');
}

} // namespace

TEST(TranscriptPane, ExplainsItselfUntilTextArrivesThenShowsAndFollowsIt)
{
    WindowHarness h;
    // Starting with the engine not installed makes the placeholder ask for a download first.
    h.controller.installed[EngineID::whisperTurbo] = false;
    h.start();
    TranscriptPane* pane = h.content().transcriptPane();
    EXPECT_TRUE(pane->placeholder()->isVisible());
    EXPECT_EQ(pane->placeholder()->content().title, QStringLiteral("Your transcript will appear here"));
    EXPECT_EQ(pane->placeholder()->content().detail,
              QStringLiteral("Download a speech model from the menu at the top right."));

    // The controller's flag alone is followed by refreshModelStates(), so the model picks up the
    // install before the detail is checked.
    h.controller.installed[EngineID::whisperTurbo] = true;
    h.model->refreshModelStates();
    EXPECT_EQ(pane->placeholder()->content().detail,
              QStringLiteral("Play something on this computer, then press Listen."));
    // Said for the source that will be heard.
    h.model->setAudioSource(AudioSource::microphone);
    EXPECT_EQ(pane->placeholder()->content().detail,
              QStringLiteral("Speak into the microphone, then press Listen."));
    h.model->setAudioSource(AudioSource::both);
    EXPECT_EQ(pane->placeholder()->content().detail,
              QStringLiteral("Play something on this computer or speak, then press Listen."));
    h.model->setAudioSource(AudioSource::system);

    // Once listening, pressing Listen is no longer the next step.
    h.model->listen();
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::listening; }));
    EXPECT_EQ(pane->placeholder()->content().detail,
              QStringLiteral("Listening. Words appear in grey as they are spoken, then settle."));
    // The listening hint depends on whether text shows while speaking. It is switched back on
    // before pausing.
    h.model->setShowsTextWhileSpeaking(false);
    EXPECT_EQ(pane->placeholder()->content().detail,
              QStringLiteral("Listening. Text appears after each pause in the speech."));
    h.model->setShowsTextWhileSpeaking(true);
    h.model->pause();
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::paused; }));
    EXPECT_EQ(pane->placeholder()->content().detail,
              QStringLiteral("Paused. Press Resume to go on listening."));
    // listen() from the paused phase brings the model back to listening.
    h.model->listen();
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::listening; }));
    h.speak();
    ASSERT_TRUE(waitUntil([&] { return !h.model->transcript().isEmpty(); }));
    // Once the transcript is non-empty, the view replaces the placeholder and holds exactly the
    // model's transcript.
    EXPECT_TRUE(pane->textView()->isVisible());
    EXPECT_FALSE(pane->placeholder()->isVisible());
    EXPECT_EQ(pane->textView()->toPlainText(), h.model->transcript());
    h.speak();
    // Waiting for two segments covers the second speak(). The newline check shows the two segments
    // are kept on separate lines.
    ASSERT_TRUE(waitUntil([&] { return h.model->segmentCount() == 2; }));
    EXPECT_EQ(pane->textView()->toPlainText(), h.model->transcript());
    EXPECT_TRUE(h.model->transcript().contains(u'\n'));
}

// While the speech model downloads the placeholder says so, and stops asking for a download.
TEST(TranscriptPane, PlaceholderTellsADownloadInProgress)
{
    WindowHarness h;
    // HeldInstall keeps the download pending until finish() or fail(), so the placeholder can be
    // read mid-download. setOnInstalled marks the engine installed in the controller when the
    // download finishes.
    HeldInstall download;
    download.setOnInstalled([&h](EngineID id) { h.controller.installed[id] = true; });
    h.startWithHeldDownload(download);
    TranscriptPane* pane = h.content().transcriptPane();

    h.model->install(EngineID::whisperTurbo);
    // One call means the install has reached the held download, so the model is downloading.
    ASSERT_TRUE(waitUntil([&] { return download.calls() == 1; }));
    EXPECT_EQ(pane->placeholder()->content().detail,
              QStringLiteral("The speech model is downloading. Press Listen once it is ready."));
    download.finish();
    // The ready hint is polled, since it is not expected the instant finish() returns.
    ASSERT_TRUE(waitUntil([&] {
        return pane->placeholder()->content().detail
            == QStringLiteral("Play something on this computer, then press Listen.");
    }));
}

// A download that failed is what the placeholder tells, not the usual "press Listen" hint.
TEST(TranscriptPane, PlaceholderTellsAFailedDownload)
{
    WindowHarness h;
    HeldInstall download;
    h.startWithHeldDownload(download);
    TranscriptPane* pane = h.content().transcriptPane();
    h.model->install(EngineID::whisperTurbo);
    ASSERT_TRUE(waitUntil([&] { return download.calls() == 1; }));
    // Failing the held download must switch the detail to the retry hint.
    download.fail(std::make_exception_ptr(std::runtime_error("host not found")));
    ASSERT_TRUE(waitUntil([&] {
        return pane->placeholder()->content().detail
            == QStringLiteral("The speech model could not be downloaded. Press Listen to try again.");
    }));
}

// A file's text appears segment by segment while the file is transcribed.
TEST(TranscriptPane, ShowsAFilesTextAsItsSegmentsFinish)
{
    WindowHarness h;
    // holdTranscriptions keeps each transcription waiting until finishNext(), so the pane can be
    // seen before and after one segment finishes. Every segment answers "so far".
    h.controller.whisper().holdTranscriptions = true;
    h.controller.whisper().respond = [](const std::vector<float>&) {
        return EngineOutput{QStringLiteral("so far"), QStringLiteral("en")};
    };
    h.start();
    TranscriptPane* pane = h.content().transcriptPane();
    h.model->transcribeAudioFile(Fixtures::path(QStringLiteral("audio/en-segments-30s.wav")));
    // The first segment is at the engine and waiting, and no text exists yet, so the view must
    // still be hidden.
    ASSERT_TRUE(waitUntil([&] { return h.controller.whisper().heldCount() == 1; }));
    EXPECT_FALSE(pane->textView()->isVisible());
    h.controller.whisper().finishNext();
    ASSERT_TRUE(waitUntil([&] { return pane->textView()->isVisible(); }));
    EXPECT_EQ(pane->textView()->toPlainText(), QStringLiteral("so far"));
    // The view shows the file's partial text while the model's transcript stays empty, so the pane
    // follows the running file transcription.
    EXPECT_TRUE(h.model->isTranscribingAudioFile());
    EXPECT_TRUE(h.model->transcript().isEmpty());
    // Cancelling must hide the view again.
    h.model->cancelAudioFileTranscription();
    ASSERT_TRUE(waitUntil([&] { return !pane->textView()->isVisible(); }));
}

TEST(FollowingTextView, FollowsTheEndUntilTheReaderScrollsUp)
{
    FollowingTextView view;
    // At 120 pixels high, 40 lines overflow, so the scroll bar gets a range.
    view.resize(300, 120);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QScrollBar* bar = view.verticalScrollBar();
    QString text;
    // Returns once the new lines are laid out: the scrolling range has grown by them.
    const auto append = [&](int lines) {
        const int before = bar->maximum();
        for (int i = 0; i < lines; ++i) text += QStringLiteral("line %1\n").arg(text.count(u'\n'));
        view.setText(text);
        // The wait's result is returned so that callers can ASSERT that the layout caught up.
        return waitUntil([&] { return bar->maximum() > before; });
    };
    const auto atTheEnd = [&] { return bar->value() == bar->maximum(); };

    ASSERT_TRUE(append(40));
    EXPECT_TRUE(waitUntil(atTheEnd));

    // Reading further up: new text arrives without moving the view, not even by a glide.
    bar->setValue(0);
    // The bar was just moved to the top. outlastTimersOf(glide) waits past the glide's timers, so
    // a late glide toward the end would show in value().
    ASSERT_TRUE(append(5));
    ASSERT_TRUE(outlastTimersOf(FollowingTextView::glide));
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(view.isFollowing());
    EXPECT_EQ(view.toPlainText(), text);

    // Back at the end, it follows again.
    bar->setValue(bar->maximum());
    // Putting the bar back at its maximum before appending is what turns following back on.
    ASSERT_TRUE(append(5));
    EXPECT_TRUE(waitUntil(atTheEnd));
    EXPECT_TRUE(view.isFollowing());
}

TEST(FollowingTextView, KeepsTheSelectionWhenTextIsAppended)
{
    FollowingTextView view;
    view.setText(QStringLiteral("first line"));
    // Selects "first", from position 0 to 5.
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(0);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    // The new text begins with the old one, and the selection must survive it.
    view.setText(QStringLiteral("first line\nsecond line"));
    EXPECT_EQ(view.textCursor().selectedText(), QStringLiteral("first"));

    // A replacement (a cleared or rewritten transcript) shows the new text whole.
    view.setText(QStringLiteral("other"));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("other"));
}

TEST(TranslationPane, AppearsWithATargetAndShowsTheTranslationOfEachSegment)
{
    WindowHarness h;
    // A fixed engine reply makes the transcript known in advance.
    h.controller.whisper().respond = [](const std::vector<float>&) {
        return EngineOutput{QStringLiteral("three seven one"), QStringLiteral("en")};
    };
    h.start();
    // Puts the en-es fixture model in the Marian directory, so Spanish can be translated locally.
    ASSERT_TRUE(FixtureModels::installTranslationDirection(QStringLiteral("en-es"),
                                                               AppPaths::marianDirectory()));
    TranslationPane* pane = h.content().translationPane();
    // The translation pane stays hidden until a target is chosen.
    EXPECT_FALSE(pane->isVisible());

    TranslationMenu* menu = h.content().transcriptPane()->translationMenu();
    // rebuild() fills the menu before its actions are searched by title.
    menu->rebuild();
    QAction* spanish = nullptr;
    for (QAction* action : menu->menu()->actions()) {
        if (action->text() == QStringLiteral("Spanish")) spanish = action;
    }
    ASSERT_NE(spanish, nullptr);
    spanish->trigger();
    ASSERT_EQ(h.model->translationTarget(), TranslationTarget::spanish);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(pane->titleLabel()->text(), QStringLiteral("Translation \u2192 Spanish"));
    // Before any text, the copy button is disabled and the placeholder shows.
    EXPECT_FALSE(pane->copyButton()->isEnabled());
    EXPECT_TRUE(pane->placeholder()->isVisible());

    h.model->listen();
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::listening; }));
    h.speak();
    // The wait gets a longer limit, since the translation comes after the transcription.
    ASSERT_TRUE(waitUntil([&] { return !h.model->translatedTranscript().isEmpty(); }, 20000));
    EXPECT_EQ(h.content().transcriptPane()->textView()->toPlainText(),
              QStringLiteral("three seven one"));
    EXPECT_TRUE(pane->textView()->isVisible());
    EXPECT_EQ(pane->textView()->toPlainText(), h.model->translatedTranscript());
    EXPECT_TRUE(pane->copyButton()->isEnabled());
    QTest::mouseClick(pane->copyButton(), Qt::LeftButton);
    // The copy button writes the translated transcript to the controller's clipboard field.
    EXPECT_EQ(h.controller.clipboard, h.model->translatedTranscript());
}

TEST(TranslationPane, ExplainsMissingLocalModelsAndOffersToManageThem)
{
    WindowHarness h;
    h.start();
    h.model->setTranslationTarget(TranslationTarget::spanish);
    TranslationPane* pane = h.content().translationPane();
    // No en-es model is installed here, so the placeholder must explain the missing models.
    ASSERT_EQ(h.model->translationModelState().kind, ModelState::notInstalled);
    EXPECT_EQ(pane->placeholder()->content().title,
              QStringLiteral("Local translation models not installed"));
    EXPECT_EQ(pane->placeholder()->content().detail,
              QStringLiteral("Download the directions you need from \u201cManage translation models\u2026\u201d "
                             "in the Translate menu above."));

    TranslationMenu* menu = h.content().transcriptPane()->translationMenu();
    menu->rebuild();
    QStringList expected;
    // The expected menu holds every menuCases() title, then a separator, the model line and the
    // manage entry, in that order.
    for (const TranslationTarget& target : TranslationTarget::menuCases()) expected << target.title();
    expected << QStringLiteral("-") << QStringLiteral("Model: Local")
             << QStringLiteral("Manage translation models\u2026");
    EXPECT_EQ(actionTitles(menu->menu()), expected.join(u'|'));
    // The last action is the manage entry, and triggering it must set showModels.
    menu->menu()->actions().last()->trigger();
    EXPECT_TRUE(h.content().ui().showModels());
}
