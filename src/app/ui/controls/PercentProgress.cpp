/*
 * A progress bar and a percentage label fed from one value; setFraction clamps it to 0–1, treating
 * NaN and infinities as 0, before setting both.
 */
#include "app/ui/controls/PercentProgress.h"

#include "app/ui/controls/Foreground.h"
#include "app/ui/widgets/ScaledFont.h"
#include "app/ui/widgets/SystemColor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <cmath>

namespace {

// The bar moves in 0.1% steps, finer than the whole-percent label.
constexpr int barSteps = 1000;

} // namespace

PercentProgress::PercentProgress(int barWidth, int slotWidth, double textSize, QWidget* parent)
    : QWidget(parent)
    , bar_(new QProgressBar(this))
    , percent_(new QLabel(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    bar_->setRange(0, barSteps);
    bar_->setTextVisible(false);
    bar_->setFixedWidth(barWidth);
    bar_->setMaximumHeight(6);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    percent_->setMinimumWidth(slotWidth);
    ScaledFont::apply(percent_, textSize);
    Foreground::set(percent_, SystemColor::secondary(percent_->palette()));
    row->addWidget(bar_);
    row->addWidget(percent_);
}

void PercentProgress::setFraction(double fraction)
{
    const double held = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    // 0.4266 gives 427 of 1000 on the bar.
    bar_->setValue(int(std::lround(held * barSteps)));
    percent_->setText(format(held));
}

QString PercentProgress::percentText() const
{
    return percent_->text();
}

QString PercentProgress::format(double fraction)
{
    const double held = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    // The small margin keeps 0.29 at 29 rather than the 28.999... the product gives.
    return QString::number(int(std::floor(held * 100 + 1e-9))) + QLatin1Char('%');
}
