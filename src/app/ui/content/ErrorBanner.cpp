/*
 * Builds a horizontal error banner with a red octagon symbol, a wrapping message label and a flat
 * close button. The close button's click is re-emitted as closeClicked, so whoever owns the banner
 * decides what dismissing means. setMessage only swaps the text, and paintEvent draws the faint
 * red wash and the divider underneath.
 */
#include "app/ui/content/ErrorBanner.h"

#include "app/ui/controls/SymbolLabel.h"
#include "app/ui/widgets/ScaledFont.h"
#include "app/ui/widgets/SymbolIcon.h"
#include "app/ui/widgets/SystemColor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

ErrorBanner::ErrorBanner(QWidget* parent)
    : QWidget(parent)
    , message_(new QLabel(this))
    , close_(new QToolButton(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    row->addWidget(new SymbolLabel(QStringLiteral("xmark.octagon.fill"), 16, SystemColor::red(),
                                   this));
    message_->setObjectName(QStringLiteral("errorMessage"));
    message_->setWordWrap(true);
    // Mouse selection lets the user copy the error text; the label still takes no keyboard focus.
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ScaledFont::apply(message_, 14);
    // Stretch factor 1 gives the message all spare width, which keeps the close button at the
    // right edge.
    row->addWidget(message_, 1);
    close_->setObjectName(QStringLiteral("closeError"));
    close_->setAutoRaise(true);
    close_->setIcon(SymbolIcon::tinted(QStringLiteral("xmark"), SystemColor::secondary(palette())));
    close_->setToolTip(QStringLiteral("Dismiss"));
    row->addWidget(close_);
    connect(close_, &QToolButton::clicked, this, &ErrorBanner::closeClicked);
}

void ErrorBanner::setMessage(const QString& message)
{
    message_->setText(message);
}

void ErrorBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), SystemColor::withOpacity(SystemColor::red(), 0.07));
    // A one-pixel line on the bottom row separates the banner from what lies below it.
    painter.fillRect(QRect(0, height() - 1, width(), 1), SystemColor::primary(palette(), 0.08));
}
