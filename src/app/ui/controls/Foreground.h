#pragma once

#include <QColor>

class QWidget;

// Text in a given colour (secondary, tertiary, a state colour), through the widget's palette so
// labels, buttons and text views alike follow it.
namespace Foreground {

void set(QWidget* widget, const QColor& color);

} // namespace Foreground
