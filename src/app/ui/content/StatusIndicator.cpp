#include "app/ui/content/StatusIndicator.h"

#include "app/session/AppModel.h"
#include "app/ui/controls/ElidedLabel.h"
#include "app/ui/controls/Foreground.h"
#include "app/ui/controls/Spinner.h"
#include "app/ui/controls/StatusDot.h"
#include "app/ui/widgets/ScaledFont.h"
#include "app/ui/widgets/SystemColor.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

const QString separator = QStringLiteral(" \u00B7 ");

} // namespace

StatusIndicator::StatusIndicator(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , dot_(new StatusDot(this))
    , status_(new ElidedLabel(Qt::ElideMiddle, this))
    , spinner_(new Spinner(this))
    , queued_(new QLabel(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The dot carries its glow room, which already spaces it from the text.
    row->setSpacing(8);
    row->addWidget(dot_);
    status_->setObjectName(QStringLiteral("statusText"));
    ScaledFont::apply(status_, 13, QFont::Normal, ScaledFont::Design::monospaced);
    status_->setMinimumScale(0.85);
    // One line at every text size: beside large buttons the middle gives way to the shorter
    // text, the state and the elapsed time, and that is never cut (the window widens for it);
    // the tooltip has the whole text.
    status_->keepShortestWhole();
    Foreground::set(status_, SystemColor::secondary(palette()));
    row->addWidget(status_, 1);
    row->addWidget(spinner_);
    queued_->setObjectName(QStringLiteral("queuedText"));
    ScaledFont::apply(queued_, 11);
    Foreground::set(queued_, SystemColor::secondary(palette()));
    row->addWidget(queued_);
    connect(&model_, &AppModel::changed, this, &StatusIndicator::refresh);
    refresh();
}

QString StatusIndicator::statusText(const AppModel& model)
{
    const QString word = model.audioSource().statusWord();
    switch (model.phase()) {
    case AppModel::Phase::idle:
        if (model.soundServerIssue()) return QStringLiteral("No sound server");
        return model.transcript().isEmpty() ? QStringLiteral("Ready")
                                            : QStringLiteral("Stopped") + separator +
                                                  model.elapsedText();
    case AppModel::Phase::listening:
        return QStringLiteral("Listening ") + word + separator + model.elapsedText();
    // Nothing is heard while paused, so no source is named ("Paused system" read as a verb).
    case AppModel::Phase::paused: return shortStatusText(model);
    case AppModel::Phase::finishing: break;
    }
    return QStringLiteral("Finishing\u2026");
}

QString StatusIndicator::shortStatusText(const AppModel& model)
{
    // Without the source: the state and the time are what must stay.
    switch (model.phase()) {
    case AppModel::Phase::listening: return QStringLiteral("Listening") + separator + model.elapsedText();
    case AppModel::Phase::paused: return QStringLiteral("Paused") + separator + model.elapsedText();
    case AppModel::Phase::idle:
    case AppModel::Phase::finishing: break;
    }
    return {};
}

void StatusIndicator::refresh()
{
    const AppModel::Phase phase = model_.phase();
    QColor color = SystemColor::secondary(palette());
    if (phase == AppModel::Phase::listening) color = SystemColor::red();
    else if (phase == AppModel::Phase::paused) color = SystemColor::orange();
    else if (phase == AppModel::Phase::finishing) color = SystemColor::blue();
    dot_->setColor(color);
    dot_->setGlows(phase == AppModel::Phase::listening);
    status_->setText(statusText(model_), shortStatusText(model_));
    const int pending = model_.pendingSegments();
    spinner_->setVisible(pending >= 1);
    queued_->setVisible(pending >= 1);
    queued_->setText(QString::number(pending) + QStringLiteral(" queued"));
}
