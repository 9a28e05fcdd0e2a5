#pragma once

#include <QColor>
#include <QWidget>

// A container drawn as a capsule (fully rounded ends) in one fill colour, by default the
// palette's control background; its layout holds the content.
class CapsuleBackground : public QWidget {
    Q_OBJECT
public:
    explicit CapsuleBackground(QWidget* parent = nullptr);

    void setFill(const QColor& fill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
};
