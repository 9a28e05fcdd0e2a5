#pragma once

#include <QWidget>

class AppModel;
class ControlButton;
class FileProgressRow;
class LevelMeter;
class ListenControl;
class QLabel;
class QStackedWidget;
class QToolButton;
class StatusIndicator;

// The controls under the banners. Which row shows is a pure function of the controller's
// state; the level meter joins it while listening.
class ControlPanel : public QWidget {
    Q_OBJECT
public:
    enum class Row { audioFile, active, finishing, starting, idle };

    explicit ControlPanel(AppModel& model, QWidget* parent = nullptr);

    // The first that applies: a file run, listening or paused, finishing, starting, idle.
    static Row row(const AppModel& model);
    Row currentRow() const;

    ListenControl* listenControl() const { return listen_; }
    ControlButton* pauseButton() const { return pause_; }
    ControlButton* stopButton() const { return stop_; }
    QToolButton* transcribeFileButton() const { return transcribeFile_; }
    FileProgressRow* fileProgressRow() const { return fileRow_; }
    QLabel* finishingLabel() const { return finishing_; }
    StatusIndicator* idleStatus() const { return idleStatus_; }
    StatusIndicator* activeStatus() const { return activeStatus_; }
    LevelMeter* levelMeter() const { return meter_; }

signals:
    void transcribeFileClicked();

private:
    QWidget* makeIdleRow();
    QWidget* makeActiveRow();
    QWidget* makeBusyRow(QLabel* label);
    void refresh();

    AppModel& model_;
    QStackedWidget* rows_;
    ListenControl* listen_ = nullptr;
    QToolButton* transcribeFile_ = nullptr;
    StatusIndicator* idleStatus_ = nullptr;
    ControlButton* pause_ = nullptr;
    ControlButton* stop_ = nullptr;
    StatusIndicator* activeStatus_ = nullptr;
    FileProgressRow* fileRow_ = nullptr;
    QLabel* finishing_ = nullptr;
    QLabel* starting_ = nullptr;
    LevelMeter* meter_ = nullptr;
};
