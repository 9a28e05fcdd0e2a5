#pragma once

#include <QWidget>

class ElidedLabel;
class PercentProgress;
class Spinner;
struct ModelActivity;

// What a model is doing (downloading, loading): a spinner or a bar with its percentage, and
// the message on one line.
class ActivityBanner : public QWidget {
    Q_OBJECT
public:
    explicit ActivityBanner(QWidget* parent = nullptr);

    void setActivity(const ModelActivity& activity);
    ElidedLabel* message() const { return message_; }
    PercentProgress* progress() const { return progress_; }
    Spinner* spinner() const { return spinner_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Spinner* spinner_;
    PercentProgress* progress_;
    ElidedLabel* message_;
};
