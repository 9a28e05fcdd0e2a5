/*
 * Paints a widget as an antialiased rounded rectangle. Its fill and its optional one-pixel outline
 * are each a tint and an opacity, turned into a colour from the widget's palette when it paints.
 */
#include "app/ui/models/RoundedPanel.h"

#include "app/ui/widgets/SystemColor.h"

#include <QPainter>
#include <QPainterPath>

RoundedPanel::RoundedPanel(double radius, QWidget* parent)
    : QWidget(parent)
    , radius_(radius)
{
}

void RoundedPanel::setFill(Paint fill)
{
    // An equal paint skips the repaint.
    if (fill == fill_) return;
    fill_ = fill;
    update();
}

void RoundedPanel::setOutline(std::optional<Paint> outline)
{
    if (outline == outline_) return;
    outline_ = outline;
    update();
}

QColor RoundedPanel::color(Paint paint) const
{
    // Resolved at each paint, so a palette change shows at the next repaint.
    return paint.tint == Tint::accent ? SystemColor::accent(palette(), paint.opacity)
                                      : SystemColor::primary(palette(), paint.opacity);
}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the one-pixel outline falls on whole pixels instead of being cut
    // off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, radius_, radius_);
    painter.fillPath(path, color(fill_));
    if (outline_) {
        painter.setPen(QPen(color(*outline_), 1));
        painter.drawPath(path);
    }
}
