#pragma once

#include <QAbstractButton>
#include <QColor>

class QGraphicsDropShadowEffect;

// The large tinted button of the control panel: a symbol and a title in white on a gradient of
// the tint, with a soft shadow of the same colour. Its title follows the interface text scale.
class ControlButton : public QAbstractButton {
    Q_OBJECT
public:
    ControlButton(const QString& title, const QString& symbol, const QColor& tint,
                  QWidget* parent = nullptr);

    QString title() const { return text(); }
    void setTitle(const QString& title) { setText(title); }
    QString symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    QColor tint() const { return tint_; }
    void setTint(const QColor& tint);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString symbol_;
    QColor tint_;
    QGraphicsDropShadowEffect* shadow_;
};
