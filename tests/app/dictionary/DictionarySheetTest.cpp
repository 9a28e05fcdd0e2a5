/*
 * Drives the dictionary sheet as a user would, through real key and mouse events on its fields,
 * rows and buttons, and checks the result on screen and in the model's entry list. The fixture
 * builds a model from ControllerHarness and opens the sheet over a shown window. It swaps the file
 * choosers for lambdas returning importAnswer and exportAnswer, where an empty optional acts as a
 * cancelled panel. Import questions are modal, so importAnswering answers them from a timer that
 * fires inside the modal loop and records what was asked.
 */
#include "app/ui/dictionary/DictionaryEntryRow.h"
#include "app/ui/dictionary/DictionaryRowList.h"
#include "app/ui/dictionary/DictionarySheet.h"
#include "core/dictionary/DictionaryStore.h"
#include "core/support/AppPaths.h"
#include "support/controller/ControllerHarness.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Flattens entries to "from>to" strings so whole lists can be compared in one assertion.
QStringList sources(const QList<DictionaryEntry>& entries)
{
    QStringList list;
    for (const DictionaryEntry& entry : entries) list.append(entry.from + u'>' + entry.to);
    return list;
}

// What the import question showed, and the answer the test gave.
struct Question {
    QString title;
    QString text;
    QStringList buttons;
    // Set only when a QMessageBox was the active modal widget while the import ran.
    bool asked = false;
};

class DictionarySheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = harness.makeModel();
        window.resize(700, 700);
        window.show();
        sheet = std::make_unique<DictionarySheet>(*model, &window);
        // Both choosers read the optional at call time, so a test sets the answer just before the
        // action that opens the panel.
        sheet->chooseImportFile = [this] { return importAnswer; };
        sheet->chooseExportFile = [this] { return exportAnswer; };
        sheet->open();
        // Waits for the sheet to be on screen so simulated key and mouse events reach its widgets.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    }

    // Destroys the sheet first, while the model and parent window it uses still exist.
    void TearDown() override { sheet.reset(); }

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = harness.home.path() + u'/' + name;
        QFile file(path);
        // EXPECT rather than ASSERT because the helper must return a path; the QFile closes and
        // flushes when it leaves scope.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Imports the file, answering the question (if one comes) with the button named.
    Question importAnswering(const QString& path, const QString& answer)
    {
        Question question;
        // importDictionary blocks in the question's modal loop, so the answer has to come from a
        // timer that fires inside that loop; the timer stops once it goes out of scope.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Nothing to do on ticks before the question is up, or when no question comes at all.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            question.asked = true;
            question.title = box->windowTitle();
            question.text = box->text();
            // Button texts are recorded before any click, since a click closes the box.
            for (QAbstractButton* button : box->buttons()) question.buttons.append(button->text());
            for (QAbstractButton* button : box->buttons())
                if (button->text() == answer) button->click();
            // An unexpected question must not hang the test.
            if (box->isVisible()) box->reject();
        });
        poll.start();
        // This is what chooseImportFile will hand back to the sheet.
        importAnswer = path;
        sheet->importDictionary();
        return question;
    }

    void type(QLineEdit* field, const QString& text) { QTest::keyClicks(field, text); }
    // Selects all and types over it, as the user would.
    void retype(QLineEdit* field, const QString& text)
    {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        type(field, text);
    }

    void addPair(const QString& from, const QString& to)
    {
        retype(sheet->newFromField(), from);
        retype(sheet->newToField(), to);
        QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
        // Lets the new row take its place before the test clicks into it.
        QApplication::processEvents();
    }

    ControllerHarness harness;
    std::unique_ptr<AppModel> model;
    QWidget window;
    std::unique_ptr<DictionarySheet> sheet;
    // An empty value makes the chooser behave as if the user cancelled the panel.
    std::optional<QString> importAnswer;
    std::optional<QString> exportAnswer;
};

