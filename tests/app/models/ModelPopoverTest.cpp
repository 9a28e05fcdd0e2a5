/*
 * Tests the models popover by building an AppModel from a ControllerHarness's services, showing a
 * ModelPopover over it, clicking its cards and rows and polling until their labels, progress lines
 * and the model's state change. open() reads the fixture's flags when it builds the model, so a
 * test sets appleSpeech, harness.installed or holdSpeechInstall() before calling it.
 * holdSpeechInstall() swaps in a speech install that reports progress and then waits on a shared
 * promise until release(). ModelPopoverDownloadTest writes a catalog file that points the en-es
 * model at a loopback server serving a fixture archive, so translation downloads run end to end.
 */
#include "app/ui/models/DirectionRow.h"
#include "app/ui/models/EngineCard.h"
#include "app/ui/models/ModelActionSlot.h"
#include "app/ui/models/ModelPopover.h"
#include "app/ui/models/ModelProgressLine.h"
#include "core/session/EngineError.h"
#include "core/translation/AppleTranslationAvailability.h"
#include "core/translationmodels/MarianModelCatalog.h"
#include "support/Fixtures.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScopedEnvironment.h"
#include "support/controller/ControllerHarness.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The label of the card's current action, which most tests wait on to see a state change.
QString actionText(const EngineCard* card)
{
    return card->action().text;
}

// Presses the button of a card's or row's action control.
void pressAction(QWidget* holder)
{
    // Exactly one action slot is expected under the card or row. An ASSERT in a void helper only
    // returns from the helper, so the calling test records the failure but keeps running.
    const auto found = holder->findChildren<ModelActionSlot*>();
    ASSERT_EQ(found.size(), 1);
    // findChild gives null when the slot shows no push button at the moment; the message then
    // names the action text that was shown instead.
    auto* button = found.front()->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr) << "no button for " << found.front()->action().text.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

class ModelPopoverTest : public ::testing::Test {
protected:
    // The popover was built over *model, so it is destroyed first. Both go here, before any member
    // destructor runs, so the harness and a subclass's server still exist while they shut down.
    void TearDown() override
    {
        // The view before the controller, both before any server a download talks to.
        popover.reset();
        model.reset();
        // Clears an availability override a test may have set, so it does not carry into later
        // tests.
        AppleTranslationAvailability::overrideForTesting(std::nullopt);
    }

    // A speech-model download that reports 42 % and then waits for release() or fail().
    void holdSpeechInstall()
    {
        // Not installed, so the Whisper card starts out offering "Download".
        harness.installed[EngineID::whisperTurbo] = false;
        // The same promise is captured by the install lambda as gate, which keeps it alive for as
        // long as an install is waiting on it. start() leaves its future unfinished until
        // finish().
        held = std::make_shared<QPromise<void>>();
        held->start();
    }
    // Finishing the future resumes every install coroutine that is waiting on it.
    void release() { held->finish(); }

    // Starts from the harness's services and overrides only the flags the fixture controls. Any
    // installed engine is named "Whisper base", which is why a card's name changes once its
    // download ends.
    AppModelServices services()
    {
        AppModelServices s = harness.services();
        s.appleSpeechSupported = appleSpeech;
        s.installedEngineName = [this](EngineID id) -> std::optional<QString> {
            if (!harness.installed[id]) return std::nullopt;
            return QStringLiteral("Whisper base");
        };
        // Only after holdSpeechInstall(). Otherwise the harness's own installEngine is kept.
        if (held) {
            s.installEngine = [this, gate = held](EngineID id, SpeechEngine::Progress progress,
                                                  CancellationToken)
                -> QCoro::Task<QString> {
                // Counted on each call, so a test can tell a fresh download from the one already
                // running. Reporting 0.42 is what the card shows as "42%".
                ++harness.installCount;
                progress(0.42);
                QFuture<void> released = gate->future();
                co_await released;
                // Marked installed only after release(), so a download cancelled before that
                // leaves the engine not installed.
                harness.installed[id] = true;
                co_return harness.home.path();
            };
        }
        return s;
    }

