/*
 * Sets the window-text, text and button-text roles of a copy of the widget's palette to one
 * colour.
 */
#include "app/ui/controls/Foreground.h"

#include <QPalette>
#include <QWidget>

namespace Foreground {

void set(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

} // namespace Foreground
