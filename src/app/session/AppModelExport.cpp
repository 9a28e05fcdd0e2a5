/*
 * Sets the text size and saves the transcript to a file the user picks, as plain text or as
 * subtitles. saveTranscript drains pending translations, asks the services for a location, builds
 * the bytes with TranscriptExport and writes them with AtomicFile. After a successful write the
 * document is cleared, and its contents are kept in cleared_ so it can be brought back. isSaving_
 * stops overlapping saves and is reset on each exit after it is set, as long as the model still
 * exists.
 */
#include "app/session/AppModel.h"

#include "app/session/TranscriptExport.h"
#include "core/support/AtomicFile.h"
#include "core/support/FontScale.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

void AppModel::setFontScale(double scale)
{
    const double clamped = FontScale::clamp(scale);
    // The value is clamped before it is compared, so a value that clamps to the current scale
    // changes nothing; 1.25 shows "Text size 125%".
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

    // Nothing is saved when both texts are blank, and a save asked for while one is running is
    // dropped.
    if (transcript_.trimmed().isEmpty() && translatedTranscript_.trimmed().isEmpty()) co_return;
    if (isSaving_) co_return;
    publish(isSaving_, true, &AppModel::isSavingChanged);

    // Whether any segment has a time and whether a translation would be exported together decide
    // which choices the save panel offers.
    const bool anyTimed = std::any_of(segmentTimes_.begin(), segmentTimes_.end(),
                                      [](const std::optional<SegmentTime>& time) { return bool(time); });
    QCoro::Task<std::optional<AppModelServices::SaveLocation>> choosing = services_.chooseSaveLocation(
        TranscriptExport::suggestedName(),
        TranscriptExport::offeredChoices(anyTimed, exportedTranslation().has_value()));
    const std::optional<AppModelServices::SaveLocation> location = co_await choosing;
    if (!self) co_return;

    // The texts are read after the panel closes: whatever arrived while it was open is written
    // too, since the document is emptied after the write.
    const QString text = transcript_.trimmed();
    const QString translation = translatedTranscript_.trimmed();
    // A cancelled panel gives no location and nothing is written; the texts are checked again
    // because they may have been emptied while the panel was open.
    if (location && !(text.isEmpty() && translation.isEmpty())) {
        const ExportChoice choice = TranscriptExport::resolved(location->path, location->filter);
        QByteArray bytes;
        QString saved = QStringLiteral("Saved ") + QFileInfo(location->path).fileName();
        if (choice.format == ExportChoice::Format::text) {
            bytes = TranscriptExport::fileText(text, translation, translationTarget_).toUtf8();
        } else {
            QStringList segments;
            // Subtitles are built from the raw segments with the current dictionary applied to
            // each one, not from the joined transcript.
            for (const QString& segment : rawSegments_) segments.append(compiledDictionary_.apply(segment));
            const TranscriptExport::SubtitleFile file =
                TranscriptExport::subtitleFile(segments, segmentTimes_, exportedTranslation(), choice);
            if (file.refusal) {
                setErrorBanner(QStringLiteral("Could not save subtitles: ") + *file.refusal);
                publish(isSaving_, false, &AppModel::isSavingChanged);
                co_return;
            }
            bytes = file.bytes;
            // For example, 3 untimed segments add " (3 segments without a time left out)" to the
            // flash message.
            if (file.untimed > 0) {
                saved += QStringLiteral(" (%1 without a time left out)")
                             .arg(file.untimed == 1 ? QStringLiteral("1 segment")
                                                    : QStringLiteral("%1 segments").arg(file.untimed));
            }
        }
        const std::optional<QString> failure = AtomicFile::write(location->path, bytes);
        if (failure) {
            setErrorBanner(QStringLiteral("Could not save the transcript: ") + *failure);
        } else {
            flashMessage(saved);
            // The saved document can come back, for another format or another folder.
            ClearedTranscript savedDocument{rawSegments_, segmentTimes_, transcript_,
                                            translatedTranscript_, translationTarget_};
            rawSegments_.clear();
            segmentTimes_.clear();
            publish(transcript_, QString(), &AppModel::transcriptChanged);
            publish(segmentCount_, 0, &AppModel::segmentCountChanged);
            resetTranslation();
            discardStoredTranscript();
            cleared_ = std::move(savedDocument);
            emit changed();
        }
    }
    publish(isSaving_, false, &AppModel::isSavingChanged);
}

std::optional<QStringList> AppModel::exportedTranslation() const
{
    // With translation off, an old translation still on screen is not exported.
    if (!translationTarget_.language()) return std::nullopt;
    // The raw segment count is passed so that translation lines can be paired with segments.
    return TranscriptExport::pairedTranslation(translatedTranscript_.trimmed(), rawSegments_.size());
}