    // A new model and popover for each call, so the fixture's flags must be set before it. The
    // exposure check is an EXPECT, so the popover is returned even if it fails.
    ModelPopover& open()
    {
        model = std::make_unique<AppModel>(services());
        popover = std::make_unique<ModelPopover>(*model);
        popover->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(popover.get()));
        return *popover;
    }

    // The catalog a test points at is forgotten after it.
    ScopedEnvironment catalog{"ORVANE_MARIAN_CATALOG"};
    ControllerHarness harness;
    // Read into appleSpeechSupported by services(). Left false, no Apple speech card is built.
    bool appleSpeech = false;
    // Null until holdSpeechInstall() sets it.
    std::shared_ptr<QPromise<void>> held;
    // Declared before popover, which refers to it.
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ModelPopover> popover;
};

TEST_F(ModelPopoverTest, SpeechCardFollowsTheModelFromDownloadToLoadedAndUnloaded)
{
    holdSpeechInstall();
    ModelPopover& view = open();
    // Apple speech is not supported in this fixture, so only the Whisper card exists.
    ASSERT_EQ(view.speechCard(EngineID::appleSpeech), nullptr);
    EngineCard* whisper = view.speechCard(EngineID::whisperTurbo);
    ASSERT_NE(whisper, nullptr);
    EXPECT_EQ(view.speechNote()->text(),
              "Whisper large-v3 Turbo runs locally on this computer. MIT licence.");

    EXPECT_EQ(whisper->action().kind, ModelAction::prominentButton);
    EXPECT_EQ(actionText(whisper), "Download");
    EXPECT_EQ(whisper->name(), "Whisper large-v3 Turbo");
    EXPECT_FALSE(whisper->progressLine()->isVisible());
    // Nothing is loaded yet, so there is nothing to unload.
    EXPECT_FALSE(view.unloadButton()->isEnabled());

    pressAction(whisper);
    ASSERT_TRUE(waitUntil([&] { return whisper->progressLine()->isVisible(); }));
    // A download of more than a gigabyte can be stopped from its card.
    EXPECT_EQ(whisper->action().kind, ModelAction::button);
    EXPECT_EQ(actionText(whisper), "Cancel");
    // The held install reported 0.42, and stays there until release().
    ASSERT_TRUE(waitUntil([&] { return whisper->progressLine()->percentText() == "42%"; }));
    EXPECT_EQ(harness.installCount, 1);

    release();
    // The chosen engine is loaded right after its download.
    ASSERT_TRUE(waitUntil([&] { return actionText(whisper) == "Loaded"; }));
    EXPECT_EQ(whisper->action().symbol, "checkmark.circle.fill");
    // The name comes from installedEngineName, which answers only once the install has marked the
    // engine installed.
    EXPECT_EQ(whisper->name(), "Whisper base") << "named from what was installed";
    ASSERT_TRUE(view.unloadButton()->isEnabled());

    QTest::mouseClick(view.unloadButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return actionText(whisper) == "Downloaded"; }));
    EXPECT_EQ(whisper->action().symbol, "checkmark");
    // Unloading drops only the loaded state; the engine stays the selected one.
    EXPECT_TRUE(whisper->isSelected());
    EXPECT_FALSE(model->isEngineLoaded());
    EXPECT_FALSE(view.unloadButton()->isEnabled());
}

// Cancel on the card stops the download: the card offers the download again, and only a new
// press starts one.
TEST_F(ModelPopoverTest, TheSpeechCardsCancelStopsItsDownload)
{
    holdSpeechInstall();
    ModelPopover& view = open();
    EngineCard* whisper = view.speechCard(EngineID::whisperTurbo);
    pressAction(whisper);
    ASSERT_TRUE(waitUntil([&] { return actionText(whisper) == "Cancel"; }));
    // The second press hits the same slot, which now shows Cancel.
    pressAction(whisper);
    ASSERT_TRUE(waitUntil([&] { return actionText(whisper) == "Download"; }));
    EXPECT_FALSE(whisper->progressLine()->isVisible());
    // The held install never marked the engine installed, so the model falls back to notInstalled.
    EXPECT_EQ(model->activeEngineState().kind, ModelState::notInstalled);
    EXPECT_EQ(harness.installCount, 1);
    pressAction(whisper);
    // A count of two shows the new press started its own install instead of reviving the cancelled
    // one.
    ASSERT_TRUE(waitUntil([&] { return harness.installCount == 2; }));
    release();
    ASSERT_TRUE(waitUntil([&] { return actionText(whisper) == "Loaded"; }));
}