TEST_F(DictionarySheetTest, AddTakesANewSourceAndRefusesABlankOrKnownOne)
{
    EXPECT_TRUE(sheet->showsEmptyState());
    // A source of only spaces counts as blank: Add stays disabled and Return adds nothing.
    type(sheet->newFromField(), QStringLiteral("   "));
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    QTest::keyClick(sheet->newFromField(), Qt::Key_Return);
    EXPECT_TRUE(model->dictionaryEntries().isEmpty());

    // Return in an add field adds the pair and leaves the sheet open.
    retype(sheet->newFromField(), QStringLiteral("dachini"));
    type(sheet->newToField(), QStringLiteral("dakini"));
    EXPECT_TRUE(sheet->addButton()->isEnabled());
    QTest::keyClick(sheet->newToField(), Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sources(model->dictionaryEntries()), QStringList{"dachini>dakini"});
    EXPECT_TRUE(sheet->newFromField()->text().isEmpty());
    EXPECT_TRUE(sheet->newToField()->text().isEmpty());
    EXPECT_FALSE(sheet->messageLabel()->isVisible());
    ASSERT_EQ(sheet->rows().size(), 1);
    EXPECT_EQ(sheet->rows()[0]->fromField()->text(), "dachini");
    EXPECT_FALSE(sheet->showsEmptyState());

    // "Dachini" matches the stored "dachini" regardless of case, so the add is refused, the error
    // is shown, and both fields keep what was typed.
    addPair(QStringLiteral("Dachini"), QStringLiteral("other"));
    EXPECT_EQ(sheet->messageLabel()->text(), "That source is already in the dictionary.");
    EXPECT_TRUE(sheet->messageLabel()->isVisible());
    EXPECT_TRUE(sheet->draft().isError());
    EXPECT_EQ(sheet->newFromField()->text(), "Dachini");
    EXPECT_EQ(sheet->newToField()->text(), "other");
    EXPECT_EQ(model->dictionaryEntries().size(), 1);

    // A successful add clears the error.
    addPair(QStringLiteral("new  york "), QStringLiteral("New York"));
    // "new  york " is stored trimmed with its inner spaces collapsed to one.
    EXPECT_EQ(sources(model->dictionaryEntries()),
              QStringList({"dachini>dakini", "new york>New York"}));
    EXPECT_FALSE(sheet->messageLabel()->isVisible());
}

