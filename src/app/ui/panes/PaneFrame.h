#pragma once

#include <QColor>
#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

// The rounded card of a text pane: a tinted title bar, a divider and a body, on the text
// background, outlined in one colour. The owner fills titleBar() and body().
class PaneFrame : public QWidget {
    Q_OBJECT
public:
    PaneFrame(const QColor& titleFill, const QColor& outline, QWidget* parent = nullptr);

    QHBoxLayout* titleBar() const { return titleBar_; }
    // Below the title bar: extra rows first, then the divider, then the content.
    QVBoxLayout* aboveDivider() const { return aboveDivider_; }
    QVBoxLayout* body() const { return body_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* titleArea_;
    QHBoxLayout* titleBar_;
    QVBoxLayout* aboveDivider_;
    QVBoxLayout* body_;
    QColor titleFill_;
    QColor outline_;
};
