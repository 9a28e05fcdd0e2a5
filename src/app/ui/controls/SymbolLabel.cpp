/*
 * A square label sized to the symbol that renders its pixmap again through SymbolIcon whenever the
 * symbol, colour or size actually changes.
 */
#include "app/ui/controls/SymbolLabel.h"

#include "app/ui/widgets/SymbolIcon.h"

SymbolLabel::SymbolLabel(const QString& symbol, int size, const QColor& color, QWidget* parent)
    : QLabel(parent)
    , symbol_(symbol)
    , size_(size)
    , color_(color)
{
    setFixedSize(size, size);
    setAlignment(Qt::AlignCenter);
    redraw();
}

void SymbolLabel::setSymbol(const QString& symbol)
{
    if (symbol == symbol_) return;
    symbol_ = symbol;
    redraw();
}

void SymbolLabel::setColor(const QColor& color)
{
    if (color == color_) return;
    color_ = color;
    redraw();
}

void SymbolLabel::setSymbolSize(int size)
{
    if (size == size_) return;
    size_ = size;
    setFixedSize(size, size);
    redraw();
}

void SymbolLabel::redraw()
{
    // The device pixel ratio lets the pixmap carry enough pixels for a high-density screen.
    setPixmap(SymbolIcon::pixmap(symbol_, size_, color_, devicePixelRatioF()));
}
