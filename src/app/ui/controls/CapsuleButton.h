#pragma once

#include <QAbstractButton>

class QHBoxLayout;

// A button drawn as a capsule in the control background colour, holding a row of small parts
// (a symbol or a dot, a title, a chevron). The parts ignore the mouse, so the whole capsule
// is the button.
class CapsuleButton : public QAbstractButton {
    Q_OBJECT
public:
    CapsuleButton(int horizontalPadding, int verticalPadding, int spacing,
                  QWidget* parent = nullptr);

    // Adds a part at the end of the row.
    void addPart(QWidget* part);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The ring is for keyboard users; a window opening does not draw it.
    bool showsFocusRing_ = false;
    QHBoxLayout* row_;
};
