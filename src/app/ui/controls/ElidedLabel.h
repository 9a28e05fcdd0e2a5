#pragma once

#include <QLabel>

// A one-line label that shortens its text with "…" to the room it gets instead of growing
// the window, after shrinking its type down to a minimum scale when one is set; the full text
// stays available as text() and in the tooltip.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

    QString text() const { return full_; }
    void setText(const QString& text);
    // A shorter way to say the same, shown before the text is cut; the tooltip keeps the full text.
    void setText(const QString& text, const QString& shorter);
    // What is on screen.
    QString shownText() const { return QLabel::text(); }
    // How far the type may shrink (0.85: to 85 %) before the text is shortened.
    void setMinimumScale(double scale);
    // The shorter text (the text, when there is none) is never cut: the label asks for the room
    // it takes at the minimum scale, so the window grows instead.
    void keepShortestWhole();

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void elide();

    Qt::TextElideMode mode_;
    QString full_;
    QString shorter_;
    double minimumScale_ = 1.0;
    bool shortestWhole_ = false;
    // The font the text is drawn in: the label's own, or shrunk to fit.
    QFont drawn_;
};
