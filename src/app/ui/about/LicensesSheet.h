#pragma once

#include <QDialog>

class QPlainTextEdit;

// The licence notices of the models and libraries, as selectable plain text.
class LicensesSheet : public QDialog {
    Q_OBJECT
public:
    explicit LicensesSheet(QWidget* parent = nullptr);
    // The notices of the given Markdown instead of the built-in file.
    LicensesSheet(const QString& markdown, QWidget* parent);

    QString displayedText() const;

private:
    QPlainTextEdit* text_;
};
