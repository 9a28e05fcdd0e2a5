#pragma once

#include <QWidget>

class AppModel;
class ElidedLabel;
class QLabel;
class Spinner;
class StatusDot;

// The session's state beside the controls: a coloured dot, what is happening and for how long,
// and how many segments wait for the speech engine.
class StatusIndicator : public QWidget {
    Q_OBJECT
public:
    explicit StatusIndicator(AppModel& model, QWidget* parent = nullptr);

    ElidedLabel* statusLabel() const { return status_; }
    QLabel* queuedLabel() const { return queued_; }
    StatusDot* dot() const { return dot_; }

    // "Ready", "Listening system · 00:05", "Paused mic · 01:10", "Finishing…", "Stopped · 00:12".
    static QString statusText(const AppModel& model);
    // The same without the audio source, shown when the whole does not fit.
    static QString shortStatusText(const AppModel& model);

private:
    void refresh();

    AppModel& model_;
    StatusDot* dot_;
    ElidedLabel* status_;
    Spinner* spinner_;
    QLabel* queued_;
};
