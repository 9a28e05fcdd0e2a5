/*
 * Builds one row per local translation direction. It has a title column with the pair and its size
 * and licence, an action control on the right, a progress line with a Cancel button, and a failure
 * message. The row only raises startRequested and cancelRequested and leaves the work to its
 * owner. The owner feeds the resulting ModelState back through setState. The progress row and the
 * failure label start hidden until a state asks for them.
 */
#include "app/ui/models/DirectionRow.h"

#include "app/ui/models/ModelActionSlot.h"
#include "app/ui/models/ModelLabels.h"
#include "app/ui/models/ModelProgressLine.h"
#include "app/ui/widgets/SystemColor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DirectionRow::DirectionRow(const MarianModelArtifact& artifact, QWidget* parent)
    : RoundedPanel(8, parent)
    , direction_(artifact.direction)
    , action_(new ModelActionSlot(TextStyle::caption2, this))
    , progressRow_(new QWidget(this))
    , progress_(new ModelProgressLine(TextStyle::caption2, 34, progressRow_))
    , cancel_(new QPushButton(QStringLiteral("Cancel"), progressRow_))
    , failure_(ModelLabels::wrapping({}, TextStyle::font(TextStyle::caption2), SystemColor::red(),
                                     this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(5);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    QLabel* title = ModelLabels::wrapping(artifact.pairTitle,
                                          TextStyle::font(TextStyle::caption, QFont::Medium),
                                          palette().color(QPalette::WindowText), this);
    // Without a floor the layout sizes the row for the label's narrowest wrapping, several
    // lines too tall.
    title->setMinimumWidth(190);
    titles->addWidget(title);
    titles->addWidget(ModelLabels::fitting(artifact.formattedSize() + QStringLiteral(" · ")
                                               + artifact.license,
                                           TextStyle::font(TextStyle::caption2),
                                           SystemColor::tertiary(palette()), this));
    titles->addStretch(1);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addLayout(titles, 1);
    top->addWidget(action_, 0, Qt::AlignVCenter);
    column->addLayout(top);

    auto* progress = new QHBoxLayout(progressRow_);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(8);
    progress->addWidget(progress_, 1);
    cancel_->setFont(TextStyle::font(TextStyle::caption));
    cancel_->setCursor(Qt::PointingHandCursor);
    progress->addWidget(cancel_);
    // Cancel sits inside progressRow_, so hiding that one widget hides both the progress line and
    // the button.
    column->addWidget(progressRow_);
    column->addWidget(failure_);
    progressRow_->hide();
    failure_->hide();

    connect(action_, &ModelActionSlot::triggered, this, &DirectionRow::startRequested);
    connect(cancel_, &QPushButton::clicked, this, &DirectionRow::cancelRequested);
}

void DirectionRow::setState(const ModelState& state)
{
    // The slot rebuilds its control only when the chosen action differs, so calling this on every
    // refresh leaves a Download or Retry button in place.
    action_->setAction(ModelAction::forDirection(state));

    const bool installing = state.kind == ModelState::installing;
    // Fraction and detail are only pushed while installing; in other states the line keeps its
    // last values but is hidden.
    if (installing) {
        progress_->setFraction(state.fraction);
        progress_->setDetail(state.message);
    }
    progressRow_->setVisible(installing);

    const bool failed = state.kind == ModelState::failed;
    // The text is cleared outside the failed state, and a failure with an empty message keeps the
    // label hidden rather than showing a blank line.
    failure_->setText(failed ? state.message : QString());
    failure_->setVisible(failed && !state.message.isEmpty());
}
