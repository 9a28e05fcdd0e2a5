/*
 * Tests how SymbolIcon turns symbol names into drawings. Every listed symbol must have a bundled
 * drawing that is neither blank nor fully filled. A theme icon is used only when the theme has the
 * exact specific name. Pixmaps can be painted in a chosen colour and device pixel ratio.
 * RedSquareTheme installs a temporary icon theme and restores the process-wide QIcon theme
 * settings when destroyed, so it must stay alive across the SymbolIcon calls that should see it.
 * coverage measures how much of an image is opaque, which tells a full square apart from a
 * symbol's shape.
 */
#include "app/ui/widgets/SymbolIcon.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A minimal icon theme whose icons are all a solid red square, under the given names.
class RedSquareTheme {
public:
    // The theme files live inside a QTemporaryDir member, so they vanish with the object; the
    // folder is named TestTheme so that it matches the name passed to setThemeName below.
    explicit RedSquareTheme(const QStringList& iconNames)
    {
        const QString themeDir = dir_.path() + QStringLiteral("/TestTheme");
        QDir().mkpath(themeDir + QStringLiteral("/scalable/actions"));
        QFile index(themeDir + QStringLiteral("/index.theme"));
        index.open(QIODevice::WriteOnly);
        // A single scalable directory allowing sizes 8 to 512 lets Qt render the SVG files at
        // whatever pixmap size a test requests, such as 16 or 32.
        index.write("[Icon Theme]\nName=TestTheme\nDirectories=scalable/actions\n\n"
                    "[scalable/actions]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        index.close();
        for (const QString& name : iconNames) {
            QFile icon(themeDir + QStringLiteral("/scalable/actions/") + name + QStringLiteral(".svg"));
            icon.open(QIODevice::WriteOnly);
            icon.write("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\" width=\"16\" "
                       "height=\"16\"><rect width=\"16\" height=\"16\" fill=\"#ff0000\"/></svg>");
        }
        // The current search paths and theme name are saved before being replaced because QIcon
        // theme settings are global and would otherwise carry into later tests.
        previousPaths_ = QIcon::themeSearchPaths();
        previousTheme_ = QIcon::themeName();
        QIcon::setThemeSearchPaths({dir_.path()});
        QIcon::setThemeName(QStringLiteral("TestTheme"));
    }
    ~RedSquareTheme()
    {
        QIcon::setThemeSearchPaths(previousPaths_);
        QIcon::setThemeName(previousTheme_);
    }

private:
    QTemporaryDir dir_;
    QStringList previousPaths_;
    QString previousTheme_;
};

// Returns the fraction of pixels with alpha above 128, from 0 to 1; the 16x16 red square gives 256
// / 256 = 1.0. Callers pass a non-null image.
double coverage(const QImage& image)
{
    int covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 128) ++covered;
    return double(covered) / (image.width() * image.height());
}

} // namespace

TEST(SymbolIcon, EverySymbolHasABundledDrawing)
{
    for (const QString& symbol : SymbolIcon::symbols()) {
        const QIcon bundled(SymbolIcon::bundledPath(symbol));
        // ASSERT stops at the first symbol whose drawing fails to load, before coverage is
        // computed on a null image.
        const QImage image = bundled.pixmap(32, 32).toImage();
        ASSERT_FALSE(image.isNull()) << symbol.toStdString();
        const double covered = coverage(image);
        // Coverage between 5% and 95% rules out both an empty drawing and one that fills its whole
        // box.
        EXPECT_GT(covered, 0.05) << symbol.toStdString();
        EXPECT_LT(covered, 0.95) << symbol.toStdString();
    }
}

TEST(SymbolIcon, TakesTheThemeIconWhenThereIsOneAndTheBundledOneOtherwise)
{
    // The theme also has a generic "media-playback", which themes offer for any missing
    // "media-playback-..." name; it must not stand in for a specific symbol.
    RedSquareTheme theme({QStringLiteral("media-playback-start-symbolic"), QStringLiteral("media-playback")});

    // The theme's icon (a full square) stands for "play.fill".
    const QImage play = SymbolIcon::icon(QStringLiteral("play.fill")).pixmap(16, 16).toImage();
    // Only the theme's square covers every pixel, so near-full coverage plus a red centre shows
    // the theme icon was picked over the bundled one.
    EXPECT_GT(coverage(play), 0.95);
    EXPECT_EQ(play.pixelColor(8, 8), QColor(Qt::red));

    // The theme lacks "media-playback-pause-symbolic", so the bundled drawing of two bars
    // appears: partly covered, gap in the middle.
    const QImage pause = SymbolIcon::icon(QStringLiteral("pause.fill")).pixmap(32, 32).toImage();
    EXPECT_GT(coverage(pause), 0.2);
    // At 32x32 the centre pixel (16, 16) lies in the gap between the two bars, so it must be fully
    // transparent.
    EXPECT_EQ(pause.pixelColor(16, 16).alpha(), 0);

    // Symbols without a standard name always use the bundled drawing.
    EXPECT_TRUE(SymbolIcon::themeName(QStringLiteral("arrow.triangle.merge")).isEmpty());
    EXPECT_FALSE(SymbolIcon::icon(QStringLiteral("arrow.triangle.merge")).isNull());
    // An unknown symbol yields a null icon rather than any fallback drawing.
    EXPECT_TRUE(SymbolIcon::icon(QStringLiteral("no.such.symbol")).isNull());
}

TEST(SymbolIcon, DrawsTheSymbolInTheRequestedColour)
{
    // 20 logical pixels at device pixel ratio 2.0 give a 40x40 image; its centre (20, 20) lies
    // inside the stop square and the corner (0, 0) outside it.
    const QImage image =
        SymbolIcon::pixmap(QStringLiteral("stop.fill"), 20, QColor(0, 122, 255), 2.0).toImage();
    EXPECT_EQ(image.size(), QSize(40, 40));
    const QColor centre = image.pixelColor(20, 20);
    EXPECT_EQ(centre.rgb(), QColor(0, 122, 255).rgb());
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);

    const QIcon tinted = SymbolIcon::tinted(QStringLiteral("stop.fill"), Qt::white);
    const QImage normal = tinted.pixmap(16, 16).toImage();
    // The disabled mode of a tinted icon is expected at less than half opacity at its centre,
    // while the normal mode keeps the exact tint.
    const QImage disabled = tinted.pixmap(QSize(16, 16), QIcon::Disabled).toImage();
    EXPECT_EQ(normal.pixelColor(normal.width() / 2, normal.height() / 2).rgb(), QColor(Qt::white).rgb());
    EXPECT_LT(disabled.pixelColor(disabled.width() / 2, disabled.height() / 2).alpha(), 128);
}
