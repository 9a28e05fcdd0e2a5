#pragma once

#include <QMessageBox>

#include <optional>

// The question asked before an audio file replaces the current transcript and translation.
class ReplaceConfirmation : public QMessageBox {
    Q_OBJECT
public:
    ReplaceConfirmation(const std::optional<QString>& file, QWidget* parent);

    QAbstractButton* replaceButton() const { return replace_; }
    QAbstractButton* cancelButton() const { return cancel_; }

    static QString message(const std::optional<QString>& file);

private:
    QAbstractButton* replace_;
    QAbstractButton* cancel_;
};
