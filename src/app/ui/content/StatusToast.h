#pragma once

#include <QPropertyAnimation>
#include <QWidget>

#include <optional>

class QGraphicsOpacityEffect;
class QLabel;

// The short confirmation floating above the bottom of the window ("Copied to clipboard"). It
// rises in and fades, and leaves the same way when the message is gone.
class StatusToast : public QWidget {
    Q_OBJECT
public:
    explicit StatusToast(QWidget* parent);

    void setMessage(const std::optional<QString>& message);
    QString message() const;
    // Keeps its place at the bottom centre of the parent.
    void reposition();
    // While it rises in or sinks out, partly below the parent's edge.
    bool isMoving() const { return rise_.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPoint restingPlace() const;
    void animateTo(bool shown);

    QLabel* label_;
    QGraphicsOpacityEffect* opacity_;
    QPropertyAnimation fade_;
    QPropertyAnimation rise_;
    bool shown_ = false;
};
