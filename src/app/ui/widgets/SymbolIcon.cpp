/*
 * Resolves interface symbols to icons and draws them in one colour. icon tries the freedesktop
 * name from the table first and then the bundled SVG under ":/symbols/". pixmap renders that icon
 * into a square of device pixels, centres it and recolours every opaque pixel. tinted gathers such
 * pixmaps at seven sizes for the normal and disabled states. symbols lists the table's keys.
 */
#include "app/ui/widgets/SymbolIcon.h"

#include "app/ui/widgets/AppResources.h"
#include "app/ui/widgets/SystemColor.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>

namespace {

// Symbol name -> freedesktop icon name (empty: no standard icon says the same thing).
const QHash<QString, QString>& themeNames()
{
    // The keys also name the bundled files; a symbol with an empty value is looked up only among
    // the bundled drawings.
    static const QHash<QString, QString> names{
        {QStringLiteral("arrow.right"), QStringLiteral("go-next-symbolic")},
        {QStringLiteral("arrow.triangle.merge"), QString()},
        {QStringLiteral("arrow.up.right.square"), QString()},
        {QStringLiteral("character.book.closed"), QStringLiteral("accessories-dictionary-symbolic")},
        {QStringLiteral("character.bubble"), QString()},
        {QStringLiteral("checkmark"), QStringLiteral("object-select-symbolic")},
        {QStringLiteral("checkmark.circle"), QString()},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("chevron.down"), QStringLiteral("pan-down-symbolic")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy-symbolic")},
        {QStringLiteral("doc.text.magnifyingglass"), QString()},
        {QStringLiteral("eject"), QStringLiteral("media-eject-symbolic")},
        {QStringLiteral("exclamationmark.triangle"), QString()},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("folder"), QStringLiteral("folder-symbolic")},
        {QStringLiteral("globe"), QStringLiteral("web-browser-symbolic")},
        {QStringLiteral("info.circle"), QStringLiteral("help-about-symbolic")},
        {QStringLiteral("mic.fill"), QStringLiteral("audio-input-microphone-symbolic")},
        {QStringLiteral("mic.slash.fill"), QStringLiteral("microphone-disabled-symbolic")},
        {QStringLiteral("pause.fill"), QStringLiteral("media-playback-pause-symbolic")},
        {QStringLiteral("play.fill"), QStringLiteral("media-playback-start-symbolic")},
        {QStringLiteral("speaker.wave.2.fill"), QStringLiteral("audio-volume-high-symbolic")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("document-save-symbolic")},
        {QStringLiteral("stop.fill"), QStringLiteral("media-playback-stop-symbolic")},
        {QStringLiteral("text.bubble"), QString()},
        {QStringLiteral("trash"), QStringLiteral("user-trash-symbolic")},
        {QStringLiteral("waveform.circle.fill"), QString()},
        {QStringLiteral("xmark"), QStringLiteral("window-close-symbolic")},
        {QStringLiteral("xmark.octagon.fill"), QStringLiteral("dialog-error-symbolic")},
    };
    return names;
}

} // namespace

QString SymbolIcon::themeName(const QString& symbol)
{
    // An unknown symbol gives an empty name, the same as a symbol with no theme equivalent.
    return themeNames().value(symbol);
}

QString SymbolIcon::bundledPath(const QString& symbol)
{
    // Example: "play.fill" gives ":/symbols/play.fill.svg".
    return QStringLiteral(":/symbols/") + symbol + QStringLiteral(".svg");
}

QIcon SymbolIcon::icon(const QString& symbol)
{
    // Registration comes first so that the QFile::exists check below can find the bundled
    // resources.
    AppResources::ensureRegistered();
    const QString name = themeName(symbol);
    // A theme offers a shorter, more generic icon for a name it lacks ("edit-copy" -> "edit");
    // hasThemeIcon says no to those stand-ins, and the bundled drawing is used instead.
    if (!name.isEmpty() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    const QString path = bundledPath(symbol);
    // A symbol with neither a theme icon nor a bundled file yields a null QIcon, which pixmap and
    // tinted pass on as a null result.
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

QPixmap SymbolIcon::pixmap(const QString& symbol, int size, const QColor& color,
                           qreal devicePixelRatio)
{
    const QIcon source = icon(symbol);
    if (source.isNull()) return {};
    // Example: a size of 16 at ratio 2 asks for a 32-pixel square.
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap shape = source.pixmap(QSize(pixels, pixels));
    // A theme may hand back a smaller image than asked for; centre it.
    QPixmap result(pixels, pixels);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.drawPixmap((pixels - shape.width()) / 2, (pixels - shape.height()) / 2, shape);
    // SourceIn keeps the alpha of the drawn shape and replaces its colour, so whatever colours a
    // theme icon has become the single given colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), color);
    painter.end();
    // With the ratio set, the 32-pixel image lays out as 16 device-independent pixels.
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

QIcon SymbolIcon::tinted(const QString& symbol, const QColor& color)
{
    QIcon result;
    // Without a QGuiApplication the pixmaps are drawn at ratio 1.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    for (int size : {12, 16, 20, 24, 32, 48, 64}) {
        const QPixmap image = pixmap(symbol, size, color, ratio);
        // If a size yields no image, the whole result is a null icon rather than a partial one.
        if (image.isNull()) return {};
        result.addPixmap(image, QIcon::Normal);
        // Disabled pixmaps use the same colour at 40% of its opacity.
        result.addPixmap(pixmap(symbol, size, SystemColor::withOpacity(color, 0.4), ratio),
                         QIcon::Disabled);
    }
    return result;
}

QStringList SymbolIcon::symbols()
{
    QStringList list = themeNames().keys();
    // Sorted because QHash keys come back in no fixed order.
    list.sort();
    return list;
}
