/*
 * Builds a plain horizontal QFrame line coloured with the palette's text colour at 12% opacity.
 */
#include "app/ui/widgets/Divider.h"

#include "app/ui/widgets/SystemColor.h"

#include <QFrame>

namespace Divider {

QFrame* make(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    // A plain line frame draws in its WindowText colour, so setting that role sets the line's
    // colour.
    palette.setColor(QPalette::WindowText, SystemColor::primary(palette, 0.12));
    line->setPalette(palette);
    return line;
}

} // namespace Divider
