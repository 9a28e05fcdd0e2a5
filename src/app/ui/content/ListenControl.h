#pragma once

#include <QWidget>

class AppModel;
class QMenu;
class QPushButton;
class QToolButton;

// The pill that starts listening: on the left the audio source with its menu, on the right
// the Listen button (Ctrl+L).
class ListenControl : public QWidget {
    Q_OBJECT
public:
    explicit ListenControl(AppModel& model, QWidget* parent = nullptr);

    QToolButton* sourceButton() const { return source_; }
    QMenu* sourceMenu() const { return menu_; }
    QPushButton* listenButton() const { return listen_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void rebuildMenu();

    AppModel& model_;
    QToolButton* source_;
    QMenu* menu_;
    QPushButton* listen_;
};
