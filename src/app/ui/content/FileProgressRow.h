#pragma once

#include <QWidget>

class AppModel;
class ElidedLabel;
class PercentProgress;
class QPushButton;
class Spinner;

// The control panel's row while an audio file is transcribed: its progress, what is being
// done, and Cancel.
class FileProgressRow : public QWidget {
    Q_OBJECT
public:
    explicit FileProgressRow(AppModel& model, QWidget* parent = nullptr);

    ElidedLabel* statusLabel() const { return status_; }
    PercentProgress* progress() const { return progress_; }
    Spinner* spinner() const { return spinner_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    void refresh();

    AppModel& model_;
    Spinner* spinner_;
    PercentProgress* progress_;
    ElidedLabel* status_;
    QPushButton* cancel_;
};
