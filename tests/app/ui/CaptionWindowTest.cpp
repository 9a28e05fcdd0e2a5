#include "StoredTranscript.h"
#include "WindowHarness.h"

#include "app/ui/captions/CaptionWindow.h"

#include <QAction>
#include <QLabel>
#include <QToolButton>
#include <gtest/gtest.h>

// View > Captions opens a frameless window that asks to stay on top and shows the newest two
// segments with their translation; Escape and its close button hide it again, and the menu
// follows.
TEST(CaptionWindow, ShowsTheNewestSegmentsAndHidesWithEscapeOrItsButton)
{
    WindowHarness h;
    storeTranscript({"first words", "second words", "third words"}, "primeras\nsegundas\nterceras",
                    TranslationTarget::spanish);
    h.controller.settings->setValue("translationTarget", "spanish");
    h.start();
    CaptionWindow* captions = h.window->captionWindow();
    QAction* action = h.window->captionsAction();
    ASSERT_FALSE(captions->isVisible());

    h.press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(captions));
    EXPECT_TRUE(action->isChecked());
    EXPECT_TRUE(captions->windowFlags().testFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(captions->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(captions->textLabel()->text(), QStringLiteral("second words\nthird words"));
    EXPECT_EQ(captions->translationLabel()->text(), QStringLiteral("segundas\nterceras"));
    EXPECT_FALSE(captions->translationLabel()->isHidden());
    EXPECT_FALSE(captions->noteLabel()->isVisible());

    QTest::keyClick(captions, Qt::Key_Escape);
    EXPECT_FALSE(captions->isVisible());
    EXPECT_FALSE(action->isChecked());

    action->trigger();
    ASSERT_TRUE(captions->isVisible());
    // The texts follow the controller: a Clear leaves the hint and no translation.
    h.window->clearAction()->trigger();
    EXPECT_EQ(captions->textLabel()->text(),
              QStringLiteral("Captions appear here as speech is transcribed."));
    EXPECT_TRUE(captions->translationLabel()->isHidden());
    QTest::mouseClick(captions->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(captions->isVisible());
    EXPECT_FALSE(action->isChecked());
}

// Dragged by its body and resized, with a larger text size: the next start puts it back as it
// was left.
TEST(CaptionWindow, PlaceSizeAndTextSizeOutliveTheWindow)
{
    WindowHarness h;
    h.start();
    CaptionWindow* captions = h.window->captionWindow();
    h.window->captionsAction()->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(captions));
    captions->setGeometry(100, 120, 500, 200);
    const QPoint grab(250, 120);
    QTest::mousePress(captions, Qt::LeftButton, {}, grab);
    QTest::mouseMove(captions, grab + QPoint(40, 30));
    QTest::mouseRelease(captions, Qt::LeftButton, {}, grab + QPoint(40, 30));
    EXPECT_EQ(captions->geometry(), QRect(140, 150, 500, 200));

    const int normal = captions->textLabel()->font().pointSize();
    EXPECT_EQ(normal, CaptionWindow::defaultTextSize);
    QTest::mouseClick(captions->largerButton(), Qt::LeftButton);
    EXPECT_EQ(captions->textLabel()->font().pointSize(),
              CaptionWindow::defaultTextSize + CaptionWindow::textSizeStep);
    for (int i = 0; i < 20; ++i) captions->setTextSize(captions->textSize() - 1);
    EXPECT_EQ(captions->textSize(), CaptionWindow::minimumTextSize);
    EXPECT_FALSE(captions->smallerButton()->isEnabled());
    captions->setTextSize(40);

    h.window.reset();
    h.model.reset();
    h.start();
    captions = h.window->captionWindow();
    EXPECT_EQ(captions->textLabel()->font().pointSize(), 40);
    h.window->captionsAction()->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(captions));
    EXPECT_EQ(captions->geometry(), QRect(140, 150, 500, 200));
}

// Where the compositor may ignore the stay-on-top request, the window says so the first time it
// opens, and only then.
TEST(CaptionWindow, SaysOnceWhereStayingOnTopIsNotPromised)
{
    for (const char* platform : {"wayland", "xcb"}) {
        SCOPED_TRACE(platform);
        WindowHarness h;
        h.start();
        CaptionWindow captions(*h.model, *h.controller.settings, QString::fromLatin1(platform));
        const bool wayland = QString::fromLatin1(platform) == "wayland";
        captions.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&captions));
        EXPECT_EQ(captions.noteLabel()->isVisible(), wayland);
        if (wayland) {
            EXPECT_TRUE(captions.noteLabel()->text().contains("Wayland"));
        }
        captions.hide();
        captions.show();
        EXPECT_FALSE(captions.noteLabel()->isVisible());
    }
}
