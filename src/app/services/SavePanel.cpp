#include "app/services/SavePanel.h"

#include "app/services/FilePanel.h"
#include "app/services/RecentFolder.h"

#include <QFileDialog>

namespace SavePanel {

QCoro::Task<std::optional<QString>> chooseURL(QString suggestedName)
{
    auto* dialog = new QFileDialog(nullptr, QStringLiteral("Save Transcript"), RecentFolder::path());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("Plain text (*.txt)"));
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Save"));
    dialog->selectFile(suggestedName);
    auto chosen = FilePanel::run(dialog, QStringLiteral("Choose where to save the transcript."));
    co_return co_await chosen;
}

} // namespace SavePanel
