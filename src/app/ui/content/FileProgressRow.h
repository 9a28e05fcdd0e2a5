#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include <optional>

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

    // " · 0:42 left" from how long the part done so far took; nothing before a fair guess can
    // be made (2 s and 2 % in).
    static QString timeLeft(double fraction, double startFraction, double seconds);

private:
    void refresh();

    AppModel& model_;
    Spinner* spinner_;
    PercentProgress* progress_;
    ElidedLabel* status_;
    QPushButton* cancel_;
    // Since when the current run's progress has been counted, and from where.
    QElapsedTimer clock_;
    std::optional<double> startFraction_;
};
