/*
 * Drives the main window through WindowHarness, by shortcut keys and direct model calls, and
 * checks which row the ControlPanel shows, what the status labels say, and which header, footer
 * and menu controls are enabled in each phase. Each test builds its own harness and calls start
 * before reading any widget. Phase changes arrive later, so every check after a key or a model
 * call first waits for the phase with waitUntil. Holding transcriptions on the fake engine freezes
 * a session in its starting, finishing or queued state, and finishNext releases the held work one
 * segment at a time.
 */
#include "WindowHarness.h"

#include "app/ui/content/ControlPanel.h"
#include "app/ui/content/FooterBar.h"
#include "app/ui/content/HeaderBar.h"
#include "app/ui/content/ListenControl.h"
#include "app/ui/content/StatusIndicator.h"
#include "app/ui/controls/CapsuleButton.h"
#include "app/ui/controls/ElidedLabel.h"
#include "app/ui/panes/TranscriptPane.h"
#include "app/ui/panes/TranslationMenu.h"
#include "app/ui/widgets/ControlButton.h"
#include "app/ui/widgets/LevelMeter.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using Row = ControlPanel::Row;

// Reads the text of the indicator's label, so the idle and active indicators are checked the same
// way.
QString statusText(const StatusIndicator* indicator)
{
    return indicator->statusLabel()->text();
}

// Counts the shortcuts a widget is handed.
class ShortcutCount : public QObject {
public:
    // Installs itself as an event filter on the target when it is built, so counting starts at
    // once and lasts as long as this object.
    explicit ShortcutCount(QObject* target) { target->installEventFilter(this); }
    int count = 0;

protected:
    // Only watches: returning false lets the Shortcut event go on to the target, so the key still
    // acts while it is counted.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Shortcut) ++count;
        return false;
    }
};

} // namespace

TEST(ControlPanel, IdleOffersListenAndFileButEnablesNothingThatNeedsText)
{
    WindowHarness h;
    h.start();
    ControlPanel* panel = h.content().controlPanel();
    FooterBar* footer = h.content().footer();

    EXPECT_EQ(panel->currentRow(), Row::idle);
    EXPECT_TRUE(panel->listenControl()->isVisible());
    EXPECT_TRUE(panel->transcribeFileButton()->isEnabled());
    EXPECT_EQ(statusText(panel->idleStatus()), QStringLiteral("Ready"));
    // The level meter appears only while listening; it is hidden when idle and again when paused.
    EXPECT_FALSE(panel->levelMeter()->isVisible());
    EXPECT_TRUE(h.content().header()->languageButton()->isEnabled());
    EXPECT_TRUE(h.content().header()->modelButton()->isEnabled());
    EXPECT_FALSE(footer->copyButton()->isEnabled());
    EXPECT_FALSE(footer->clearButton()->isEnabled());
    EXPECT_FALSE(footer->saveButton()->isEnabled());
    EXPECT_TRUE(footer->aboutButton()->isEnabled());
}

TEST(ControlPanel, ShortcutsListenPauseResumeAndStop)
{
    WindowHarness h;
    h.start();
    ControlPanel* panel = h.content().controlPanel();

    // Ctrl+L starts the session, but the phase changes later, so the test waits before checking
    // the row.
    h.press(QKeySequence(Qt::CTRL | Qt::Key_L));
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::listening; }));
    EXPECT_EQ(panel->currentRow(), Row::active);
    EXPECT_EQ(panel->pauseButton()->title(), QStringLiteral("Pause"));
    EXPECT_EQ(panel->pauseButton()->symbol(), QStringLiteral("pause.fill"));
    // "system" is the default audio source, the checked item in the source menu, so it appears in
    // the listening status.
    EXPECT_TRUE(statusText(panel->activeStatus()).startsWith(QStringLiteral("Listening system \u00B7 ")));
    EXPECT_TRUE(panel->levelMeter()->isVisible());
    // Nothing that would change the running session is offered.
    EXPECT_FALSE(h.content().header()->languageButton()->isEnabled());
    EXPECT_FALSE(h.content().header()->modelButton()->isEnabled());
    EXPECT_FALSE(h.content().transcriptPane()->translationMenu()->isEnabled());
    EXPECT_FALSE(h.window->clearAction()->isEnabled());
    EXPECT_FALSE(h.window->saveAction()->isEnabled());

    // The same Ctrl+P pauses and then resumes; the button's title and symbol switch between
    // Pause/pause.fill and Resume/play.fill.
    h.press(QKeySequence(Qt::CTRL | Qt::Key_P));
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::paused; }));
    EXPECT_EQ(panel->pauseButton()->title(), QStringLiteral("Resume"));
    EXPECT_EQ(panel->pauseButton()->symbol(), QStringLiteral("play.fill"));
    EXPECT_TRUE(statusText(panel->activeStatus()).startsWith(QStringLiteral("Paused \u00B7 ")));
    EXPECT_FALSE(panel->levelMeter()->isVisible());

    h.press(QKeySequence(Qt::CTRL | Qt::Key_P));
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::listening; }));
    EXPECT_EQ(panel->pauseButton()->title(), QStringLiteral("Pause"));

    // Speech is produced and waited for before Stop, so the session ends with text and the idle
    // status reads "Stopped · " followed by the model's elapsed time.
    h.speak();
    ASSERT_TRUE(waitUntil([&] { return !h.model->transcript().isEmpty(); }));
    h.press(QKeySequence(Qt::CTRL | Qt::Key_Period));
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::idle; }));
    EXPECT_EQ(panel->currentRow(), Row::idle);
    EXPECT_EQ(statusText(panel->idleStatus()),
              QStringLiteral("Stopped \u00B7 ") + h.model->elapsedText());
}