// A model read on a worker thread: "Unload all" is offered as soon as a card says "Loaded", and
// unloading from the keyboard leaves the popover where it was.
TEST_F(ModelPopoverTest, UnloadAllFollowsTheCardsAndKeepsThePopoverStill)
{
    holdSpeechInstall();
    // Set on the harness's Whisper fake before open(), so the model built there loads it that way.
    harness.whisper().loadsLater = true;
    ModelPopover& view = open();
    EngineCard* whisper = view.speechCard(EngineID::whisperTurbo);
    pressAction(whisper);
    ASSERT_TRUE(waitUntil([&] { return whisper->progressLine()->isVisible(); }));
    release();
    ASSERT_TRUE(waitUntil([&] { return actionText(whisper) == "Loaded"; }));
    EXPECT_TRUE(model->isEngineLoaded());
    ASSERT_TRUE(view.unloadButton()->isEnabled());

    auto* scroll = view.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    const QRect geometry = view.geometry();
    // Focus is given before the scroll offset is read, so only the effect of the unload itself is
    // measured.
    view.unloadButton()->setFocus();
    const int offset = scroll->verticalScrollBar()->value();
    // Space on the focused button activates it, as a keyboard user would.
    QTest::keyClick(view.unloadButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return actionText(whisper) == "Downloaded"; }));
    EXPECT_FALSE(view.unloadButton()->isEnabled());
    // The popover's layout has taken in the change.
    ASSERT_TRUE(runQueuedWork());
    EXPECT_EQ(scroll->verticalScrollBar()->value(), offset);
    EXPECT_EQ(view.geometry(), geometry);
}

TEST_F(ModelPopoverTest, FailedSpeechDownloadShowsTheReasonAndRetries)
{
    harness.installed[EngineID::whisperTurbo] = false;
    // The harness's installer throws this error in place of installing.
    harness.installFailure = std::make_exception_ptr(
        EngineError::modelDownloadFailed(EngineID::whisperTurbo, QStringLiteral("host unreachable")));
    // Built from the same error, so the label text can be compared exactly.
    const QString reason = EngineError::modelDownloadFailed(EngineID::whisperTurbo,
                                                            QStringLiteral("host unreachable"))
                               .description();
    ModelPopover& view = open();
    EngineCard* whisper = view.speechCard(EngineID::whisperTurbo);

    pressAction(whisper);
    ASSERT_TRUE(waitUntil([&] { return actionText(whisper) == "Retry"; }));
    EXPECT_EQ(whisper->action().kind, ModelAction::button);
    EXPECT_TRUE(whisper->failureLabel()->isVisible());
    EXPECT_EQ(whisper->failureLabel()->text(), reason);

    // Cleared, so the next install succeeds.
    harness.installFailure = nullptr;
    pressAction(whisper);
    // Downloaded, then loaded at once as it is the chosen engine.
    ASSERT_TRUE(waitUntil([&] { return actionText(whisper) == "Loaded"; }));
    // One failed install plus the retry.
    EXPECT_EQ(harness.installCount, 2);
    EXPECT_FALSE(whisper->failureLabel()->isVisible());
}

