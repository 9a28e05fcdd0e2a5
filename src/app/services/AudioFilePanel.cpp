/*
 * Builds an open dialog for one audio file, limited to the extensions the speech code reads and
 * starting in the recent folder. It then hands the dialog to FilePanel::run, which shows it and
 * resumes with the chosen path or none.
 */
#include "app/services/AudioFilePanel.h"

#include "app/services/FilePanel.h"
#include "app/services/RecentFolder.h"

#include "core/speech/AudioFileSupport.h"

#include <QFileDialog>

namespace {

// Both cases, since the dialog's filter matches names case-sensitively.
QStringList patterns()
{
    // Sorted so the filter lists its patterns in a fixed order; for extensions wav and mp3 the
    // filter reads *.mp3 *.wav *.MP3 *.WAV.
    QStringList extensions = AudioFileSupport::supportedExtensions().values();
    extensions.sort();
    QStringList patterns;
    for (const QString& extension : extensions) patterns << QStringLiteral("*.") + extension;
    for (const QString& extension : extensions) patterns << QStringLiteral("*.") + extension.toUpper();
    return patterns;
}

} // namespace

namespace AudioFilePanel {

QCoro::Task<std::optional<QString>> chooseAudioFile()
{
    auto* dialog =
        new QFileDialog(nullptr, QStringLiteral("Transcribe Audio File"), RecentFolder::path());
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // All patterns sit inside one filter, separated by spaces, so any listed extension matches in
    // either case.
    dialog->setNameFilter(QStringLiteral("Audio files (%1)").arg(patterns().join(u' ')));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Transcribe"));
    // The dialog has no parent; FilePanel::run takes it from here and deletes it once it closes.
    auto chosen =
        FilePanel::run(dialog, QStringLiteral("Choose a WAV, MP3, M4A, AAC, AIFF, CAF or FLAC file."));
    co_return co_await chosen;
}

} // namespace AudioFilePanel
