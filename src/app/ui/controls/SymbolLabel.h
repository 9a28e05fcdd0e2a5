#pragma once

#include <QColor>
#include <QLabel>

// A symbol drawn at a fixed size in one colour, as a label.
class SymbolLabel : public QLabel {
    Q_OBJECT
public:
    SymbolLabel(const QString& symbol, int size, const QColor& color, QWidget* parent = nullptr);

    QString symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    void setColor(const QColor& color);
    void setSymbolSize(int size);

private:
    void redraw();

    QString symbol_;
    int size_;
    QColor color_;
};
