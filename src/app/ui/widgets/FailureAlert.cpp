/*
 * Creates a warning QMessageBox over the window that holds `over`, makes its text selectable,
 * opens it with open() so the caller is not blocked, and returns it; it frees itself once closed.
 */
#include "app/ui/widgets/FailureAlert.h"

#include <QMessageBox>

namespace FailureAlert {

QMessageBox* show(QWidget* over, const QString& text, const QString& informativeText)
{
    // With a null `over` the alert has no parent window.
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Orvane"), text,
                                  QMessageBox::Ok, over ? over->window() : nullptr);
    alert->setObjectName(QStringLiteral("failureAlert"));
    alert->setInformativeText(informativeText);
    // The address or command can be copied from the alert.
    alert->setTextInteractionFlags(Qt::TextSelectableByMouse);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
    return alert;
}

} // namespace FailureAlert
