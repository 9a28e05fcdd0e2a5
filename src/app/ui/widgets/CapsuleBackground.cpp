/*
 * Paints a capsule-shaped fill behind its children, using the palette's control background until
 * setFill gives a valid colour.
 */
#include "app/ui/widgets/CapsuleBackground.h"

#include "app/ui/widgets/SystemColor.h"

#include <QPainter>

CapsuleBackground::CapsuleBackground(QWidget* parent)
    : QWidget(parent)
{
}

void CapsuleBackground::setFill(const QColor& fill)
{
    fill_ = fill;
    update();
}

void CapsuleBackground::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // An invalid, default-constructed fill means the palette colour is used.
    painter.setBrush(fill_.isValid() ? fill_ : SystemColor::controlBackground(palette()));
    const QRectF frame = rect();
    // A radius of half the height makes the ends fully round; for example, height 24 gives radius
    // 12.
    const double radius = frame.height() / 2;
    painter.drawRoundedRect(frame, radius, radius);
}
