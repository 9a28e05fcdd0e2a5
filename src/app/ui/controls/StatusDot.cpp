/*
 * A fixed 17-pixel square (a 7-pixel dot plus 5 of glow room on each side) with a filled circle at
 * its centre, and, when glowing, a radial fade from 70% to 0% opacity beneath it. Both setters
 * repaint only on a real change.
 */
#include "app/ui/controls/StatusDot.h"

#include "app/ui/widgets/SystemColor.h"

#include <QPainter>
#include <QRadialGradient>

namespace {

// Dot diameter in pixels.
constexpr double dotSize = 7;
// Room around the dot for the glow.
constexpr int glowRoom = 5;

} // namespace

StatusDot::StatusDot(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(sizeHint());
}

QSize StatusDot::sizeHint() const
{
    const int side = int(dotSize) + 2 * glowRoom;
    return QSize(side, side);
}

void StatusDot::setColor(const QColor& color)
{
    if (color == color_) return;
    color_ = color;
    update();
}

void StatusDot::setGlows(bool glows)
{
    if (glows == glows_) return;
    glows_ = glows;
    update();
}

void StatusDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    if (glows_) {
        // Radius 3.5 + 5 = 8.5, half the 17-pixel side, so the glow reaches the widget's edges.
        QRadialGradient glow(centre, dotSize / 2 + glowRoom);
        glow.setColorAt(0.0, SystemColor::withOpacity(color_, 0.7));
        glow.setColorAt(1.0, SystemColor::withOpacity(color_, 0.0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(centre, dotSize / 2 + glowRoom, dotSize / 2 + glowRoom);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(centre, dotSize / 2, dotSize / 2);
}