TEST_F(ModelPopoverTest, UseOnAnotherSpeechEngineSelectsItAndCloses)
{
    appleSpeech = true;
    // With the system engine installed and supported, the model starts with it selected.
    harness.installed[EngineID::appleSpeech] = true;
    ModelPopover& view = open();
    EngineCard* apple = view.speechCard(EngineID::appleSpeech);
    EngineCard* whisper = view.speechCard(EngineID::whisperTurbo);
    ASSERT_TRUE(apple && whisper);
    // The system's own engine is offered first.
    EXPECT_LT(apple->y(), whisper->y());
    ASSERT_EQ(model->selectedEngine(), EngineID::appleSpeech);
    EXPECT_EQ(actionText(apple), "Built in");
    EXPECT_EQ(actionText(whisper), "Use");
    EXPECT_TRUE(view.speechNote()->text().startsWith("Apple Speech runs on-device"));

    QSignalSpy dismissed(&view, &ModelPopover::dismissed);
    pressAction(whisper);
    // The selection changes at once on the click; only the load afterwards is awaited.
    EXPECT_EQ(model->selectedEngine(), EngineID::whisperTurbo);
    // Use on a speech card closes the popover and emits dismissed exactly once.
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(dismissed.count(), 1);
    // Choosing an installed engine loads it.
    ASSERT_TRUE(waitUntil([&] { return actionText(whisper) == "Loaded"; }));

    // Shown again to check that the cards and the note kept up while it was hidden.
    view.show();
    EXPECT_EQ(actionText(whisper), "Loaded");
    EXPECT_EQ(actionText(apple), "Use");
    EXPECT_EQ(view.speechNote()->text(),
              "Whisper large-v3 Turbo runs locally on this computer. MIT licence.");
}

TEST_F(ModelPopoverTest, LocalModelsAreGroupedByTargetLanguageInCatalogOrder)
{
    // Without the variable the built-in catalog is used; the nine headings and the count of 12
    // come from it.
    qunsetenv("ORVANE_MARIAN_CATALOG");
    ModelPopover& view = open();

    QStringList headings;
    for (const QLabel* heading : view.groupHeadings()) headings.append(heading->text());
    EXPECT_EQ(headings, QStringList({"Chinese (Simplified)", "English", "French", "Italian",
                                     "Japanese", "Korean", "Portuguese", "Romanian", "Spanish"}));
    EXPECT_EQ(view.installedCount()->text(), "0 of 12 installed");

    // Into English: ordered by the source language's name, under the English heading.
    const QList<MarianDirection> english{MarianDirection::zhToEn, MarianDirection::jaToEn,
                                         MarianDirection::koToEn, MarianDirection::roaToEn};
    // Index 1 is the English heading in the list above. Each English-target row must sit below the
    // one before it.
    int above = view.groupHeadings()[1]->y();
    for (MarianDirection direction : english) {
        DirectionRow* row = view.directionRow(direction);
        ASSERT_NE(row, nullptr);
        EXPECT_GT(row->y(), above) << direction.rawValue().toStdString();
        above = row->y();
        EXPECT_EQ(row->actionSlot()->action().text, "Download");
    }
    // The last English-target row is still above the next heading, French, at index 2.
    EXPECT_LT(above, view.groupHeadings()[2]->y());

    EngineCard* local = view.translationCard(TranslationEngineID::marian);
    ASSERT_NE(local, nullptr);
    // No Apple card is expected here, since this test sets no override.
    EXPECT_EQ(view.translationCard(TranslationEngineID::apple), nullptr);
    EXPECT_EQ(local->action().kind, ModelAction::none);
    EXPECT_TRUE(view.modelsNote()->text().startsWith("Pinned Hugging Face releases"));
}

TEST_F(ModelPopoverTest, UseOnATranslationEngineSelectsItAndKeepsThePopoverOpen)
{
    // Forced available, so both translation cards are built, the Apple one first.
    AppleTranslationAvailability::overrideForTesting(true);
    ModelPopover& view = open();
    EngineCard* apple = view.translationCard(TranslationEngineID::apple);
    EngineCard* local = view.translationCard(TranslationEngineID::marian);
    ASSERT_TRUE(apple && local);
    EXPECT_LT(apple->y(), local->y());
    ASSERT_EQ(model->translationEngine(), TranslationEngineID::marian);
    // Nothing downloaded: the local card offers no control of its own.
    EXPECT_EQ(local->action().kind, ModelAction::none);
    EXPECT_EQ(actionText(apple), "Use");

    pressAction(apple);
    EXPECT_EQ(model->translationEngine(), TranslationEngineID::apple);
    // Unlike Use on a speech card, this keeps the popover open.
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(actionText(apple), "Built in");
    EXPECT_TRUE(apple->isSelected());
    EXPECT_TRUE(view.modelsNote()->text().startsWith("Apple Translation uses the system's own models."));
}

