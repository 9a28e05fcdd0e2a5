/*
 * Drives a real main window through WindowHarness to check the shell's commands: the window title
 * and sizes, zoom and actual size, save, clear and its undo, opening and dropping audio files with
 * the replace question, and the helpers FileProgressRow::timeLeft, ReplaceConfirmation::message
 * and SavePanel. Each test builds its own harness and sets any controller fields before start().
 * It then acts through action triggers, key presses or mouse clicks and polls the model with
 * waitUntil, since the model finishes its work asynchronously. recordOneSegment is the shared
 * setup: it leaves one transcribed utterance in an idle model after the first save offer.
 */
#include "WindowHarness.h"

#include "app/services/SavePanel.h"
#include "app/ui/content/ContentUIState.h"
#include "app/ui/content/ControlPanel.h"
#include "app/ui/content/FileProgressRow.h"
#include "app/ui/content/FooterBar.h"
#include "app/ui/content/ReplaceConfirmation.h"
#include "app/ui/content/StatusIndicator.h"
#include "app/ui/controls/ElidedLabel.h"
#include "support/BlockingWait.h"
#include "support/Fixtures.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Listens, hears one utterance and stops, leaving text in the transcript.
void recordOneSegment(WindowHarness& h)
{
    h.model->listen();
    // speak() returns without delivering anything while the system capture does not exist yet, so
    // the listening phase is awaited first.
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::listening; }));
    h.speak();
    // Stop needs text in the transcript, or there would be nothing for it to offer for saving.
    ASSERT_TRUE(waitUntil([&] { return !h.model->transcript().isEmpty(); }));
    h.model->stop();
    // Stop offers the transcript once. The count must be exactly 1, so this helper only works as
    // the first stop in a harness. Waiting for the save to settle leaves a quiet idle model for
    // the caller.
    ASSERT_TRUE(waitUntil([&] {
        return h.model->phase() == AppModel::Phase::idle && h.controller.saveChooserCalls == 1 &&
               !h.model->isSaving();
    }));
}

QString readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty string, so a missing export shows up as a
    // mismatched value.
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

TEST(Shell, WindowIsTheOneOrvaneWindowWithItsSizes)
{
    WindowHarness h;
    h.start();
    EXPECT_EQ(h.window->windowTitle(), QStringLiteral("Orvane"));
    // The content's size hint is checked exactly, while the window only has to be at least its
    // starting size.
    EXPECT_EQ(h.content().minimumSizeHint(), QSize(560, 640)) << "at 100% nothing needs more";
    EXPECT_GE(h.window->width(), 612);
    EXPECT_GE(h.window->height(), 720);
}

TEST(Shell, ZoomCommandsStepTheTextSizeAndStopAtTheLimits)
{
    WindowHarness h;
    h.start();
    QAction* zoomIn = h.window->zoomInAction();
    QAction* zoomOut = h.window->zoomOutAction();
    QLabel* status = h.content().controlPanel()->idleStatus()->statusLabel();
    const double normalSize = status->font().pointSizeF();

    // Six steps from 1.0 reach 1.6, which fits a step of 0.1 with 1.6 as the upper limit, where
    // Zoom In turns off.
    for (int step = 0; step < 6; ++step) {
        ASSERT_TRUE(zoomIn->isEnabled()) << step;
        zoomIn->trigger();
    }
    EXPECT_DOUBLE_EQ(h.model->fontScale(), 1.6);
    EXPECT_FALSE(zoomIn->isEnabled());
    EXPECT_TRUE(zoomOut->isEnabled());
    EXPECT_NEAR(status->font().pointSizeF(), normalSize * 1.6, 0.05);
    // The scale is announced as a percentage, so 1.6 reads as "Text size 160%".
    EXPECT_EQ(h.model->savedMessage(), std::optional<QString>(QStringLiteral("Text size 160%")));

    while (zoomOut->isEnabled()) zoomOut->trigger();
    // The loop above runs until Zoom Out turns itself off, and the lower limit expected is 0.8.
    EXPECT_DOUBLE_EQ(h.model->fontScale(), 0.8);
    EXPECT_TRUE(zoomIn->isEnabled());
    EXPECT_NEAR(status->font().pointSizeF(), normalSize * 0.8, 0.05);

    // The keyboard reaches the same commands.
    h.press(QKeySequence(Qt::CTRL | Qt::Key_Equal));
    // Ctrl+= reaches Zoom In: one step up from the 0.8 floor gives 0.9.
    EXPECT_DOUBLE_EQ(h.model->fontScale(), 0.9);
}

