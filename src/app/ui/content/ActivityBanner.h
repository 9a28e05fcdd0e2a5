#pragma once

#include <QWidget>

class ElidedLabel;
class QPushButton;
class PercentProgress;
class Spinner;
struct ModelActivity;

// What a model is doing (downloading, loading): a spinner or a bar with its percentage, the
// message on one line, and Cancel where the work can be stopped.
class ActivityBanner : public QWidget {
    Q_OBJECT
public:
    explicit ActivityBanner(QWidget* parent = nullptr);

    void setActivity(const ModelActivity& activity);
    void setCancellable(bool cancellable);
    QPushButton* cancelButton() const { return cancel_; }
    ElidedLabel* message() const { return message_; }
    // The download's bytes, rate and time left; hidden when the activity has none.
    ElidedLabel* detail() const { return detail_; }
    PercentProgress* progress() const { return progress_; }
    Spinner* spinner() const { return spinner_; }

signals:
    void cancelClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Spinner* spinner_;
    PercentProgress* progress_;
    ElidedLabel* message_;
    ElidedLabel* detail_;
    QPushButton* cancel_;
};
