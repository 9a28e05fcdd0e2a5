#include "app/ui/widgets/ScaledFont.h"
#include "app/ui/widgets/TextStyle.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <limits>

TEST(ScaledFont, SizesAreInterfacePointsTimesTheScale)
{
    const double body = ScaledFont::font(13).pointSizeF();
    EXPECT_NEAR(body, QApplication::font().pointSizeF(), 0.01);
    EXPECT_NEAR(ScaledFont::font(20, QFont::DemiBold, ScaledFont::Design::standard, 1.5).pointSizeF(),
                body * 20 / 13 * 1.5, 0.01);
    EXPECT_EQ(ScaledFont::font(20, QFont::DemiBold).weight(), QFont::DemiBold);
    EXPECT_TRUE(QFontInfo(ScaledFont::font(13, QFont::Normal, ScaledFont::Design::monospaced)).fixedPitch());
    // Named styles keep their size whatever the interface scale.
    EXPECT_NEAR(TextStyle::font(TextStyle::body).pointSizeF(), body, 0.01);
    EXPECT_EQ(TextStyle::font(TextStyle::headline).weight(), QFont::DemiBold);
}

TEST(ScaledFont, WidgetsFollowTheScaleOfTheirContainerWhereverTheyJoinIt)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* early = new QLabel(QStringLiteral("early"));
    ScaledFont::apply(early, 13);
    layout->addWidget(early);
    const double normal = early->font().pointSizeF();

    ScaledFont::setScale(&window, 1.6);
    EXPECT_NEAR(early->font().pointSizeF(), normal * 1.6, 0.01);

    // A widget given its font before it joins the window takes the window's scale on joining,
    // and so do the scaled widgets inside it.
    auto* group = new QWidget;
    auto* inner = new QLabel(QStringLiteral("inner"), group);
    ScaledFont::apply(inner, 13);
    EXPECT_NEAR(inner->font().pointSizeF(), normal, 0.01);
    layout->addWidget(group);
    EXPECT_NEAR(inner->font().pointSizeF(), normal * 1.6, 0.01);
    EXPECT_DOUBLE_EQ(ScaledFont::scale(inner), 1.6);

    // Unscaled widgets are left alone; a scale that is not a number counts as 1.
    auto* plain = new QLabel(QStringLiteral("plain"));
    layout->addWidget(plain);
    const QFont plainFont = plain->font();
    ScaledFont::setScale(&window, std::numeric_limits<double>::quiet_NaN());
    EXPECT_NEAR(early->font().pointSizeF(), normal, 0.01);
    EXPECT_EQ(plain->font(), plainFont);
}
