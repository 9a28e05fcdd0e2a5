/*
 * Builds a window-modal warning asking whether transcribing an audio file may replace the current
 * transcript. Cancel is both the default and the escape button, so Enter and Escape both keep the
 * transcript.
 */
#include "app/ui/content/ReplaceConfirmation.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

ReplaceConfirmation::ReplaceConfirmation(const std::optional<QString>& file, QWidget* parent)
    : QMessageBox(QMessageBox::Warning, QStringLiteral("Replace current transcript?"),
                  QStringLiteral("Replace current transcript?"), QMessageBox::NoButton, parent)
{
    setObjectName(QStringLiteral("replaceConfirmation"));
    setInformativeText(message(file));
    // The alert sizes itself for short texts; a file's name makes this one long, and it would
    // stack up in a narrow column.
    if (auto* explanation = findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        explanation->setMinimumWidth(explanation->fontMetrics().averageCharWidth() * 60);
    replace_ = addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
    cancel_ = addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // addButton with a text creates a QPushButton but is stored as QAbstractButton, so the cast
    // gives back the type setDefaultButton takes.
    setDefaultButton(static_cast<QPushButton*>(cancel_));
    setEscapeButton(cancel_);
    setWindowModality(Qt::WindowModal);
}

QString ReplaceConfirmation::message(const std::optional<QString>& file)
{
    // With no file the text says "this file"; otherwise only the last path component shows, so
    // "/a/b/talk.wav" reads "Transcribing talk.wav will replace…".
    const QString name = file ? QFileInfo(*file).fileName() : QStringLiteral("this file");
    return QStringLiteral("Transcribing ") + name +
           QStringLiteral(" will replace the current transcript and translation.");
}
