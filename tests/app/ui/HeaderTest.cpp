/*
 * Checks the header bar in a started WindowHarness: its language and engine titles, the language
 * popover it opens, and the status dot beside the engine title. The first test drives the popover
 * with mouse clicks and waits for it to show and hide rather than expecting either at once. The
 * second test checks the state-to-colour mapping on its own, then checks the live dot as the model
 * moves from not installed to listening.
 */
#include "WindowHarness.h"

#include "app/ui/content/ContentUIState.h"
#include "app/ui/content/HeaderBar.h"
#include "app/ui/content/LanguagePopover.h"
#include "app/ui/controls/CapsuleButton.h"
#include "app/ui/controls/StatusDot.h"
#include "app/ui/widgets/SystemColor.h"
#include "core/session/SourceLanguageMenu.h"

#include <QAbstractButton>
#include <QLabel>
#include <gtest/gtest.h>

TEST(Header, LanguagePopoverMarksTheCurrentLanguageAndChoosingOneClosesIt)
{
    WindowHarness h;
    h.start();
    HeaderBar* header = h.content().header();
    EXPECT_EQ(header->languageTitle()->text(), h.model->language().menuTitle());
    EXPECT_EQ(header->engineTitle()->text(), QStringLiteral("Whisper Turbo"));

    QTest::mouseClick(header->languageButton(), Qt::LeftButton);
    LanguagePopover* popover = h.content().languagePopover();
    ASSERT_TRUE(waitUntil([&] { return popover->isVisible(); }));
    EXPECT_TRUE(h.content().ui().showLanguages());
    const QList<QAbstractButton*> rows = popover->rows();
    // The expected row count comes from SourceLanguageMenu::pickerLanguages(), not from a fixed
    // number.
    ASSERT_EQ(rows.size(), SourceLanguageMenu::pickerLanguages().size());
    int checked = 0;
    for (QAbstractButton* row : rows) {
        // A row is matched to a language by its objectName holding the language's rawValue.
        const bool current = row->objectName() == h.model->language().rawValue();
        EXPECT_EQ(row->findChild<QWidget*>(QStringLiteral("checkmark"))->isVisible(), current);
        // Counting the rows whose checkmark should show, then expecting exactly one, catches a
        // popover that marks no language or several.
        checked += current;
        // Only Whisper exists on this machine.
        EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("engineTag"))->text(),
                  QStringLiteral("Whisper"));
    }
    EXPECT_EQ(checked, 1);

    // The French row is found by its objectName, the same rawValue convention used for the
    // checkmarks above.
    QAbstractButton* french = nullptr;
    for (QAbstractButton* row : rows)
        if (row->objectName() == QStringLiteral("french")) french = row;
    ASSERT_NE(french, nullptr);
    QTest::mouseClick(french, Qt::LeftButton);
    EXPECT_EQ(h.model->language(), LanguageChoice::french);
    // The model's language has already changed on the click, but the popover's hiding is awaited.
    ASSERT_TRUE(waitUntil([&] { return !popover->isVisible(); }));
    EXPECT_FALSE(h.content().ui().showLanguages());
    EXPECT_EQ(header->languageTitle()->text(), QStringLiteral("French"));
}

TEST(Header, EngineDotFollowsTheSpeechModelsState)
{
    const QPalette palette;
    struct Case {
        ModelState state;
        QColor color;
    };
    // Not installed and installed both draw at half opacity (secondary and green). Installing and
    // loading share orange, ready is full green and failed is red.
    for (const Case& c :
         {Case{ModelState{}, SystemColor::withOpacity(SystemColor::secondary(palette), 0.5)},
          Case{ModelState::installingAt(0.3), SystemColor::orange()},
          Case{ModelState{ModelState::installed}, SystemColor::withOpacity(SystemColor::green(), 0.5)},
          Case{ModelState{ModelState::loading}, SystemColor::orange()},
          Case{ModelState{ModelState::ready}, SystemColor::green()},
          Case{ModelState::failedWith(QStringLiteral("x")), SystemColor::red()}}) {
        // Streaming c.state.kind names the failing case in gtest's output.
        EXPECT_EQ(HeaderBar::engineStateColor(c.state, palette), c.color) << c.state.kind;
    }

    WindowHarness h;
    // With the engine marked not installed before start(), the dot starts in the default
    // ModelState colour. Once listen() reaches the listening phase it must be full green.
    h.controller.installed[EngineID::whisperTurbo] = false;
    h.start();
    StatusDot* dot = h.content().header()->engineDot();
    // The dot's own palette is passed, so the secondary colour matches what the dot was given.
    EXPECT_EQ(dot->color(), HeaderBar::engineStateColor(ModelState{}, dot->palette()));
    h.model->listen();
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::listening; }));
    EXPECT_EQ(dot->color(), SystemColor::green());
}
