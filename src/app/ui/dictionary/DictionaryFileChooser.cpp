/*
 * Opens Qt file dialogs for choosing a dictionary JSON file to import or a place to save one; both
 * start in RecentFolder's path. Each public function sets the dialog's mode and hands it to run.
 * run brings the parent window forward, sets the title, filter and accept label, adds a message
 * where the dialog has a grid layout, and passes the chosen file to RecentFolder::remember. The
 * caller gets the path, or none when the user cancels.
 */
#include "app/ui/dictionary/DictionaryFileChooser.h"

#include "app/services/RecentFolder.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

namespace {

const QString jsonFilter = QStringLiteral("JSON files (*.json)");

// The desktop's own dialog where it has one; only Qt's fallback dialog has room for the message
// below the file list.
std::optional<QString> run(QFileDialog& dialog, const QString& title, const QString& message,
                           const QString& confirm)
{
    // Without a parent there is no window to bring forward.
    if (QWidget* window = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr) {
        window->raise();
        window->activateWindow();
    }
    dialog.setWindowTitle(title);
    dialog.setNameFilter(jsonFilter);
    dialog.setLabelText(QFileDialog::Accept, confirm);
    // qobject_cast gives null for a dialog with no grid layout, and the message is then left out.
    // Otherwise it takes a new full-width row at the bottom.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(new QLabel(message, &dialog), grid->rowCount(), 0, 1, grid->columnCount());
    // On cancel or an empty selection nothing is remembered.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    RecentFolder::remember(dialog.selectedFiles().constFirst());
    return dialog.selectedFiles().constFirst();
}

} // namespace

namespace DictionaryFileChooser {

std::optional<QString> chooseImportFile(QWidget* parent)
{
    QFileDialog dialog(parent, {}, RecentFolder::path());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return run(dialog, QStringLiteral("Open Dictionary"),
               QStringLiteral("Choose a Orvane dictionary JSON file."), QStringLiteral("Open"));
}

std::optional<QString> chooseExportFile(QWidget* parent)
{
    QFileDialog dialog(parent, {}, RecentFolder::path());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A typed name such as "mine" is saved as "mine.json".
    dialog.setDefaultSuffix(QStringLiteral("json"));
    dialog.selectFile(QStringLiteral("orvane-dictionary.json"));
    return run(dialog, QStringLiteral("Save Dictionary"),
               QStringLiteral("Choose where to save a copy of the dictionary."),
               QStringLiteral("Save"));
}

} // namespace DictionaryFileChooser