TEST_F(DictionarySheetTest, RowEditsGoStraightToTheControllerAndDeleteRemoves)
{
    addPair(QStringLiteral("dachini"), QStringLiteral("dakini"));
    addPair(QStringLiteral("foo"), QStringLiteral("bar"));
    ASSERT_EQ(sheet->rows().size(), 2);
    DictionaryEntryRow* first = sheet->rows()[0];

    first->toField()->setFocus();
    first->toField()->end(false);
    type(first->toField(), QStringLiteral("s"));
    EXPECT_EQ(sources(model->dictionaryEntries()), QStringList({"dachini>dakinis", "foo>bar"}));
    // The row is kept while typing, so the field keeps focus and cursor.
    EXPECT_EQ(sheet->rows()[0], first);
    // 7 is the length of "dakinis", so the cursor stayed at the end after the keystroke.
    EXPECT_EQ(first->toField()->cursorPosition(), 7);

    // A disabled entry dims its row to 0.55 opacity, and enabling it again restores full opacity.
    QTest::mouseClick(first->enabledBox(), Qt::LeftButton);
    EXPECT_FALSE(model->dictionaryEntries()[0].isEnabled);
    EXPECT_DOUBLE_EQ(first->opacity(), 0.55);
    QTest::mouseClick(first->enabledBox(), Qt::LeftButton);
    EXPECT_TRUE(model->dictionaryEntries()[0].isEnabled);
    EXPECT_DOUBLE_EQ(first->opacity(), 1.0);

    // After deleting the first row, the remaining row shows the second entry.
    QTest::mouseClick(first->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(sources(model->dictionaryEntries()), QStringList{"foo>bar"});
    ASSERT_EQ(sheet->rows().size(), 1);
    EXPECT_EQ(sheet->rows()[0]->fromField()->text(), "foo");
    QTest::mouseClick(sheet->rows()[0]->deleteButton(), Qt::LeftButton);
    EXPECT_TRUE(model->dictionaryEntries().isEmpty());
    EXPECT_TRUE(sheet->showsEmptyState());
}

// A large dictionary gets rows only for the entries in view; scrolling shows the others in the
// same rows, and an edit there changes the entry it shows.
TEST_F(DictionarySheetTest, ALargeDictionaryShowsItsEntriesInRowsMadeAsTheyScroll)
{
    QList<DictionaryEntry> entries;
    // 20000 entries, far more than fit, so only the rows in view should exist.
    for (int i = 0; i < 20000; ++i)
        entries.append(DictionaryEntry(QStringLiteral("term%1").arg(i), QStringLiteral("word%1").arg(i)));
    model->setDictionaryEntries(entries);
    QApplication::processEvents();

    const QList<DictionaryEntryRow*> top = sheet->rows();
    ASSERT_FALSE(top.isEmpty());
    // Fewer than 30 row widgets for 20000 entries shows that rows are made only for visible
    // entries.
    EXPECT_LT(top.size(), 30);
    EXPECT_EQ(top.first()->fromField()->text(), "term0");
    for (qsizetype i = 1; i < top.size(); ++i) {
        EXPECT_EQ(top[i]->fromField()->text(), QStringLiteral("term%1").arg(i));
        EXPECT_GT(top[i]->y(), top[i - 1]->y());
    }

    auto* list = sheet->findChild<DictionaryRowList*>();
    ASSERT_NE(list, nullptr);
    // Scrolling to the end reuses the rows for the last entries.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    QApplication::processEvents();
    const QList<DictionaryEntryRow*> bottom = sheet->rows();
    ASSERT_FALSE(bottom.isEmpty());
    EXPECT_LT(bottom.size(), 30);
    DictionaryEntryRow* last = bottom.last();
    EXPECT_EQ(last->fromField()->text(), "term19999");
    // The last row lies fully inside the viewport rather than cut off at the bottom.
    EXPECT_LE(last->geometry().bottom(), list->viewport()->height());

    last->toField()->setFocus();
    last->toField()->end(false);
    type(last->toField(), QStringLiteral("s"));
    // The edit reaches the entry the reused row now shows, not the one it showed first.
    EXPECT_EQ(model->dictionaryEntries().last().to, "word19999s");
    EXPECT_EQ(model->dictionaryEntries().first().to, "word0");
    QTest::mouseClick(last->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(model->dictionaryEntries().size(), 19999);
    // After the delete, the list ends one entry earlier.
    EXPECT_EQ(sheet->rows().last()->fromField()->text(), "term19998");
}

// The sheet covers the window's banner: a stored file that could not be read is named in its
// status line, and so is where the first change kept it.
TEST_F(DictionarySheetTest, AFileThatCouldNotBeReadIsNamedInTheStatusLine)
{
    QFile stored(AppPaths::dictionaryFile());
    ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
    // Truncated JSON, so the second model cannot parse the stored dictionary.
    stored.write("{\"version\": 1, \"entries\": [{\"from\": \"foo\"");
    stored.close();
    // A second model from the same harness reads the broken file on creation.
    auto broken = harness.makeModel();
    DictionarySheet other(*broken, &window);
    other.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));

    EXPECT_TRUE(other.showsEmptyState());
    EXPECT_TRUE(other.messageLabel()->isVisible());
    EXPECT_TRUE(other.messageLabel()->text().startsWith("The dictionary " + AppPaths::dictionaryFile()
                                                        + " could not be read"))
        << other.messageLabel()->text().toStdString();

    // Goes through the draft directly; the first successful change is what reports where the
    // unreadable file was kept.
    other.draft().setNewFrom(QStringLiteral("foo"));
    other.draft().setNewTo(QStringLiteral("bar"));
    other.draft().add();
    EXPECT_TRUE(other.messageLabel()->text().startsWith("The dictionary file that could not be read was kept as "))
        << other.messageLabel()->text().toStdString();
    EXPECT_EQ(other.rows().size(), 1);
}

