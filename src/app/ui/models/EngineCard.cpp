/*
 * Builds a card for one speech or translation engine: wrapped name, detail and optional size lines
 * beside an action control, then a progress line and a failure message below. The owner chooses
 * the ModelAction and calls setState on each refresh. The card itself only paints the selection,
 * shows progress while installing and shows the failure text. A press on the action control is
 * forwarded as actionTriggered.
 */
#include "app/ui/models/EngineCard.h"

#include "app/ui/models/ModelActionSlot.h"
#include "app/ui/models/ModelLabels.h"
#include "app/ui/models/ModelProgressLine.h"
#include "app/ui/widgets/SystemColor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

EngineCard::EngineCard(const QString& name, const QString& detail, const QString& size,
                       QWidget* parent)
    : RoundedPanel(10, parent)
    , action_(new ModelActionSlot(TextStyle::caption, this))
    , progress_(new ModelProgressLine(TextStyle::caption, 38, this))
    , failure_(ModelLabels::wrapping({}, TextStyle::font(TextStyle::caption), SystemColor::red(),
                                     this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    const QColor text = palette().color(QPalette::WindowText);
    // Wrapped rather than cut: the popover keeps its width whatever the desktop's font.
    name_ = ModelLabels::wrapping(name, TextStyle::font(TextStyle::callout, QFont::DemiBold), text, this);
    titles->addWidget(name_);
    titles->addWidget(ModelLabels::wrapping(detail, TextStyle::font(TextStyle::caption),
                                           SystemColor::secondary(palette()), this));
    // An empty size adds no line at all, rather than a blank one.
    if (!size.isEmpty())
        titles->addWidget(ModelLabels::wrapping(size, TextStyle::font(TextStyle::caption2),
                                               SystemColor::tertiary(palette()), this));
    titles->addStretch(1);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addLayout(titles, 1);
    top->addWidget(action_, 0, Qt::AlignTop);
    column->addLayout(top);
    column->addWidget(progress_);
    column->addWidget(failure_);
    progress_->hide();
    failure_->hide();

    connect(action_, &ModelActionSlot::triggered, this, &EngineCard::actionTriggered);
}

const ModelAction& EngineCard::action() const
{
    return action_->action();
}

void EngineCard::setState(const ModelState& state, bool selected, const ModelAction& action)
{
    selected_ = selected;
    // Selection shows as a stronger accent fill with an accent outline; an unselected card gets a
    // faint primary fill and its outline removed.
    setFill(selected ? Paint{Tint::accent, 0.07} : Paint{Tint::primary, 0.035});
    setOutline(selected ? std::optional<Paint>(Paint{Tint::accent, 0.3}) : std::nullopt);
    action_->setAction(action);

    const bool installing = state.kind == ModelState::installing;
    // Progress values are only updated while installing, and the line is hidden in every other
    // state.
    if (installing) {
        progress_->setFraction(state.fraction);
        progress_->setDetail(state.message);
    }
    progress_->setVisible(installing);

    const bool failed = state.kind == ModelState::failed;
    failure_->setText(failed ? state.message : QString());
    // A failed state with an empty message leaves the label hidden.
    failure_->setVisible(failed && !state.message.isEmpty());
}

void EngineCard::setName(const QString& name)
{
    // Lets the owner replace the title, such as with an installed engine's name, without
    // rebuilding the card.
    name_->setText(name);
}

QString EngineCard::name() const
{
    return name_->text();
}
