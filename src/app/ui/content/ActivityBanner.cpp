/*
 * Shows what a model is doing as a rounded, accent-tinted card holding one row: a spinner while
 * the activity has no fraction, otherwise a percentage bar, then a message line with an optional
 * detail line under it, then a Cancel button that stays hidden until setCancellable turns it on.
 * The constructor reserves the card's inset plus padding as the row's margins, and paintEvent
 * draws the card in the same inset, so both read the same constants. setActivity only switches
 * which indicator shows and refills the texts; Cancel clicks go out as cancelClicked.
 */
#include "app/ui/content/ActivityBanner.h"

#include "app/session/ModelState.h"
#include "app/ui/controls/ElidedLabel.h"
#include "app/ui/controls/Foreground.h"
#include "app/ui/controls/PercentProgress.h"
#include "app/ui/controls/Spinner.h"
#include "app/ui/widgets/ScaledFont.h"
#include "app/ui/widgets/SystemColor.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The card is set in from the window's edges; the row is padded inside it.
constexpr int insetX = 18;
// Only the top is inset: the card's bottom runs to the widget's edge (see paintEvent), so the
// bottom margin is padY alone.
constexpr int insetTop = 8;
constexpr int padX = 12;
constexpr int padY = 9;

} // namespace

ActivityBanner::ActivityBanner(QWidget* parent)
    : QWidget(parent)
    , spinner_(new Spinner(this))
    , progress_(new PercentProgress(140, 36, 11, this))
    , message_(new ElidedLabel(Qt::ElideRight, this))
    , detail_(new ElidedLabel(Qt::ElideRight, this))
    , cancel_(new QPushButton(QStringLiteral("Cancel"), this))
{
    auto* row = new QHBoxLayout(this);
    // With the constants above the margins are 30, 17, 30 and 9, which puts the row padX and padY
    // inside the painted card.
    row->setContentsMargins(insetX + padX, insetTop + padY, insetX + padX, padY);
    row->setSpacing(10);
    row->addWidget(spinner_);
    row->addWidget(progress_);
    message_->setObjectName(QStringLiteral("activityMessage"));
    ScaledFont::apply(message_, 12, QFont::Medium);
    // The bytes, rate and time left under the message: beside it they were cut first.
    detail_->setObjectName(QStringLiteral("activityDetail"));
    ScaledFont::apply(detail_, 11);
    Foreground::set(detail_, SystemColor::secondary(palette()));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    lines->addWidget(message_);
    lines->addWidget(detail_);
    // Stretch 1 gives the two labels all spare width, so they elide only after the other widgets
    // have their room.
    row->addLayout(lines, 1);
    row->addWidget(cancel_);
    cancel_->hide();
    connect(cancel_, &QPushButton::clicked, this, &ActivityBanner::cancelClicked);
}

void ActivityBanner::setCancellable(bool cancellable)
{
    cancel_->setVisible(cancellable);
}

void ActivityBanner::setActivity(const ModelActivity& activity)
{
    // Exactly one of spinner and bar is visible: the spinner when progress is empty, the bar when
    // it holds a fraction.
    spinner_->setVisible(!activity.progress);
    progress_->setVisible(activity.progress.has_value());
    if (activity.progress) progress_->setFraction(*activity.progress);
    message_->setText(activity.message);
    detail_->setText(activity.detail);
    // An empty detail hides its line, so the message alone stays on the card.
    detail_->setVisible(!activity.detail.isEmpty());
}

void ActivityBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel offsets put the 1-pixel pen on pixel centres so the border stays sharp when
    // antialiased; the left edge, for example, lies at 18.5.
    const QRectF card = QRectF(rect()).adjusted(insetX + 0.5, insetTop + 0.5, -insetX - 0.5, -0.5);
    painter.setPen(QPen(SystemColor::accent(palette(), 0.16), 1));
    painter.setBrush(SystemColor::accent(palette(), 0.08));
    painter.drawRoundedRect(card, 10, 10);
}
