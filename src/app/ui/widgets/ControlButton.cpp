/*
 * Draws a large tinted button: a rounded rectangle with a gradient, a soft shadow in the tint, and
 * a white symbol and title centred together as one group. sizeHint measures that group plus
 * padding and never goes below 120 by 52. minimumSizeHint returns the same size so layouts cannot
 * squeeze the button. Font changes call updateGeometry because the hint depends on the width of
 * the text.
 */
#include "app/ui/widgets/ControlButton.h"

#include "app/ui/widgets/ScaledFont.h"
#include "app/ui/widgets/SymbolIcon.h"
#include "app/ui/widgets/SystemColor.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int symbolSize = 17;
constexpr int iconGap = 8;
constexpr int horizontalPadding = 18;
constexpr double cornerRadius = 15;
const QSize smallestSize(120, 52);

} // namespace

ControlButton::ControlButton(const QString& title, const QString& symbol, const QColor& tint,
                             QWidget* parent)
    : QAbstractButton(parent)
    , symbol_(symbol)
    , tint_(tint)
    , shadow_(new QGraphicsDropShadowEffect(this))
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    ScaledFont::apply(this, 20, QFont::DemiBold);
    shadow_->setBlurRadius(16);
    shadow_->setOffset(0, 4);
    // The shadow is the tint at a quarter opacity; setTint recomputes it.
    shadow_->setColor(SystemColor::withOpacity(tint_, 0.25));
    setGraphicsEffect(shadow_);
}

void ControlButton::setSymbol(const QString& symbol)
{
    symbol_ = symbol;
    update();
}

void ControlButton::setTint(const QColor& tint)
{
    tint_ = tint;
    shadow_->setColor(SystemColor::withOpacity(tint_, 0.25));
    update();
}

QSize ControlButton::sizeHint() const
{
    const int content = symbolSize + iconGap + fontMetrics().horizontalAdvance(text());
    // Example: a title 60 pixels wide gives 17 + 8 + 60 = 85 of content and 121 with padding; a
    // font height of 20 gives max(52, 36) = 52.
    return QSize(qMax(smallestSize.width(), content + 2 * horizontalPadding),
                 qMax(smallestSize.height(), fontMetrics().height() + 16));
}

QSize ControlButton::minimumSizeHint() const
{
    return sizeHint();
}

void ControlButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) updateGeometry();
    QAbstractButton::changeEvent(event);
}

void ControlButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Disabled buttons draw at 45% opacity and pressed ones at 80%.
    if (!isEnabled()) painter.setOpacity(0.45);
    else if (isDown()) painter.setOpacity(0.8);

    // A half-pixel inset keeps the antialiased edge inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient gradient(frame.topLeft(), frame.bottomRight());
    gradient.setColorAt(0, tint_);
    gradient.setColorAt(1, SystemColor::withOpacity(tint_, 0.75));
    QPainterPath shape;
    shape.addRoundedRect(frame, cornerRadius, cornerRadius);
    painter.fillPath(shape, gradient);
    if (hasFocus()) {
        painter.setPen(QPen(SystemColor::withOpacity(Qt::white, 0.7), 2));
        // The focus ring is inset by 2 pixels with a radius 2 smaller, so it stays concentric with
        // the outline.
        painter.drawRoundedRect(frame.adjusted(2, 2, -2, -2), cornerRadius - 2, cornerRadius - 2);
    }

    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int contentWidth = symbolSize + iconGap + textWidth;
    // The symbol and the text are centred as one group: a width of 200 with 85 of content gives a
    // left edge of 57.
    const int left = (width() - contentWidth) / 2;
    const QPixmap icon = SymbolIcon::pixmap(symbol_, symbolSize, Qt::white, devicePixelRatioF());
    painter.drawPixmap(left, (height() - symbolSize) / 2, icon);
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(QRect(left + symbolSize + iconGap, 0, textWidth + 1, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
}
