/*
 * A fixed-size button whose size is its padded row of parts and whose face is a capsule in the
 * control background colour, darker while pressed and lighter under the mouse when enabled. A
 * focus ring is painted inside the border only when focus came by Tab or Backtab.
 */
#include "app/ui/controls/CapsuleButton.h"

#include "app/ui/widgets/SystemColor.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

CapsuleButton::CapsuleButton(int horizontalPadding, int verticalPadding, int spacing,
                             QWidget* parent)
    : QAbstractButton(parent)
    , row_(new QHBoxLayout(this))
{
    // The padding becomes the layout margins, so the capsule is the tallest part plus twice the
    // vertical padding high.
    row_->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding,
                             verticalPadding);
    row_->setSpacing(spacing);
    setCursor(Qt::PointingHandCursor);
    // Clicking does not take focus; only Tab does.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleButton::addPart(QWidget* part)
{
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
    row_->addWidget(part, 0, Qt::AlignVCenter);
}

QSize CapsuleButton::sizeHint() const
{
    // The layout's hint already includes margins and spacing; minimumSizeHint returns the same, so
    // the capsule never shrinks below its parts.
    return row_->sizeHint();
}

void CapsuleButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel border on pixel centres, sharp and inside the widget.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = area.height() / 2;
    QColor fill = SystemColor::controlBackground(palette());
    // darker(110) and lighter(104) are percentages of the base colour.
    if (isDown()) fill = fill.darker(110);
    else if (underMouse() && isEnabled()) fill = fill.lighter(104);
    painter.setPen(QPen(SystemColor::primary(palette(), 0.1), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(area, radius, radius);
    if (hasFocus() && showsFocusRing_) {
        painter.setPen(QPen(SystemColor::accent(palette(), 0.8), 2));
        painter.setBrush(Qt::NoBrush);
        // One pixel inside the border, with the radius one smaller so the two curves stay
        // concentric.
        painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
}

void CapsuleButton::focusInEvent(QFocusEvent* event)
{
    showsFocusRing_ = event->reason() == Qt::TabFocusReason ||
                      event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void CapsuleButton::focusOutEvent(QFocusEvent* event)
{
    showsFocusRing_ = false;
    QAbstractButton::focusOutEvent(event);
}
