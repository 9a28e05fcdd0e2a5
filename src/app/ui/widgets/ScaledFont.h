#pragma once

#include <QFont>

class QWidget;

// Fonts in interface points that follow the user's text scale. Thirteen interface points are
// the desktop's normal text size, so the layout keeps its proportions under any desktop font.
//
// A container publishes the scale (setScale) and every widget inside it that was given a
// scaled font (apply) follows it, also when it is added or moved there later.
class ScaledFont {
public:
    enum class Design { standard, monospaced };

    static QFont font(double size, QFont::Weight weight = QFont::Normal,
                      Design design = Design::standard, double scale = 1.0);
    // The font of `size` points times the scale published by the nearest container.
    static void apply(QWidget* widget, double size, QFont::Weight weight = QFont::Normal,
                      Design design = Design::standard);
    static void setScale(QWidget* root, double scale);
    // The scale published by the widget or its nearest ancestor; 1.0 when none does.
    static double scale(const QWidget* widget);
    // The font point size of `size` interface points.
    static double pointSize(double size);
};
