/*
 * Draws a faint full ring with a 100-degree arc over it, turned 30 degrees every 50 ms by a timer
 * that runs only between show and hide, so it does not repaint while hidden.
 */
#include "app/ui/controls/Spinner.h"

#include "app/ui/widgets/SystemColor.h"

#include <QPainter>

Spinner::Spinner(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(sizeHint());
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(QPen(SystemColor::primary(palette(), 0.12), 2));
    painter.drawEllipse(ring);
    painter.setPen(QPen(SystemColor::secondary(palette()), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt arc angles are sixteenths of a degree, counterclockwise positive; negating the angle
    // turns the arc clockwise.
    painter.drawArc(ring, -angle_ * 16, 100 * 16);
}

void Spinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    timer_.start();
}

void Spinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_.stop();
}