// Beside the large buttons of a large text size the status may leave out the source, but it
// never cuts a word: the window widens for the state and the time. The tooltip keeps the whole.
TEST(ControlPanel, AtLargeTextTheStatusDropsTheSourceBeforeCuttingWords)
{
    WindowHarness h;
    h.start();
    ControlPanel* panel = h.content().controlPanel();
    h.press(QKeySequence(Qt::CTRL | Qt::Key_L));
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::listening; }));
    const ElidedLabel* label = panel->activeStatus()->statusLabel();
    EXPECT_EQ(label->shownText(), label->text()) << "at 100% the whole status fits";

    // A 1.6 font scale at the window's minimum size leaves the status label the least room it can
    // have.
    h.model->setFontScale(1.6);
    ASSERT_TRUE(h.resizeTo(h.window->minimumSize())); // the narrowest it can be made
    // The whole status, or its shorter form, once the layout has settled.
    const auto fits = [&] {
        // Accepts either the full status or the short form that drops the source ("Listening ·
        // …"), and fails on any U+2026 ellipsis, which would mean a word was cut.
        return (label->shownText() == label->text()
                || label->shownText().startsWith(QStringLiteral("Listening \u00B7 ")))
            && !label->shownText().contains(QChar(0x2026));
    };
    EXPECT_TRUE(waitUntil(fits)) << label->shownText().toStdString() << " in "
                                 << label->contentsRect().width() << " px";
    // Whatever is shown, the tooltip keeps the full status text.
    EXPECT_EQ(label->toolTip(), label->text());
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("Listening system \u00B7 ")));
}

TEST(ControlPanel, ShortcutsExistOnlyWhileTheirControlIsShown)
{
    WindowHarness h;
    h.start();
    ControlPanel* panel = h.content().controlPanel();
    // Counted where the keys arrive: the controller turns down a pause or a listen that makes
    // no sense anyway, so its state alone would not show a key that acted.
    int rowKeys = 0;
    // Each QAction in the panel that has a shortcut counts its triggers into rowKeys. The Listen
    // button receives its key as a Shortcut event, so it is counted with ShortcutCount instead.
    for (QAction* action : panel->findChildren<QAction*>())
        if (!action->shortcut().isEmpty())
            QObject::connect(action, &QAction::triggered, [&] { ++rowKeys; });
    ShortcutCount listenKeys(panel->listenControl()->listenButton());

    // Pause and Stop are not on screen while idle: their shortcuts do nothing.
    h.press(QKeySequence(Qt::CTRL | Qt::Key_P));
    h.press(QKeySequence(Qt::CTRL | Qt::Key_Period));
    EXPECT_EQ(rowKeys, 0);
    EXPECT_EQ(h.model->phase(), AppModel::Phase::idle);

    h.press(QKeySequence(Qt::CTRL | Qt::Key_L));
    // Checked before waiting for the phase, so the count shows only that the key reached the
    // button.
    EXPECT_EQ(listenKeys.count, 1);
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::listening; }));
    // Listen is hidden while listening, so a second Ctrl+L reaches nothing.
    h.press(QKeySequence(Qt::CTRL | Qt::Key_L));
    EXPECT_EQ(listenKeys.count, 1);
    // Pause is on screen now.
    h.press(QKeySequence(Qt::CTRL | Qt::Key_P));
    // rowKeys becomes 1 only now: the idle Ctrl+P and Ctrl+. earlier triggered nothing.
    EXPECT_EQ(rowKeys, 1);
    EXPECT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::paused; }));
}

