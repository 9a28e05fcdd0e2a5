#include "StoredTranscript.h"
#include "WindowHarness.h"

#include "app/ui/panes/FindBar.h"
#include "app/ui/panes/FollowingTextView.h"
#include "app/ui/panes/TranscriptPane.h"

#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

// The start of the selected text in the transcript view.
int selectionAt(WindowHarness& h)
{
    return h.content().transcriptPane()->textView()->textCursor().selectionStart();
}

} // namespace

// Ctrl+F opens the bar; typing highlights every match regardless of case, Return walks them
// (wrapping), Shift+Return walks back, and Escape closes the bar and drops the highlights.
TEST(FindBar, HighlightsMatchesStepsWithReturnAndClosesWithEscape)
{
    WindowHarness h;
    storeTranscript({"the cat sat", "a dog ran", "the Cat slept"});
    h.start();
    FindBar* bar = h.content().transcriptPane()->findBar();
    FollowingTextView* view = h.content().transcriptPane()->textView();
    ASSERT_FALSE(bar->isVisible());

    h.press(QKeySequence(Qt::CTRL | Qt::Key_F));
    ASSERT_TRUE(bar->isVisible());
    ASSERT_TRUE(bar->field()->hasFocus());
    QTest::keyClicks(bar->field(), "cat");
    EXPECT_EQ(bar->matchCount(), 2);
    EXPECT_EQ(view->extraSelections().size(), 2);
    EXPECT_EQ(bar->countLabel()->text(), QStringLiteral("2 matches"));

    const int first = QStringLiteral("the ").size();
    const int second = QStringLiteral("the cat sat\na dog ran\nthe ").size();
    const std::vector<std::pair<bool, int>> steps{
        {false, first}, {false, second}, {false, first}, {true, second}};
    for (const auto& [backward, expected] : steps) {
        QTest::keyClick(bar->field(), Qt::Key_Return, backward ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_EQ(selectionAt(h), expected);
        EXPECT_EQ(view->textCursor().selectedText().toLower(), QStringLiteral("cat"));
    }
    EXPECT_EQ(bar->countLabel()->text(), QStringLiteral("2 of 2"));

    // Text that arrives while the bar is open is searched too; the selected match stays.
    view->setText(view->text() + QStringLiteral("\none more cat"));
    EXPECT_EQ(bar->matchCount(), 3);
    EXPECT_EQ(bar->currentMatch(), 1);
    EXPECT_EQ(view->extraSelections().size(), 3);

    bar->field()->setText(QStringLiteral("zebra"));
    EXPECT_EQ(bar->matchCount(), 0);
    EXPECT_TRUE(view->extraSelections().isEmpty());
    EXPECT_EQ(bar->countLabel()->text(), QStringLiteral("No matches"));

    bar->field()->setText(QStringLiteral("dog"));
    ASSERT_EQ(bar->matchCount(), 1);
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(view->extraSelections().isEmpty());
}
