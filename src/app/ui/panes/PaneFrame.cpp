/*
 * Draws a pane as a rounded card in three steps: it fills the whole shape with the palette's Base
 * colour, refills the part level with the title area in the title tint, then strokes one outline
 * over both. The constructor stacks the title area, the extra rows, a one-pixel divider and the
 * stretching body in one column, which the owner fills through the exposed layouts.
 */
#include "app/ui/panes/PaneFrame.h"

#include "app/ui/widgets/SystemColor.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr double cornerRadius = 12;

} // namespace

PaneFrame::PaneFrame(const QColor& titleFill, const QColor& outline, QWidget* parent)
    : QWidget(parent)
    , titleArea_(new QWidget(this))
    , titleBar_(new QHBoxLayout(titleArea_))
    , aboveDivider_(new QVBoxLayout)
    , body_(new QVBoxLayout)
    , titleFill_(titleFill)
    , outline_(outline)
{
    auto* column = new QVBoxLayout(this);
    // One pixel in, so the content never covers the outline.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    titleBar_->setContentsMargins(12, 7, 12, 7);
    titleBar_->setSpacing(8);
    aboveDivider_->setSpacing(0);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    // The divider is the text colour at a tenth of its opacity, taken from the palette when the
    // frame is built.
    dividerPalette.setColor(QPalette::Window, SystemColor::primary(palette(), 0.1));
    divider->setPalette(dividerPalette);
    column->addWidget(titleArea_);
    column->addLayout(aboveDivider_);
    column->addWidget(divider);
    // Only the body stretches, so any extra height goes to the content.
    column->addLayout(body_, 1);
}

void PaneFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(area, cornerRadius, cornerRadius);
    painter.fillPath(shape, palette().color(QPalette::Base));
    QPainterPath title;
    // The title rectangle reaches the title area's bottom edge; geometry().bottom() is inclusive,
    // hence the +1.
    title.addRect(QRectF(0, 0, width(), titleArea_->geometry().bottom() + 1));
    // Intersecting with the rounded shape gives the title tint the card's rounded top corners.
    painter.fillPath(shape.intersected(title), titleFill_);
    painter.setPen(QPen(outline_, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}
