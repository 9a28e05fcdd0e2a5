#pragma once

#include <QString>

class QMessageBox;
class QWidget;

// Tells that an action could not be done, what was tried and what to do instead, in an alert
// over `over`'s window that does not block the caller. The alert deletes itself when closed.
namespace FailureAlert {

QMessageBox* show(QWidget* over, const QString& text, const QString& informativeText);

} // namespace FailureAlert