TEST(ControlPanel, ShowsStartingThenFinishingWhileTheSessionChanges)
{
    WindowHarness h;
    // With transcriptions held, a spoken segment stays with the engine, so after Stop the session
    // stays in finishing until finishNext releases it.
    h.controller.whisper().holdTranscriptions = true;
    h.start();
    ControlPanel* panel = h.content().controlPanel();
    std::vector<Row> seen;
    // Connected after the view, so the view has redrawn when this runs.
    QObject::connect(h.model.get(), &AppModel::changed, panel, [&] {
        // Records a row only when it differs from the last one recorded, so the brief starting row
        // is caught even though listening has replaced it by the time the wait ends.
        if (seen.empty() || seen.back() != panel->currentRow()) seen.push_back(panel->currentRow());
    });

    h.model->listen();
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::listening; }));
    EXPECT_NE(std::find(seen.begin(), seen.end(), Row::starting), seen.end());

    h.speak();
    // Stop is called only once the engine holds one transcription, so there is work still
    // outstanding when the session stops.
    ASSERT_TRUE(waitUntil([&] { return h.controller.whisper().heldCount() == 1; }));
    h.model->stop();
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::finishing; }));
    EXPECT_EQ(panel->currentRow(), Row::finishing);
    EXPECT_EQ(panel->finishingLabel()->text(), QStringLiteral("Finishing transcription\u2026"));
    // During finishing the idle indicator shows "Finishing…" while the finishing row shows its own
    // longer label.
    EXPECT_EQ(statusText(panel->idleStatus()), QStringLiteral("Finishing\u2026"));

    h.controller.whisper().finishNext();
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::idle; }));
    EXPECT_EQ(panel->currentRow(), Row::idle);
}

TEST(ControlPanel, PendingSegmentsAreCountedBesideTheStatus)
{
    WindowHarness h;
    // Held transcriptions keep both spoken segments pending, so the queued count can be read as 2.
    h.controller.whisper().holdTranscriptions = true;
    h.start();
    StatusIndicator* status = h.content().controlPanel()->activeStatus();
    h.model->listen();
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::listening; }));
    EXPECT_FALSE(status->queuedLabel()->isVisible());

    h.speak();
    h.speak();
    ASSERT_TRUE(waitUntil([&] { return h.model->pendingSegments() == 2; }));
    EXPECT_TRUE(status->queuedLabel()->isVisible());
    EXPECT_EQ(status->queuedLabel()->text(), QStringLiteral("2 queued"));
    // The queue hands the engine one segment at a time.
    ASSERT_TRUE(waitUntil([&] {
        // Each poll releases the segment the engine holds, if any. Because the engine gets one
        // segment at a time, two passes are needed before the pending count reaches zero.
        if (h.controller.whisper().heldCount() > 0) h.controller.whisper().finishNext();
        return h.model->pendingSegments() == 0;
    }));
    EXPECT_FALSE(status->queuedLabel()->isVisible());
}

TEST(ControlPanel, SourceMenuAssignsTheAudioSource)
{
    WindowHarness h;
    h.start();
    ListenControl* listen = h.content().controlPanel()->listenControl();
    EXPECT_EQ(listen->sourceButton()->toolTip(),
              QStringLiteral("Audio source: ") + AudioSource(AudioSource::system).detail());
    // Emitted by hand, as opening the menu would, before its items and their check state are read.
    emit listen->sourceMenu()->aboutToShow();
    const QList<QAction*> items = listen->sourceMenu()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("System"));
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_EQ(items[1]->text(), QStringLiteral("Mic"));
    EXPECT_EQ(items[2]->text(), QStringLiteral("Both"));

    // Choosing Both sets the model's source, and the button's tooltip changes to that source's
    // detail.
    items[2]->trigger();
    EXPECT_EQ(h.model->audioSource(), AudioSource::both);
    EXPECT_EQ(listen->sourceButton()->toolTip(),
              QStringLiteral("Audio source: ") + AudioSource(AudioSource::both).detail());
}

// With no sound server answering at launch, the window shows its banner and the status says so
// before anyone presses Listen.
TEST(ControlPanel, NoSoundServerIsShownFromLaunch)
{
    WindowHarness h;
    AppModelServices services = h.controller.services();
    // Replaces the sound-server probe with a future that is already resolved to false, so the app
    // sees no server from launch.
    services.isSoundServerReachable = [] { return QtFuture::makeReadyFuture(false); };
    h.start(services);
    ControlPanel* panel = h.content().controlPanel();
    // Polled for up to five seconds, since the probe's answer reaches the status through the event
    // loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusText(panel->idleStatus()) == "No sound server"; }, 5000));
    EXPECT_TRUE(h.model->soundServerIssue());
}
