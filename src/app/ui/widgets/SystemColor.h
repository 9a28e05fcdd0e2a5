#pragma once

#include <QColor>
#include <QPalette>

// The interface's named colours: fixed hues for states (the same in light and dark themes) and
// palette-derived colours for text and fills, with the opacities the views ask for.
namespace SystemColor {

QColor red();
QColor orange();
QColor yellow();
QColor green();
QColor blue();

// The palette's text colour at the given opacity (fills and outlines use 0.08 and similar).
QColor primary(const QPalette& palette, double opacity = 1.0);
QColor secondary(const QPalette& palette);
QColor tertiary(const QPalette& palette);
// The selection colour of the theme, which is its accent.
QColor accent(const QPalette& palette, double opacity = 1.0);
QColor controlBackground(const QPalette& palette);

QColor withOpacity(QColor color, double opacity);

} // namespace SystemColor
