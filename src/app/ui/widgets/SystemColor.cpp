/*
 * Returns fixed RGB hues for states, and derives text, accent and field colours from a palette,
 * scaling their alpha with withOpacity.
 */
#include "app/ui/widgets/SystemColor.h"

namespace SystemColor {

QColor red() { return QColor(255, 59, 48); }
QColor orange() { return QColor(255, 149, 0); }
QColor yellow() { return QColor(255, 204, 0); }
QColor green() { return QColor(52, 199, 89); }
QColor blue() { return QColor(0, 122, 255); }

QColor withOpacity(QColor color, double opacity)
{
    // Opacity multiplies the existing alpha: a colour at alpha 0.5 with opacity 0.4 ends at 0.2.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QColor primary(const QPalette& palette, double opacity)
{
    return withOpacity(palette.color(QPalette::WindowText), opacity);
}

QColor secondary(const QPalette& palette)
{
    // Secondary and tertiary text are the primary text colour at 55% and 42% opacity.
    return primary(palette, 0.55);
}

QColor tertiary(const QPalette& palette)
{
    return primary(palette, 0.42);
}

QColor accent(const QPalette& palette, double opacity)
{
    return withOpacity(palette.color(QPalette::Highlight), opacity);
}

QColor controlBackground(const QPalette& palette)
{
    // The field colour: white in light themes, so a control stands out from the window.
    return palette.color(QPalette::Base);
}

} // namespace SystemColor
