/*
 * Shows an audio-file run as a spinner while the model has no fraction, or as a percent bar once
 * it has one. Beside it are the status text with a time-left estimate and a Cancel button that
 * asks the model to cancel. refresh runs on every model change. It remembers the first fraction it
 * saw and starts a timer then, so the estimate extrapolates only the rate seen since that moment.
 */
#include "app/ui/content/FileProgressRow.h"

#include "app/session/AppModel.h"
#include "app/ui/controls/ElidedLabel.h"
#include "app/ui/controls/PercentProgress.h"
#include "app/ui/controls/Spinner.h"
#include "app/ui/widgets/ScaledFont.h"
#include "core/support/DownloadProgressText.h"

#include <QHBoxLayout>
#include <QPushButton>

#include <cmath>

FileProgressRow::FileProgressRow(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , spinner_(new Spinner(this))
    , progress_(new PercentProgress(140, 34, 12, this))
    , status_(new ElidedLabel(Qt::ElideMiddle, this))
    , cancel_(new QPushButton(QStringLiteral("Cancel"), this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(spinner_);
    row->addWidget(progress_);
    status_->setObjectName(QStringLiteral("audioFileStatus"));
    ScaledFont::apply(status_, 13);
    row->addWidget(status_, 1);
    cancel_->setObjectName(QStringLiteral("cancelAudioFile"));
    row->addWidget(cancel_);
    connect(cancel_, &QPushButton::clicked, &model_,
            [this] { model_.cancelAudioFileTranscription(); });
    connect(&model_, &AppModel::changed, this, &FileProgressRow::refresh);
    refresh();
}

QString FileProgressRow::timeLeft(double fraction, double startFraction, double seconds)
{
    const double done = fraction - startFraction;
    // Returns nothing until at least 2 s and 2 % of progress have passed since the start, and also
    // at completion, so early noisy rates never show.
    if (seconds < 2 || done < 0.02 || fraction >= 1) return {};
    // Whole seconds, rounded up, but not for the last bit of floating-point error.
    const qint64 left = qint64(std::ceil(seconds * (1 - fraction) / done - 1e-6));
    return QStringLiteral(" \u00B7 ") + DownloadProgressText::clock(left) + QStringLiteral(" left");
}

void FileProgressRow::refresh()
{
    const auto& fraction = model_.audioFileProgress();
    spinner_->setVisible(!fraction);
    progress_->setVisible(fraction.has_value());
    // A run's progress counts from where it was first seen; a new run starts lower.
    if (!fraction || (startFraction_ && *fraction < *startFraction_)) startFraction_.reset();
    if (fraction && !startFraction_) {
        startFraction_ = *fraction;
        clock_.start();
    }
    if (fraction) progress_->setFraction(*fraction);
    const QString status = model_.audioFileStatus().value_or(QStringLiteral("Transcribing audio file\u2026"));
    // Whenever fraction is set, startFraction_ is set too, by the branch above, so dereferencing
    // it here is sound.
    status_->setText(fraction ? status + timeLeft(*fraction, *startFraction_, double(clock_.elapsed()) / 1000.0)
                              : status);
}
