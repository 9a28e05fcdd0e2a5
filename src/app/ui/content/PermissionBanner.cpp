/*
 * Provides an orange permission banner with a symbol chosen by the caller, a bold title over a
 * secondary-coloured detail, and an Open Settings and Retry column. Both button clicks are
 * re-emitted as signals. setTexts replaces both texts at once, and setOffersSettings shows or
 * hides only the Open Settings button.
 */
#include "app/ui/content/PermissionBanner.h"

#include "app/ui/controls/Foreground.h"
#include "app/ui/controls/SymbolLabel.h"
#include "app/ui/widgets/ScaledFont.h"
#include "app/ui/widgets/SystemColor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

PermissionBanner::PermissionBanner(const QString& symbol, QWidget* parent)
    : QWidget(parent)
    , title_(new QLabel(this))
    , detail_(new QLabel(this))
    , settings_(new QPushButton(QStringLiteral("Open Settings"), this))
    , retry_(new QPushButton(QStringLiteral("Retry"), this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 10, 18, 10);
    row->setSpacing(10);
    // Top alignment keeps the symbol beside the title when the texts wrap onto several lines.
    row->addWidget(new SymbolLabel(symbol, 16, SystemColor::orange(), this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    ScaledFont::apply(title_, 14, QFont::DemiBold);
    title_->setWordWrap(true);
    ScaledFont::apply(detail_, 12);
    detail_->setWordWrap(true);
    Foreground::set(detail_, SystemColor::secondary(palette()));
    texts->addWidget(title_);
    texts->addWidget(detail_);
    // Stretch factor 1 gives the texts all spare width, which keeps the buttons at the right edge.
    row->addLayout(texts, 1);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    buttons->addWidget(settings_);
    buttons->addWidget(retry_);
    // The stretch pins the buttons to the top, so Retry moves up when Open Settings is hidden.
    buttons->addStretch(1);
    row->addLayout(buttons);
    connect(settings_, &QPushButton::clicked, this, &PermissionBanner::openSettingsClicked);
    connect(retry_, &QPushButton::clicked, this, &PermissionBanner::retryClicked);
}

void PermissionBanner::setTexts(const QString& title, const QString& detail)
{
    title_->setText(title);
    detail_->setText(detail);
}

void PermissionBanner::setOffersSettings(bool offers)
{
    settings_->setVisible(offers);
}

void PermissionBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), SystemColor::withOpacity(SystemColor::orange(), 0.08));
    // A one-pixel divider on the bottom row separates this banner from what follows.
    painter.fillRect(QRect(0, height() - 1, width(), 1), SystemColor::primary(palette(), 0.08));
}
