#include "app/session/AppModel.h"

#include "app/session/TranscriptExport.h"
#include "core/support/AtomicFile.h"
#include "core/support/FontScale.h"

#include <QFileInfo>

#include <cmath>

void AppModel::setFontScale(double scale)
{
    const double clamped = FontScale::clamp(scale);
    if (clamped == fontScale_) return;
    publish(fontScale_, clamped, &AppModel::fontScaleChanged);
    services_.settings->setValue(QStringLiteral("fontScale"), clamped);
    flashMessage(QStringLiteral("Text size %1%").arg(std::lround(clamped * 100)));
}

QCoro::Task<> AppModel::saveTranscript()
{
    QPointer<AppModel> self(this);
    // Segments still being translated belong in the file.
    QCoro::Task<> draining = drainTranslationQueue();
    co_await draining;
    if (!self) co_return;

    if (transcript_.trimmed().isEmpty() && translatedTranscript_.trimmed().isEmpty()) co_return;
    if (isSaving_) co_return;
    publish(isSaving_, true, &AppModel::isSavingChanged);

    QCoro::Task<std::optional<QString>> choosing =
        services_.chooseSaveLocation(TranscriptExport::suggestedName());
    const std::optional<QString> location = co_await choosing;
    if (!self) co_return;

    // The texts are read after the panel closes: whatever arrived while it was open is written
    // too, since the document is emptied after the write.
    const QString text = transcript_.trimmed();
    const QString translation = translatedTranscript_.trimmed();
    if (location && !(text.isEmpty() && translation.isEmpty())) {
        const std::optional<QString> failure =
            AtomicFile::write(*location, TranscriptExport::fileText(text, translation,
                                                                    translationTarget_)
                                                 .toUtf8());
        if (failure) {
            setErrorBanner(QStringLiteral("Could not save the transcript: ") + *failure);
        } else {
            flashMessage(QStringLiteral("Saved ") + QFileInfo(*location).fileName());
            rawSegments_.clear();
            segmentTimes_.clear();
            publish(transcript_, QString(), &AppModel::transcriptChanged);
            publish(segmentCount_, 0, &AppModel::segmentCountChanged);
            resetTranslation();
            discardStoredTranscript();
        }
    }
    publish(isSaving_, false, &AppModel::isSavingChanged);
}
