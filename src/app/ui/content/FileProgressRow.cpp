#include "app/ui/content/FileProgressRow.h"

#include "app/session/AppModel.h"
#include "app/ui/controls/ElidedLabel.h"
#include "app/ui/controls/PercentProgress.h"
#include "app/ui/controls/Spinner.h"
#include "app/ui/widgets/ScaledFont.h"

#include <QHBoxLayout>
#include <QPushButton>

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

void FileProgressRow::refresh()
{
    const auto& fraction = model_.audioFileProgress();
    spinner_->setVisible(!fraction);
    progress_->setVisible(fraction.has_value());
    if (fraction) progress_->setFraction(*fraction);
    status_->setText(
        model_.audioFileStatus().value_or(QStringLiteral("Transcribing audio file\u2026")));
}
