#pragma once

#include <QColor>
#include <QWidget>

// A 7-point dot in a state colour, optionally glowing in the same colour.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    explicit StatusDot(QWidget* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    bool glows() const { return glows_; }
    void setGlows(bool glows);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    bool glows_ = false;
};
