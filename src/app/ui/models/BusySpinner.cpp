/*
 * Draws a 14-pixel indeterminate spinner: a faint full ring with a 100-degree arc that a timer
 * turns by 30 degrees every 60 ms, and only while the widget is shown, since the timer starts on
 * show and stops on hide.
 */
#include "app/ui/models/BusySpinner.h"

#include "app/ui/widgets/SystemColor.h"

#include <QPainter>

BusySpinner::BusySpinner(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(sizeHint());
    timer_.setInterval(60);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Twelve steps make a turn, so one revolution takes 720 ms, and the modulo keeps the angle
        // between 0 and 330.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void BusySpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(QPen(SystemColor::primary(palette(), 0.12), 2));
    painter.drawEllipse(box);
    painter.setPen(QPen(SystemColor::secondary(palette()), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counter-clockwise; turn clockwise.
    painter.drawArc(box, -angle_ * 16, 100 * 16);
}

void BusySpinner::showEvent(QShowEvent*)
{
    timer_.start();
}

void BusySpinner::hideEvent(QHideEvent*)
{
    timer_.stop();
}
