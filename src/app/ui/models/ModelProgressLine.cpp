/*
 * Shows a download's progress as a bar of a thousand steps beside a fixed-width percentage label,
 * with a detail line below that appears only when it has text. setFraction drives both the bar and
 * the label from one clamped fraction, and percent() is the rule that turns a fraction into the
 * label's text.
 */
#include "app/ui/models/ModelProgressLine.h"

#include "app/ui/widgets/SystemColor.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int barSteps = 1000;

} // namespace

ModelProgressLine::ModelProgressLine(TextStyle::Style percentStyle, int percentWidth,
                                     QWidget* parent)
    : QWidget(parent)
    , bar_(new QProgressBar(this))
    , percent_(new QLabel(this))
    , detail_(new QLabel(this))
{
    // A column holds the bar-and-percentage row above the detail line.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    column->addLayout(layout);

    bar_->setRange(0, barSteps);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    layout->addWidget(bar_, 1);

    // Digits of equal width keep the number from wobbling.
    QFont font = TextStyle::font(percentStyle);
    font.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    percent_->setFont(font);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    percent_->setFixedWidth(percentWidth);
    QPalette palette = percent_->palette();
    palette.setColor(QPalette::WindowText, SystemColor::secondary(palette));
    percent_->setPalette(palette);
    layout->addWidget(percent_);

    detail_->setFont(TextStyle::font(TextStyle::caption2));
    QPalette detailPalette = detail_->palette();
    detailPalette.setColor(QPalette::WindowText, SystemColor::tertiary(detailPalette));
    detail_->setPalette(detailPalette);
    column->addWidget(detail_);
    // Hidden until setDetail gives it text, so an unknown detail takes no room.
    detail_->hide();
    // Starts with an empty bar and a label reading 0%.
    setFraction(0);
}

void ModelProgressLine::setDetail(const QString& detail)
{
    detail_->setText(detail);
    // An empty string hides the line instead of leaving a blank row.
    detail_->setVisible(!detail.isEmpty());
}

QString ModelProgressLine::detailText() const
{
    return detail_->text();
}

void ModelProgressLine::setFraction(double fraction)
{
    // Out-of-range values are clamped, and NaN or infinity counts as zero, so the bar never leaves
    // its range: 1.2 shows full and -0.1 shows empty.
    const double clamped = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    // The bar rounds while the label truncates, so at 0.9996 the bar reads 1000 of 1000 yet the
    // label still says 99%.
    bar_->setValue(int(std::lround(clamped * barSteps)));
    percent_->setText(percent(clamped));
}

QString ModelProgressLine::percentText() const
{
    return percent_->text();
}

QString ModelProgressLine::percent(double fraction)
{
    // Clamps the same way as setFraction, so raw values can be passed to it directly.
    const double clamped = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    // int() truncates toward zero: 0.456 gives 45%, and only exactly 1.0 gives 100%.
    return QString::number(int(clamped * 100)) + u'%';
}
