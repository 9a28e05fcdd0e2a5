#include "app/ui/controls/ElidedLabel.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent)
    , mode_(mode)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text)
{
    if (text == full_) return;
    full_ = text;
    setToolTip(text);
    updateGeometry();
    elide();
}

QSize ElidedLabel::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(full_) + 2, fontMetrics().height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("M\u2026M")),
                 fontMetrics().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        elide();
    }
}

void ElidedLabel::setMinimumScale(double scale)
{
    minimumScale_ = scale;
    elide();
}

void ElidedLabel::elide()
{
    drawn_ = font();
    const int room = contentsRect().width();
    const int needed = fontMetrics().horizontalAdvance(full_);
    if (needed > room && minimumScale_ < 1.0 && needed > 0)
        drawn_.setPointSizeF(font().pointSizeF() * std::max(minimumScale_, double(room) / needed));
    QLabel::setText(QFontMetrics(drawn_).elidedText(full_, mode_, room));
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    if (drawn_ == font()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(drawn_);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), int(alignment()), QLabel::text());
}