TEST_F(DictionarySheetTest, PreviewAppliesTheEnabledEntriesToTheSampleSentence)
{
    addPair(QStringLiteral("dachini"), QStringLiteral("dakini"));
    addPair(QStringLiteral("foo"), QStringLiteral("bar"));
    // Disables foo>bar, the second row, so the preview must skip it.
    QTest::mouseClick(sheet->rows()[1]->enabledBox(), Qt::LeftButton);

    // A preview text of only spaces hides the result.
    type(sheet->previewField(), QStringLiteral("   "));
    EXPECT_FALSE(sheet->previewResult()->isVisible());

    retype(sheet->previewField(), QStringLiteral("Dachini said foo "));
    ASSERT_TRUE(sheet->previewResult()->isVisible());
    // "Dachini" becomes "Dakini": the match ignores case, the capital is kept, and the trailing
    // space stays.
    EXPECT_EQ(sheet->previewResult()->text(), "Dakini said foo ");

    // The preview follows later edits of the list.
    QTest::mouseClick(sheet->rows()[1]->enabledBox(), Qt::LeftButton);
    // Re-enabling the entry updates the preview without retyping it.
    EXPECT_EQ(sheet->previewResult()->text(), "Dakini said bar ");

    retype(sheet->previewField(), QStringLiteral("nothing to see"));
    // Text with no matching source comes back unchanged.
    EXPECT_EQ(sheet->previewResult()->text(), "nothing to see");
}

TEST_F(DictionarySheetTest, ImportIntoAnEmptyDictionaryTakesTheFileWithoutAsking)
{
    // A bare array is accepted; " dachini " is trimmed, the later "DACHINI" is dropped as a
    // duplicate, and isEnabled false is kept, leaving 2 entries.
    const QString path = writeFile(QStringLiteral("words.json"), R"([
        {"from": " dachini ", "to": "dakini"},
        {"from": "DACHINI", "to": "ignored"},
        {"from": "foo", "to": "bar", "isEnabled": false}
    ])");
    // With an empty dictionary no question should appear, so the "Merge" answer is never used.
    const Question question = importAnswering(path, QStringLiteral("Merge"));
    EXPECT_FALSE(question.asked);
    EXPECT_EQ(sources(model->dictionaryEntries()), QStringList({"dachini>dakini", "foo>bar"}));
    EXPECT_FALSE(model->dictionaryEntries()[1].isEnabled);
    EXPECT_EQ(sheet->messageLabel()->text(), "Imported 2 entries");
    EXPECT_FALSE(sheet->draft().isError());
    EXPECT_EQ(sheet->rows().size(), 2);
}

TEST_F(DictionarySheetTest, ImportAsksToMergeOrReplaceAndCancelChangesNothing)
{
    const QString path = writeFile(QStringLiteral("words.json"), R"({"version": 1, "entries": [
        {"from": "Dachini", "to": "x"},
        {"from": "foo", "to": "bar"},
        {"from": "FOO", "to": "baz"},
        {"from": "  ", "to": "blank"}
    ]})");
    // Each answer starts from the same single entry. Merge adds only foo, since Dachini is already
    // present. Replace takes the file's entries as written. Cancel keeps both the list and the
    // earlier message.
    const struct {
        QString answer;
        QStringList entries;
        std::optional<QString> message;
    } cases[] = {
        {"Cancel", {"dachini>dakini"}, std::nullopt},
        {"Merge", {"dachini>dakini", "foo>bar"}, "Merged 1 new entries, skipped 1 already present."},
        {"Replace", {"Dachini>x", "foo>bar"}, "Replaced the dictionary with 2 entries"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        model->setDictionaryEntries({DictionaryEntry(QStringLiteral("dachini"), QStringLiteral("dakini"))});
        // Kept so the Cancel case can check that the message did not change.
        const std::optional<QString> before = sheet->draft().message();

        const Question question = importAnswering(path, c.answer);
        ASSERT_TRUE(question.asked);
        // The question's title names the chosen file.
        EXPECT_EQ(question.title, "Import words.json");
        // Normalised first: the duplicate and the blank source are not counted.
        EXPECT_EQ(question.text, "The file contains 2 entries. Merge them with the current "
                                 "dictionary, or replace it?");
        EXPECT_EQ(question.buttons, QStringList({"Merge", "Replace", "Cancel"}));
        EXPECT_EQ(sources(model->dictionaryEntries()), c.entries);
        EXPECT_EQ(sheet->draft().message(), c.message ? c.message : before);
    }
}