// Ctrl+0 goes back to the normal text size from either side, and is off at it.
TEST(Shell, ActualSizeResetsTheTextSize)
{
    WindowHarness h;
    h.start();
    QAction* actualSize = h.window->actualSizeAction();
    QLabel* status = h.content().controlPanel()->idleStatus()->statusLabel();
    const double normalSize = status->font().pointSizeF();
    // At scale 1.0 there is nothing to reset, so Actual Size starts off.
    EXPECT_FALSE(actualSize->isEnabled());
    // Both directions are tried from 1.0: two Zoom In steps give 1.2, two Zoom Out steps give 0.8,
    // and Ctrl+0 must bring each back.
    for (QAction* zoom : {h.window->zoomInAction(), h.window->zoomOutAction()}) {
        zoom->trigger();
        zoom->trigger();
        ASSERT_NE(h.model->fontScale(), 1.0);
        ASSERT_TRUE(actualSize->isEnabled());
        h.press(QKeySequence(Qt::CTRL | Qt::Key_0));
        EXPECT_DOUBLE_EQ(h.model->fontScale(), 1.0);
        // The rendered font returns to its starting point size, within a 0.05 tolerance.
        EXPECT_NEAR(status->font().pointSizeF(), normalSize, 0.05);
        EXPECT_FALSE(actualSize->isEnabled());
    }
}

TEST(Shell, SaveTranscriptIsOfferedOnlyForTextWhileIdleAndWritesWhereThePanelSays)
{
    WindowHarness h;
    // While saveLocation is set, the fake chooser answers with that path. Clearing it makes the
    // chooser cancel.
    h.controller.saveLocation = h.controller.home.path() + QStringLiteral("/export.txt");
    h.start();
    QAction* save = h.window->saveAction();
    // An empty transcript gives nothing to save.
    EXPECT_FALSE(save->isEnabled());

    h.model->listen();
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::listening; }));
    h.speak();
    ASSERT_TRUE(waitUntil([&] { return !h.model->transcript().isEmpty(); }));
    // Save stays off while listening and while paused, even with text, in the menu action and on
    // the footer button alike.
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(h.content().footer()->saveButton()->isEnabled());
    h.model->pause();
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::paused; }));
    EXPECT_FALSE(save->isEnabled());

    // Stop offers the transcript once; cancelling that keeps everything.
    h.controller.saveLocation.reset();
    // Stop makes its one save offer. Because saveLocation was cleared, that offer is cancelled and
    // the transcript stays.
    h.model->stop();
    ASSERT_TRUE(waitUntil([&] {
        return h.model->phase() == AppModel::Phase::idle && h.controller.saveChooserCalls == 1 &&
               !h.model->isSaving();
    }));
    const QString transcript = h.model->transcript();
    ASSERT_FALSE(transcript.isEmpty());
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(h.content().footer()->saveButton()->isEnabled());

    h.controller.saveLocation = h.controller.home.path() + QStringLiteral("/export.txt");
    // The count is taken before Ctrl+S, so exactly one more chooser call can be checked.
    const int chooserCalls = h.controller.saveChooserCalls;
    h.press(QKeySequence(Qt::CTRL | Qt::Key_S));
    // A completed save clears the transcript, so waiting for it to empty tells the test the write
    // has finished.
    ASSERT_TRUE(waitUntil([&] { return h.model->transcript().isEmpty(); }));
    EXPECT_EQ(h.controller.saveChooserCalls, chooserCalls + 1);
    // The file is expected to hold the transcript trimmed of surrounding whitespace.
    EXPECT_EQ(readFile(*h.controller.saveLocation), transcript.trimmed());
    EXPECT_FALSE(save->isEnabled());
}

TEST(Shell, ClearTranscriptFollowsItsEnabledRule)
{
    WindowHarness h;
    h.start();
    // Clear is off while the transcript is empty.
    EXPECT_FALSE(h.window->clearAction()->isEnabled());
    recordOneSegment(h);
    EXPECT_TRUE(h.window->clearAction()->isEnabled());
    EXPECT_TRUE(h.content().footer()->clearButton()->isEnabled());
    EXPECT_TRUE(h.content().footer()->copyButton()->isEnabled());

    // Copy writes into the harness's fake clipboard, not the system one.
    QTest::mouseClick(h.content().footer()->copyButton(), Qt::LeftButton);
    EXPECT_EQ(h.controller.clipboard, h.model->transcript());
    // Ctrl+Shift+K is Clear. No wait follows it, so the clear is expected to take effect at once.
    h.press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
    EXPECT_TRUE(h.model->transcript().isEmpty());
    EXPECT_FALSE(h.window->clearAction()->isEnabled());
}