// Translation-model downloads from a loopback server, the catalog pointing at it.
class ModelPopoverDownloadTest : public ModelPopoverTest {
protected:
    // Lists every catalog model with a blank revision and checksum, except en-es, which gets a
    // fixed revision, the SHA-256 hex of the fixture archive and its real size, so that one
    // download can be fetched and verified.
    void SetUp() override
    {
        QFile fixture(Fixtures::path(QStringLiteral("translation-archives/archives/en-es/model.zip")));
        ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
        const QByteArray archive = fixture.readAll();
        const QString revision = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

        QJsonArray models;
        for (const MarianModelArtifact& artifact : MarianModelCatalog::models()) {
            QJsonObject entry{{"direction", artifact.direction.rawValue()},
                              {"repo", artifact.repo},
                              {"revision", QString()},
                              {"sha256", QString()},
                              {"byteSize", artifact.byteSize},
                              {"license", artifact.license},
                              {"pairTitle", artifact.pairTitle}};
            if (artifact.direction == MarianDirection::enToEs) {
                entry["revision"] = revision;
                entry["sha256"] = QString::fromLatin1(
                    QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex());
                entry["byteSize"] = archive.size();
                // Served as "/<repo>/resolve/<revision>/model.zip" under the server's base URL,
                // the catalog's host.
                archivePath = u'/' + artifact.repo + QStringLiteral("/resolve/") + revision
                              + QStringLiteral("/model.zip");
            }
            models.append(entry);
        }
        server.setBody(archivePath, archive);
        const QString catalog = harness.home.path() + QStringLiteral("/catalog.json");
        QFile file(catalog);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{"host", server.baseUrl()}, {"models", models}}).toJson());
        file.close();
        // Set only after the file is written. The base fixture's ScopedEnvironment restores the
        // variable after the test.
        qputenv("ORVANE_MARIAN_CATALOG", QFile::encodeName(catalog));
    }

    LoopbackHttpServer server;
    QString archivePath;
};

TEST_F(ModelPopoverDownloadTest, DownloadShowsProgressAndCancelReturnsTheRowToDownload)
{
    // Slows delivery of the archive so the download stays in progress long enough to observe it.
    server.throttle(archivePath, 8192, 40);
    ModelPopover& view = open();
    DirectionRow* row = view.directionRow(MarianDirection::enToEs);
    ASSERT_NE(row, nullptr);

    pressAction(row);
    ASSERT_TRUE(waitUntil([&] { return row->progressLine()->isVisible(); }));
    EXPECT_EQ(row->actionSlot()->action().kind, ModelAction::spinner);
    EXPECT_TRUE(row->cancelButton()->isVisible());
    // Waits for real progress, past the first report of 0%.
    ASSERT_TRUE(waitUntil([&] { return row->progressLine()->percentText() != "0%"; }));
    // A download in progress is not counted as installed.
    EXPECT_EQ(view.installedCount()->text(), "0 of 12 installed");
    // The window's activity banner tells the same download, so it stays in sight with the
    // popover closed.
    const QString pair = MarianModelCatalog::artifact(MarianDirection::enToEs)->pairTitle;
    ASSERT_TRUE(model->translationActivity().has_value());
    EXPECT_EQ(model->translationActivity()->message, "Downloading " + pair + "\u2026");
    ASSERT_TRUE(waitUntil([&] { return model->translationActivity()->progress > 0.0; }));
    // Under the bar, and in the banner, the bytes so far of the catalog's size, then the rate
    // and the time left.
    const QString size = MarianModelCatalog::artifact(MarianDirection::enToEs)->formattedSize();
    EXPECT_TRUE(row->progressLine()->detailText().contains(" of " + size)) << row->progressLine()->detailText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return row->progressLine()->detailText().endsWith(" left"); }));
    EXPECT_TRUE(row->progressLine()->detailText().contains(" MB/s, "));
    EXPECT_TRUE(waitUntil([&] { return model->translationActivity()->detail == row->progressLine()->detailText(); }));

    // The download itself, which the row started.
    const std::optional<TaskHandle> download = model->startMarianModelTask(MarianDirection::enToEs, {});
    ASSERT_TRUE(download);
    QTest::mouseClick(row->cancelButton(), Qt::LeftButton);
    // The row goes back to Download at once on the click, before the task has stopped.
    EXPECT_EQ(row->actionSlot()->action().text, "Download");
    EXPECT_FALSE(row->progressLine()->isVisible());
    // The download has stopped, and its last reports have been handled.
    ASSERT_TRUE(waitUntil([&] { return download->isFinished(); }));
    // Handles any progress reports still queued, then checks that none of them brought the
    // progress line or the banner back.
    ASSERT_TRUE(runQueuedWork());
    EXPECT_EQ(row->actionSlot()->action().text, "Download");
    EXPECT_FALSE(row->failureLabel()->isVisible());
    EXPECT_EQ(model->translationActivity(), std::nullopt);
}

