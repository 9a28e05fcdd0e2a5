#pragma once

#include <QPointer>
#include <QWidget>

// A ring around the button that has the keyboard focus, in every window of the application.
// The style draws no focus, or a faint one, on the custom and borderless buttons, and none that
// shows in a dark palette; the ring is drawn in the palette's highlight colour just outside the
// button, once keyboard navigation has been used in its window (as the style itself does).
class FocusRing : public QWidget {
    Q_OBJECT
public:
    // Starts following the focus; later calls do nothing.
    static void install();
    ~FocusRing() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // A ring lives in the window of its button, so it goes with that window.
    explicit FocusRing(QWidget* target);
    static void follow(QWidget* widget);
    void place();

    QPointer<QWidget> target_;
};