// Ctrl+Z after a Clear brings the transcript back, and is off once there is nothing to undo.
TEST(Shell, UndoClearBringsTheTranscriptBack)
{
    WindowHarness h;
    h.start();
    QAction* undo = h.window->undoClearAction();
    EXPECT_FALSE(undo->isEnabled());
    recordOneSegment(h);
    const QString transcript = h.model->transcript();
    ASSERT_FALSE(transcript.isEmpty());
    // Recording alone gives Undo nothing to restore; only a Clear does.
    EXPECT_FALSE(undo->isEnabled());

    h.press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
    ASSERT_TRUE(h.model->transcript().isEmpty());
    EXPECT_TRUE(undo->isEnabled());
    // Ctrl+Z restores the exact cleared text, turns itself off and turns Clear back on.
    h.press(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(h.model->transcript(), transcript);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(h.window->clearAction()->isEnabled());
}

TEST(Shell, AudioFileOverExistingTextAsksBeforeReplacing)
{
    WindowHarness h;
    h.start();
    recordOneSegment(h);
    const QString transcript = h.model->transcript();
    const QString file = h.controller.home.path() + QStringLiteral("/talk.wav");
    // The fixture is copied into the temporary home so that the question names talk.wav.
    ASSERT_TRUE(QFile::copy(Fixtures::path(QStringLiteral("audio/en-digits-1.wav")), file));
    int chooserCalls = 0;
    // The chooser becomes a coroutine that counts its calls and always answers with the copied
    // file.
    h.content().setAudioFileChooser([&]() -> QCoro::Task<std::optional<QString>> {
        ++chooserCalls;
        co_return file;
    });

    // Cancel forgets the file and leaves the transcript as it was.
    QTest::mouseClick(h.content().controlPanel()->transcribeFileButton(), Qt::LeftButton);
    // The question appears only after the chooser's coroutine has returned, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return h.content().replaceConfirmation() != nullptr; }));
    ReplaceConfirmation* question = h.content().replaceConfirmation();
    EXPECT_EQ(chooserCalls, 1);
    EXPECT_EQ(question->text(), QStringLiteral("Replace current transcript?"));
    EXPECT_EQ(question->informativeText(),
              QStringLiteral("Transcribing talk.wav will replace the current transcript and "
                             "translation."));
    // The chosen file is held as pending while the question is open, and either answer clears it.
    EXPECT_EQ(h.content().ui().pendingAudioFile(), std::optional<QString>(file));
    QTest::mouseClick(question->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !h.content().ui().showAudioFileReplaceConfirmation(); }));
    EXPECT_FALSE(h.content().ui().pendingAudioFile().has_value());
    // Whatever the answer set off has had its turn.
    ASSERT_TRUE(runQueuedWork());
    EXPECT_EQ(h.model->transcript(), transcript);
    EXPECT_FALSE(h.model->isTranscribingAudioFile());

    // Replace hands the file to the controller.
    QTest::mouseClick(h.content().controlPanel()->transcribeFileButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return h.content().replaceConfirmation() != nullptr; }));
    QTest::mouseClick(h.content().replaceConfirmation()->replaceButton(), Qt::LeftButton);
    // On a timeout, the error banner text is printed to show why the run failed.
    ASSERT_TRUE(waitUntil([&] {
        return !h.model->isTranscribingAudioFile() && h.model->transcript() != transcript;
    })) << h.model->errorBanner().value_or(QString()).toStdString();
    EXPECT_FALSE(h.model->errorBanner().has_value());
    // A single segment shows the file's text replaced the recorded segment rather than being
    // appended to it.
    EXPECT_EQ(h.model->segmentCount(), 1);
    EXPECT_FALSE(h.content().ui().pendingAudioFile().has_value());
}

