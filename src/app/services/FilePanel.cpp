/*
 * Shows a configured file dialog application-modally in front of the active window and waits for
 * its finished signal without blocking the event loop. When it is accepted, the first selected
 * file is returned and its folder is remembered for the next panel. The caller passes a newly made
 * dialog, and run schedules its deletion at the end.
 */
#include "app/services/FilePanel.h"

#include "app/services/RecentFolder.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <QCoroSignal>

namespace FilePanel {

QCoro::Task<std::optional<QString>> run(QFileDialog* dialog, const QString& message)
{
    // The desktop's own dialog where it has one (through the portal in a sandbox); only Qt's
    // fallback dialog has room for the message line.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        auto* note = new QLabel(message, dialog);
        note->setObjectName(QStringLiteral("panelMessage"));
        // The note goes in a new row below the existing ones, spanning every column.
        grid->addWidget(note, grid->rowCount(), 0, 1, grid->columnCount());
    }
    dialog->setWindowModality(Qt::ApplicationModal);
    if (QWidget* front = QApplication::activeWindow()) {
        front->raise();
        front->activateWindow();
    }
    // The guarded pointer becomes null if the dialog is deleted elsewhere while the coroutine
    // waits, which the check after the await relies on.
    QPointer<QFileDialog> panel(dialog);
    panel->show();
    panel->raise();
    panel->activateWindow();

    auto finished = qCoro(panel.data(), &QDialog::finished);
    const int result = co_await finished;
    if (!panel) co_return std::nullopt;
    std::optional<QString> chosen;
    const QStringList files = panel->selectedFiles();
    // A rejected dialog, or an accepted one with nothing selected, yields none and leaves the
    // recent folder as it was.
    if (result == QDialog::Accepted && !files.isEmpty()) {
        chosen = files.first();
        RecentFolder::remember(*chosen);
    }
    panel->deleteLater();
    co_return chosen;
}

} // namespace FilePanel