// Cancel hides the button that took the focus; the list stays where the user had scrolled it
// rather than jumping to whatever control takes the focus next.
TEST_F(ModelPopoverDownloadTest, CancelKeepsTheListWhereItWas)
{
    server.throttle(archivePath, 8192, 40);
    ModelPopover& view = open();
    QScrollBar* scrollBar = view.findChild<QScrollArea*>()->verticalScrollBar();
    // Without a scrollable list the scroll position cannot change, and the check below would prove
    // nothing.
    ASSERT_GT(scrollBar->maximum(), 0) << "the list must scroll for this to show anything";
    DirectionRow* row = view.directionRow(MarianDirection::enToEs);
    pressAction(row);
    ASSERT_TRUE(waitUntil([&] { return row->cancelButton()->isVisible(); }));
    // The list has taken in the progress line.
    ASSERT_TRUE(runQueuedWork());
    // Away from both ends, so that the list shrinking by the progress line moves nothing.
    scrollBar->setValue(scrollBar->maximum() / 2);
    const int scrolledTo = scrollBar->value();

    QTest::mouseClick(row->cancelButton(), Qt::LeftButton);
    // An ASSERT, since without the cancel taking effect the scroll check below means nothing.
    ASSERT_EQ(row->actionSlot()->action().text, "Download");
    ASSERT_TRUE(runQueuedWork());
    EXPECT_EQ(scrollBar->value(), scrolledTo);
}

TEST_F(ModelPopoverDownloadTest, FinishedDownloadIsCountedAndFailedOneOffersRetry)
{
    // The first request for the archive fails with 404, which the row reports as a failure
    // offering Retry.
    server.failWith(archivePath, 404);
    ModelPopover& view = open();
    DirectionRow* row = view.directionRow(MarianDirection::enToEs);
    ASSERT_NE(row, nullptr);

    pressAction(row);
    ASSERT_TRUE(waitUntil([&] { return row->actionSlot()->action().text == "Retry"; }));
    EXPECT_TRUE(row->failureLabel()->isVisible());
    EXPECT_FALSE(row->failureLabel()->text().isEmpty());

    // The server serves the archive normally again.
    server.clearBehaviours();
    pressAction(row);
    // A longer wait than the default, covering the full download and install.
    ASSERT_TRUE(waitUntil([&] { return row->actionSlot()->action().text == "Installed"; }, 15000));
    EXPECT_TRUE(waitUntil([&] { return !model->translationActivity(); }));
    EXPECT_FALSE(row->failureLabel()->isVisible());
    // The count rises only once the download has finished.
    EXPECT_EQ(view.installedCount()->text(), "1 of 12 installed");
    // With a local model on disk the local engine, which is chosen, counts as downloaded.
    EXPECT_EQ(actionText(view.translationCard(TranslationEngineID::marian)), "Downloaded");
}

} // namespace
