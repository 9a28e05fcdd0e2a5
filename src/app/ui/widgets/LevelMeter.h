#pragma once

#include <QVariantAnimation>
#include <QWidget>

// The input level as a bar across the full width: a faint capsule track and, from the left, a
// green-yellow-orange capsule as long as the level (0...1), never shorter than 2 pixels. Level
// changes glide over 80 ms.
class LevelMeter : public QWidget {
    Q_OBJECT
public:
    explicit LevelMeter(QWidget* parent = nullptr);

    float value() const { return value_; }
    void setValue(float value);
    // The fraction of the width drawn now (it trails value() while a change glides).
    double shownFraction() const { return shown_; }

    QSize sizeHint() const override { return QSize(260, 5); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float value_ = 0;
    double shown_ = 0;
    QVariantAnimation animation_;
};
