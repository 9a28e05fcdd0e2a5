#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Interface symbols by their system symbol names ("play.fill", "folder", ...). Each comes from
// the desktop's icon theme under its freedesktop name when the theme has it, otherwise from the
// application's own monochrome drawing of it. Symbols are drawn in one colour of the caller's
// choosing, as text would be.
class SymbolIcon {
public:
    // The freedesktop icon name standing for the symbol; empty when no standard name fits.
    static QString themeName(const QString& symbol);
    // The bundled drawing, a resource path.
    static QString bundledPath(const QString& symbol);
    // The theme's icon or the bundled one; a null icon for an unknown symbol.
    static QIcon icon(const QString& symbol);
    // The symbol in `color`, `size` device-independent pixels square.
    static QPixmap pixmap(const QString& symbol, int size, const QColor& color,
                          qreal devicePixelRatio = 1.0);
    // The symbol in `color` at the usual icon sizes, for buttons and labels.
    static QIcon tinted(const QString& symbol, const QColor& color);
    // Every symbol the interface uses.
    static QStringList symbols();
};