// Files dropped on the window: audio is transcribed as one transcript, after the replace
// question when there is text; anything else is named in a banner.
TEST(Shell, DroppedAudioFilesAreTranscribedAndOtherFilesNamed)
{
    WindowHarness h;
    h.start();
    // Each drop sends a drag-enter and then a drop, synchronously. The enter must be accepted, or
    // the window would not take the drop.
    const auto drop = [&](const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
        QMimeData data;
        data.setUrls(urls);
        const QPoint centre = h.window->rect().center();
        QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(h.window.get(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent dropped(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(h.window.get(), &dropped);
    };
    // notes.txt is never created. It is turned down for its .txt extension, in a banner that lists
    // the accepted formats and names the file.
    const QString notes = h.controller.home.path() + QStringLiteral("/notes.txt");
    drop({notes});
    // The rejection is checked with no wait, so it is expected to happen during the drop itself.
    ASSERT_TRUE(h.model->errorBanner());
    EXPECT_EQ(*h.model->errorBanner(), QStringLiteral("Unsupported audio format .txt. Choose WAV, MP3, M4A, AAC, "
                                                      "AIFF, CAF or FLAC. Not transcribed: notes.txt."));
    EXPECT_FALSE(h.model->isTranscribingAudioFile());

    const QString one = Fixtures::path(QStringLiteral("audio/en-digits-1.wav"));
    const QString two = Fixtures::path(QStringLiteral("audio/en-digits-3.wav"));
    // In a mixed drop, both audio files are transcribed as one transcript and the text file is
    // named at the end of the banner.
    drop({one, notes, two});
    // Two segments are expected, one for each audio file.
    ASSERT_TRUE(waitUntil([&] { return !h.model->isTranscribingAudioFile() && h.model->segmentCount() == 2; }));
    EXPECT_TRUE(h.model->errorBanner() && h.model->errorBanner()->endsWith(QStringLiteral("Not transcribed: notes.txt.")));
    EXPECT_EQ(h.model->savedMessage(), QStringLiteral("Transcribed 2 files"));

    // Over text, the same question as a chosen file, naming the first.
    drop({two, one});
    // This drop lands over text and runs in the order two, one. The question names
    // en-digits-3.wav, the first file dropped.
    ASSERT_TRUE(waitUntil([&] { return h.content().replaceConfirmation() != nullptr; }));
    EXPECT_EQ(h.content().replaceConfirmation()->informativeText(),
              QStringLiteral("Transcribing en-digits-3.wav will replace the current transcript and translation."));
    // The run may start and end between two looks on a fast engine: seen through the signal.
    bool ran = false;
    // The handler is connected before the click so no change is missed. ran stays true once any
    // change reports a run in progress.
    QObject::connect(h.model.get(), &AppModel::isTranscribingAudioFileChanged, h.window.get(),
                     [&] { ran = ran || h.model->isTranscribingAudioFile(); });
    QTest::mouseClick(h.content().replaceConfirmation()->replaceButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return ran && !h.model->isTranscribingAudioFile(); }));
    // Still two segments: the earlier pair was replaced, not added to.
    EXPECT_EQ(h.model->segmentCount(), 2);
}

TEST(Shell, OpenAudioAsksForAFileWhileNothingElseRuns)
{
    WindowHarness h;
    h.start();
    int chooserCalls = 0;
    // Answering nullopt acts as a cancelled chooser. Only the number of calls is checked.
    h.content().setAudioFileChooser([&]() -> QCoro::Task<std::optional<QString>> {
        ++chooserCalls;
        co_return std::nullopt;
    });
    QAction* open = h.window->openAudioAction();
    // Open Audio uses the platform's standard Open key sequence.
    EXPECT_EQ(open->shortcut(), QKeySequence(QKeySequence::Open));
    ASSERT_TRUE(open->isEnabled());
    open->trigger();
    // The chooser is a coroutine, so its call is awaited rather than expected at once.
    ASSERT_TRUE(waitUntil([&] { return chooserCalls == 1; }));
    h.model->listen();
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::listening; }));
    // Open Audio is off while listening runs.
    EXPECT_FALSE(open->isEnabled());
}

TEST(FileProgressRow, TimeLeftFollowsThePaceSoFar)
{
    // The expected values fit a pace of (done minus start) over elapsed seconds. For example, 0.25
    // done in 10 s leaves 0.75, which takes 30 s, and 0.1 done in 20 s leaves 0.4, which takes 80
    // s, shown as 1:20. A finished run shows nothing.
    EXPECT_EQ(FileProgressRow::timeLeft(0.5, 0.0, 1.5), QString()) << "too early to tell";
    EXPECT_EQ(FileProgressRow::timeLeft(0.01, 0.0, 10.0), QString()) << "too little done";
    EXPECT_EQ(FileProgressRow::timeLeft(0.25, 0.0, 10.0), QStringLiteral(" \u00B7 0:30 left"));
    EXPECT_EQ(FileProgressRow::timeLeft(0.6, 0.5, 20.0), QStringLiteral(" \u00B7 1:20 left"));
    EXPECT_EQ(FileProgressRow::timeLeft(1.0, 0.0, 20.0), QString());
}

