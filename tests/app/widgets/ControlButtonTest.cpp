/*
 * Checks ControlButton as a widget: clicks reach clicked only while it is enabled, and it paints a
 * rounded, tinted gradient with white title and symbol. It also keeps a minimum size and scales
 * its title with the ScaledFont scale of its container. Painting is checked by grabbing the widget
 * into an image and sampling pixels.
 */
#include "app/ui/widgets/ControlButton.h"
#include "app/ui/widgets/ScaledFont.h"
#include "app/ui/widgets/SystemColor.h"

#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Grabs the whole widget on each call, so every sample sees the current paint state.
QColor pixelAt(QWidget& widget, QPoint point)
{
    return widget.grab().toImage().pixelColor(point);
}

} // namespace

TEST(ControlButton, ClicksCallTheActionOnlyWhileEnabled)
{
    ControlButton button(QStringLiteral("Stop"), QStringLiteral("stop.fill"), SystemColor::red());
    button.show();
    // Waits until the window is exposed so the simulated mouse events reach a shown button.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    int calls = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++calls; });

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    button.setShortcut(QKeySequence(QStringLiteral("Ctrl+.")));
    // Space activates the button through its keyboard handling, counting as a second click,
    // whatever shortcut is set.
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(calls, 2);

    // Disabled, the button must ignore the click, so the count stays at 2.
    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(calls, 2);
}

TEST(ControlButton, DrawsTheTintGradientAndKeepsItsMinimumSize)
{
    ControlButton button(QStringLiteral("Pause"), QStringLiteral("pause.fill"), SystemColor::orange());
    // Minimum size 120 by 52, whatever the title.
    EXPECT_GE(button.sizeHint().width(), 120);
    EXPECT_GE(button.sizeHint().height(), 52);
    button.resize(button.sizeHint());

    // Top-left is the full tint, bottom-right fades towards 75 % (over a transparent window).
    const QColor start = pixelAt(button, QPoint(20, 8));
    const QColor end = pixelAt(button, QPoint(button.width() - 20, button.height() - 8));
    // Near the top-left the orange tint shows at full strength: red about 255, green about 149,
    // little blue, each within 12.
    EXPECT_NEAR(start.red(), 255, 12);
    EXPECT_NEAR(start.green(), 149, 12);
    EXPECT_LT(start.blue(), 40);
    // Toward the bottom-right the alpha falls, but stays above 150.
    EXPECT_LT(end.alpha(), start.alpha());
    EXPECT_GT(end.alpha(), 150);
    // The corners are rounded off (only a trace of the shadow may reach them).
    EXPECT_LT(pixelAt(button, QPoint(0, 0)).alpha(), 30);
}

TEST(ControlButton, SwitchingTitleAndSymbolRedrawsAndResizes)
{
    ControlButton button(QStringLiteral("Pause"), QStringLiteral("pause.fill"), SystemColor::orange());
    button.resize(button.sizeHint());
    const QImage pause = button.grab().toImage();
    button.setTitle(QStringLiteral("Resume"));
    button.setSymbol(QStringLiteral("play.fill"));
    EXPECT_EQ(button.title(), QStringLiteral("Resume"));
    EXPECT_EQ(button.symbol(), QStringLiteral("play.fill"));
    button.resize(button.sizeHint());
    // New title and symbol must change the drawn image, not just the stored values.
    EXPECT_NE(button.grab().toImage(), pause);

    // White content is drawn: the title and symbol stand out from the tint.
    const QImage image = button.grab().toImage();
    // Counts near-white pixels (all channels above 240); more than 40 shows title and symbol are
    // drawn over the tint.
    int whitish = 0;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 240 && c.green() > 240 && c.blue() > 240) ++whitish;
        }
    EXPECT_GT(whitish, 40);
}

TEST(ControlButton, TitleFollowsTheTextScaleOfItsContainer)
{
    QWidget panel;
    auto* layout = new QHBoxLayout(&panel);
    auto* button = new ControlButton(QStringLiteral("Resume"), QStringLiteral("play.fill"),
                                     SystemColor::orange());
    layout->addWidget(button);
    const double normal = button->font().pointSizeF();
    const int normalWidth = button->sizeHint().width();

    // Setting the scale on the panel reaches the button inside it; a larger title widens the size
    // hint.
    ScaledFont::setScale(&panel, 1.6);
    EXPECT_NEAR(button->font().pointSizeF(), normal * 1.6, 0.01);
    EXPECT_GT(button->sizeHint().width(), normalWidth);

    ScaledFont::setScale(&panel, 0.8);
    EXPECT_NEAR(button->font().pointSizeF(), normal * 0.8, 0.01);
    // At 0.8 the title shrinks, but the height stays at the 52 minimum.
    EXPECT_EQ(button->sizeHint().height(), 52);
}
