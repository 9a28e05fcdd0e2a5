/*
 * A rounded message drawn over the bottom centre of its parent that rises from below the parent's
 * edge while fading in, and sinks back while fading out. setMessage either starts a transition
 * through animateTo or only re-centres; two 180 ms animations, one on the opacity effect and one
 * on the position, run together. shown_ holds the target state, so it can be false while the
 * widget is still visible and fading.
 */
#include "app/ui/content/StatusToast.h"

#include "app/ui/widgets/ScaledFont.h"
#include "app/ui/widgets/SystemColor.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

// Pixels between the toast's bottom edge and the parent's bottom edge.
constexpr int liftAboveBottom = 58;
constexpr int animationMs = 180;

} // namespace

StatusToast::StatusToast(QWidget* parent)
    : QWidget(parent)
    , label_(new QLabel(this))
    , opacity_(new QGraphicsOpacityEffect(this))
    , fade_(opacity_, "opacity")
    , rise_(this, "pos")
{
    setObjectName(QStringLiteral("statusToast"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 9, 16, 9);
    ScaledFont::apply(label_, 14);
    row->addWidget(label_);
    setGraphicsEffect(opacity_);
    // Starts fully transparent, so the first show fades in from nothing.
    opacity_->setOpacity(0);
    for (QPropertyAnimation* animation : {&fade_, &rise_}) {
        animation->setDuration(animationMs);
        animation->setEasingCurve(QEasingCurve::OutCubic);
    }
    // Hides only when a fade-out ends; if a new message arrived during it, shown_ is true again
    // and the toast stays.
    connect(&fade_, &QPropertyAnimation::finished, this, [this] {
        if (!shown_) hide();
    });
    hide();
}

QString StatusToast::message() const
{
    // While fading out the label still holds the old text, so an empty string is reported once
    // leaving has begun.
    return shown_ ? label_->text() : QString();
}

void StatusToast::setMessage(const std::optional<QString>& message)
{
    if (message) {
        label_->setText(*message);
        adjustSize();
    }
    // A transition runs only when the toast goes from no message to a message or back; a new text
    // while already shown just moves it, because adjustSize may have changed its width.
    if (message.has_value() != shown_) animateTo(message.has_value());
    else if (shown_) move(restingPlace());
}

QPoint StatusToast::restingPlace() const
{
    const QWidget* host = parentWidget();
    // Parent 400×300 and toast 120×34 give x = (400−120)/2 = 140 and y = 300−58−34 = 208.
    return QPoint((host->width() - width()) / 2, host->height() - liftAboveBottom - height());
}

void StatusToast::reposition()
{
    // Skipped during the rise or sink, which a move would cut short.
    if (shown_ && rise_.state() != QAbstractAnimation::Running) move(restingPlace());
}

void StatusToast::animateTo(bool shown)
{
    shown_ = shown;
    const QPoint rest = restingPlace();
    // The same x, with the top at the parent's bottom edge, out of sight.
    const QPoint below(rest.x(), parentWidget()->height());
    fade_.stop();
    rise_.stop();
    // Both start from the current opacity and position, so a reversal midway continues from where
    // it is instead of jumping.
    fade_.setStartValue(opacity_->opacity());
    fade_.setEndValue(shown ? 1.0 : 0.0);
    rise_.setStartValue(shown ? below : pos());
    rise_.setEndValue(shown ? rest : below);
    if (shown) {
        // Moved below before show so it never appears at its old place for a frame.
        move(below);
        show();
        raise();
    }
    fade_.start();
    rise_.start();
}

void StatusToast::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = capsule.height() / 2;
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.94f);
    painter.setBrush(material);
    painter.setPen(QPen(SystemColor::primary(palette(), 0.08), 1));
    painter.drawRoundedRect(capsule, radius, radius);
}