TEST_F(DictionarySheetTest, MergingOnlyKnownSourcesLeavesTheListUntouched)
{
    addPair(QStringLiteral("dachini"), QStringLiteral("dakini"));
    const QList<DictionaryEntry> before = model->dictionaryEntries();
    const QString path = writeFile(QStringLiteral("same.json"), R"([{"from": "DACHINI", "to": "y"}])");
    int changes = 0;
    // Counts change signals, to show that a merge adding nothing does not report a change.
    QObject::connect(model.get(), &AppModel::dictionaryEntriesChanged, [&] { ++changes; });

    importAnswering(path, QStringLiteral("Merge"));
    EXPECT_EQ(model->dictionaryEntries(), before);
    EXPECT_EQ(changes, 0);
    // Merging only known sources is reported as information, not as an error.
    EXPECT_EQ(sheet->messageLabel()->text(), "No new entries — 1 already in the dictionary.");
    EXPECT_FALSE(sheet->draft().isError());
}

TEST_F(DictionarySheetTest, UnusableImportFilesAreReportedAndChangeNothing)
{
    addPair(QStringLiteral("dachini"), QStringLiteral("dakini"));
    const QList<DictionaryEntry> before = model->dictionaryEntries();
    const QString invalid = QStringLiteral("Could not open the file: The file is not a valid Orvane "
                                           "dictionary (expected a JSON document or an array of "
                                           "entries).");
    const struct {
        QString name;
        QByteArray contents;
        QString message;
    } cases[] = {
        {"one-bad-entry.json", R"([{"from": "a", "to": "b"}, {"from": "c"}])", invalid},
        {"not-json.json", "dachini = dakini", invalid},
        {"no-version.json", R"({"entries": []})", invalid},
        {"blank.json", R"({"version": 1, "entries": [{"from": "  ", "to": "x"}]})",
         "The file contains no usable entries."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const Question question = importAnswering(writeFile(c.name, c.contents), "Merge");
        // An unusable file is refused before any merge or replace question is asked.
        EXPECT_FALSE(question.asked);
        EXPECT_EQ(sheet->messageLabel()->text(), c.message);
        EXPECT_TRUE(sheet->draft().isError());
        EXPECT_EQ(model->dictionaryEntries(), before);
    }

    // A path that does not exist fails at opening, with a message from the file layer.
    const Question missing = importAnswering(harness.home.path() + "/gone.json", "Merge");
    EXPECT_FALSE(missing.asked);
    EXPECT_TRUE(sheet->messageLabel()->text().startsWith("Could not open the file: "));
    EXPECT_TRUE(sheet->draft().isError());

    // A cancelled panel does nothing at all.
    sheet->draft().setNewFrom(QStringLiteral("dachini"));
    // Sets a current message so the check below can see that a cancelled import leaves it
    // untouched.
    sheet->draft().add();
    const std::optional<QString> message = sheet->draft().message();
    // An empty answer makes the import chooser act as cancelled.
    importAnswer.reset();
    sheet->importDictionary();
    EXPECT_EQ(sheet->draft().message(), message);
}

TEST_F(DictionarySheetTest, ExportWritesTheDictionaryDocument)
{
    addPair(QStringLiteral("dachini"), QStringLiteral("dakini"));
    addPair(QStringLiteral("foo"), QStringLiteral("bar"));
    // Disables the second entry so the export must carry isEnabled as well.
    QTest::mouseClick(sheet->rows()[1]->enabledBox(), Qt::LeftButton);

    exportAnswer = harness.home.path() + QStringLiteral("/orvane-dictionary.json");
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->messageLabel()->text(), "Saved orvane-dictionary.json");
    EXPECT_FALSE(sheet->draft().isError());
    QFile file(*exportAnswer);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The file holds exactly DictionaryStore's encoding of the list, and decoding it gives the
    // same entries back.
    EXPECT_EQ(bytes, DictionaryStore::encoded(model->dictionaryEntries()));
    EXPECT_EQ(DictionaryStore::decoded(bytes), model->dictionaryEntries());

    // The folder does not exist and is not created, so the save fails and leaves no file.
    exportAnswer = harness.home.path() + QStringLiteral("/missing/folder/out.json");
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet->messageLabel()->text().startsWith("Could not save: "));
    EXPECT_TRUE(sheet->draft().isError());
    EXPECT_FALSE(QFile::exists(*exportAnswer));
}

TEST_F(DictionarySheetTest, DoneClosesTheSheet)
{
    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
    // Done accepts the dialog rather than rejecting it.
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

} // namespace