TEST(Shell, ReplaceMessageNamesTheFileOrSaysThisFile)
{
    // Only the file name of the path appears in the message; a missing path reads as "this file".
    EXPECT_EQ(ReplaceConfirmation::message(QStringLiteral("/a/b/meeting.m4a")),
              QStringLiteral("Transcribing meeting.m4a will replace the current transcript and "
                             "translation."));
    EXPECT_EQ(ReplaceConfirmation::message(std::nullopt),
              QStringLiteral("Transcribing this file will replace the current transcript and "
                             "translation."));
}

// The panel is the desktop's own where it has one, starts where the last file was chosen, and
// answers the filter in force with the file: a filter for each offered form, the first selected.
TEST(SavePanel, AnswersTheChosenFileAndFilterOrNoneWhenCancelled)
{
    // The temporary home supplies a Documents folder where the dialog is expected to start.
    TemporaryHome home;
    const QString documents = home.path() + QStringLiteral("/Documents");
    ASSERT_TRUE(QDir().mkpath(documents));
    const QList<ExportChoice> offered{{ExportChoice::Format::text, ExportChoice::Content::original},
                                      {ExportChoice::Format::subRip, ExportChoice::Content::original},
                                      {ExportChoice::Format::webVtt, ExportChoice::Content::both}};
    QString startedIn;
    QStringList filters;
    QString nameAfterSwitch;
    // Accepts with the filter at switchTo picked from the list (none: left as it is), or cancels.
    const auto answer = [&](bool accept, int switchTo, const QString& typed) {
        // The answer is queued with a zero timer, so it runs once chooseURL has opened the dialog
        // and the blocking wait is spinning the event loop.
        QTimer::singleShot(0, [&, accept, switchTo, typed] {
            // The dialog is looked up as the active modal widget, or else as any visible top-level
            // QFileDialog.
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<QFileDialog*>(widget); d && d->isVisible()) dialog = d;
            }
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save Transcript"));
            EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            // The suggested name passed to chooseURL is expected to fill the name field.
            EXPECT_EQ(name->text(), QStringLiteral("Orvane 2025-03-07 14-05.txt"));
            EXPECT_FALSE(dialog->testOption(QFileDialog::DontUseNativeDialog));
            startedIn = dialog->directory().absolutePath();
            filters = dialog->nameFilters();
            // The first offered filter starts out selected.
            EXPECT_EQ(dialog->selectedNameFilter(), filters.value(0));
            // Rejecting is the cancel path, for which chooseURL answers with no value.
            if (!accept) return dialog->reject();
            if (switchTo >= 0) {
                auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
                ASSERT_NE(types, nullptr);
                types->setCurrentIndex(switchTo);
                // setCurrentIndex does not emit activated, which Qt reserves for user picks, so
                // both signals are emitted by hand for the dialog to react as to a user.
                emit types->activated(switchTo);
                emit types->textActivated(types->currentText());
                // The name is read right after the switch to check that its extension followed the
                // filter.
                nameAfterSwitch = name->text();
            }
            name->setText(typed);
            static_cast<QDialog*>(dialog)->accept();
        });
        // The blocking wait runs the event loop until chooseURL's task completes.
        return TestSupport::blockingWait(
            SavePanel::chooseURL(QStringLiteral("Orvane 2025-03-07 14-05.txt"), offered));
    };
    using Location = AppModelServices::SaveLocation;
    // The returned filter must equal the offered choice whose filter was in force when the dialog
    // was accepted.
    const auto expectAnswer = [](const std::optional<Location>& got, const QString& path, ExportChoice filter) {
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->path.toStdString(), path.toStdString());
        EXPECT_EQ(got->filter, filter);
    };
    // The first answer accepts the default filter with a full path typed in.
    expectAnswer(answer(true, -1, documents + QStringLiteral("/notes.txt")), documents + QStringLiteral("/notes.txt"),
                 offered[0]);
    EXPECT_EQ(filters, (QStringList{"Plain text (*.txt)", "SubRip subtitles (*.srt)",
                                    "WebVTT subtitles, original and translation (*.vtt)"}));
    // A name typed without an extension takes the selected filter's.
    expectAnswer(answer(true, 2, documents + QStringLiteral("/talk")), documents + QStringLiteral("/talk.vtt"),
                 offered[2]);
    // Switching the filter switches the extension of the name shown.
    EXPECT_EQ(nameAfterSwitch, QStringLiteral("Orvane 2025-03-07 14-05.vtt"));
    // A cancelled dialog gives no location.
    EXPECT_FALSE(answer(false, -1, {}).has_value());
    // startedIn comes from the last, cancelled call. That call opened after two saves into
    // Documents, so it shows the panel starting where the last file was chosen.
    EXPECT_EQ(startedIn, documents);
}
