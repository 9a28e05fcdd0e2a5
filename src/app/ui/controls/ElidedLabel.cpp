/*
 * A label keeping the full text and an optional shorter one; on each text, size, font or scale
 * change, elide() picks which to show, shrinks a drawing font toward the minimum scale, and elides
 * what still does not fit into QLabel's text. paintEvent draws in that shrunk font when it differs
 * from the label's own.
 */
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
    setText(text, {});
}

void ElidedLabel::setText(const QString& text, const QString& shorter)
{
    // Unchanged texts skip the relayout and re-elide.
    if (text == full_ && shorter == shorter_) return;
    full_ = text;
    shorter_ = shorter;
    setToolTip(text);
    updateGeometry();
    elide();
}

QSize ElidedLabel::sizeHint() const
{
    // The full text at the label's own font, plus 2 pixels.
    return QSize(fontMetrics().horizontalAdvance(full_) + 2, fontMetrics().height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Without keepShortestWhole the label may shrink to about "M…M", so any text may be cut.
    if (!shortestWhole_)
        return QSize(fontMetrics().horizontalAdvance(QStringLiteral("M\u2026M")), fontMetrics().height());
    QFont smallest = font();
    if (minimumScale_ < 1.0) smallest.setPointSizeF(font().pointSizeF() * minimumScale_);
    const QString& shortest = shorter_.isEmpty() ? full_ : shorter_;
    // The width is measured at the smallest type, the height at the normal font.
    return QSize(QFontMetrics(smallest).horizontalAdvance(shortest) + 2, fontMetrics().height());
}

void ElidedLabel::keepShortestWhole()
{
    shortestWhole_ = true;
    updateGeometry();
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
    updateGeometry();
    elide();
}

void ElidedLabel::elide()
{
    drawn_ = font();
    const int room = contentsRect().width();
    QFont smallest = font();
    if (minimumScale_ < 1.0) smallest.setPointSizeF(font().pointSizeF() * minimumScale_);
    // The full text if it fits at the smallest type allowed, else the shorter one.
    const bool fullFits = QFontMetrics(smallest).horizontalAdvance(full_) <= room;
    // With room 100 and the full text 120 wide at the smallest type, the shorter text is used when
    // one is set.
    const QString& text = fullFits || shorter_.isEmpty() ? full_ : shorter_;
    const int needed = fontMetrics().horizontalAdvance(text);
    // Needed 200, room 170, minimum 0.85: scale max(0.85, 0.85) = 0.85. Needed 300 gives 0.57,
    // held at 0.85, and the rest is elided below. needed > 0 guards the division.
    if (needed > room && minimumScale_ < 1.0 && needed > 0) {
        drawn_.setPointSizeF(font().pointSizeF() * std::max(minimumScale_, double(room) / needed));
        // Type does not scale in exact proportion: step down while a pixel or two is missing.
        while (QFontMetrics(drawn_).horizontalAdvance(text) > room
               && drawn_.pointSizeF() * 0.98 >= smallest.pointSizeF())
            drawn_.setPointSizeF(drawn_.pointSizeF() * 0.98);
    }
    // Elision is measured in the drawing font, so it matches what paintEvent draws.
    QLabel::setText(QFontMetrics(drawn_).elidedText(text, mode_, room));
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    // In the label's own font QLabel paints as usual; otherwise the already-elided text is drawn
    // in drawn_ with the foreground colour.
    if (drawn_ == font()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(drawn_);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), int(alignment()), QLabel::text());
}
