/*
 * Draws the input level as a capsule bar that glides to each new value. setValue clamps the level
 * and restarts an 80 ms linear QVariantAnimation from the fraction shown now; each valueChanged
 * stores the frame in shown_ and repaints. paintEvent draws from shown_, not value_.
 */
#include "app/ui/widgets/LevelMeter.h"

#include "app/ui/widgets/SystemColor.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int glideMs = 80;
constexpr double minimumFill = 2;

} // namespace

LevelMeter::LevelMeter(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    animation_.setDuration(glideMs);
    animation_.setEasingCurve(QEasingCurve::Linear);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& shown) {
        shown_ = shown.toDouble();
        update();
    });
}

void LevelMeter::setValue(float value)
{
    // A level that is not a number would otherwise reach the geometry below.
    value_ = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
    animation_.stop();
    // Starting from shown_ rather than the old value_ keeps the bar continuous when a new level
    // arrives mid-glide.
    animation_.setStartValue(shown_);
    animation_.setEndValue(double(value_));
    animation_.start();
}

void LevelMeter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track = rect();
    const double radius = track.height() / 2;
    painter.setBrush(SystemColor::primary(palette(), 0.08));
    painter.drawRoundedRect(track, radius, radius);

    QRectF fill = track;
    // Example: a 260-pixel track at shown_ 0.5 fills 130 pixels; at 0 it still fills minimumFill,
    // 2 pixels.
    fill.setWidth(std::max(minimumFill, track.width() * shown_));
    QLinearGradient gradient(fill.topLeft(), fill.topRight());
    gradient.setColorAt(0, SystemColor::green());
    gradient.setColorAt(0.5, SystemColor::yellow());
    gradient.setColorAt(1, SystemColor::orange());
    painter.setBrush(gradient);
    painter.drawRoundedRect(fill, radius, radius);
}
