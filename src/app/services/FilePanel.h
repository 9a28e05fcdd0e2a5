#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class QFileDialog;

// Runs a configured file dialog as a free-standing panel in front of the application and
// resumes with the chosen file, or none when the user cancels; the chosen file's folder is where
// the next panel starts (RecentFolder). The dialog is deleted after.
namespace FilePanel {

QCoro::Task<std::optional<QString>> run(QFileDialog* dialog, const QString& message);

} // namespace FilePanel
