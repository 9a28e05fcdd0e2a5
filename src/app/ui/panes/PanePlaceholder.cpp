/*
 * Builds a centred column for empty panes and shows in it whatever a PlaceholderContent value asks
 * for. Each part is hidden when its field is empty or unset, and either the plain wrapping title
 * or a spinner row with its own title is shown. setContent stores the value so that callers can
 * compare against it before setting it again. The single button re-emits its click as
 * buttonClicked.
 */
#include "app/ui/panes/PanePlaceholder.h"

#include "app/ui/controls/Foreground.h"
#include "app/ui/controls/Spinner.h"
#include "app/ui/controls/SymbolLabel.h"
#include "app/ui/widgets/ScaledFont.h"
#include "app/ui/widgets/SystemColor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Maps a tone to a colour taken from the palette; warning is the one tone that does not use the
// palette.
QColor toneColor(PlaceholderContent::Tone tone, const QPalette& palette)
{
    switch (tone) {
    case PlaceholderContent::Tone::secondary: return SystemColor::secondary(palette);
    case PlaceholderContent::Tone::warning: return SystemColor::orange();
    // tertiary breaks out to the shared return below, which also covers any value outside the
    // enum.
    case PlaceholderContent::Tone::tertiary: break;
    }
    return SystemColor::tertiary(palette);
}

} // namespace

PanePlaceholder::PanePlaceholder(QWidget* parent)
    : QWidget(parent)
    , symbol_(new SymbolLabel(QString(), 24, SystemColor::tertiary(palette()), this))
    , bar_(new QProgressBar(this))
    , busyRow_(new QWidget(this))
    , busyTitle_(new QLabel(busyRow_))
    , title_(new QLabel(this))
    , detail_(new QLabel(this))
    , button_(new QPushButton(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(7);
    // A thousand steps, so a fraction such as 0.4567 is drawn as 457 instead of a whole percent.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedSize(170, 6);
    // Both texts are centred, wrap, and can be selected with the mouse.
    for (QLabel* label : {title_, detail_}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    title_->setObjectName(QStringLiteral("placeholderTitle"));
    detail_->setObjectName(QStringLiteral("placeholderDetail"));
    ScaledFont::apply(detail_, 12);
    Foreground::set(title_, SystemColor::secondary(palette()));
    Foreground::set(detail_, SystemColor::tertiary(palette()));
    // A spinner with a short line beside it; the wrapping title is used otherwise.
    auto* busy = new QHBoxLayout(busyRow_);
    busy->setContentsMargins(0, 0, 0, 0);
    busy->setSpacing(8);
    busy->addWidget(new Spinner(busyRow_));
    busy->addWidget(busyTitle_);
    busyTitle_->setObjectName(QStringLiteral("placeholderBusyTitle"));
    Foreground::set(busyTitle_, SystemColor::secondary(palette()));
    // Stretches above and below keep the visible parts centred vertically.
    column->addStretch(1);
    column->addWidget(symbol_, 0, Qt::AlignHCenter);
    column->addWidget(bar_, 0, Qt::AlignHCenter);
    column->addWidget(busyRow_, 0, Qt::AlignHCenter);
    column->addWidget(title_);
    column->addWidget(detail_);
    column->addWidget(button_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(button_, &QPushButton::clicked, this, &PanePlaceholder::buttonClicked);
    // Starts from a default value, which hides the symbol, the bar, the detail and the button and
    // shows an empty plain title.
    setContent({});
}

void PanePlaceholder::setContent(const PlaceholderContent& content)
{
    content_ = content;
    symbol_->setVisible(!content.symbol.isEmpty());
    if (!content.symbol.isEmpty()) {
        symbol_->setSymbolSize(content.symbolSize);
        symbol_->setColor(toneColor(content.symbolTone, palette()));
        symbol_->setSymbol(content.symbol);
    }
    bar_->setVisible(content.progress.has_value());
    if (content.progress) {
        // Clamped to 0..1 and rounded onto the thousand-step range: 1.3 fills the bar and 0.25
        // sets it to 250.
        bar_->setValue(int(std::lround(std::clamp(*content.progress, 0.0, 1.0) * 1000)));
    }
    busyRow_->setVisible(content.spinner);
    title_->setVisible(!content.spinner);
    // The title text goes to whichever label is showing; the other label keeps its old text but
    // stays hidden.
    QLabel* title = content.spinner ? busyTitle_ : title_;
    title->setText(content.title);
    // The font size is applied on every call, since each content value may ask for a different
    // one.
    ScaledFont::apply(title, content.titleSize);
    detail_->setText(content.detail);
    detail_->setVisible(!content.detail.isEmpty());
    button_->setText(content.button);
    button_->setVisible(!content.button.isEmpty());
}
