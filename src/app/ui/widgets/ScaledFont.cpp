/*
 * Gives widgets fonts sized in interface points times a scale published on an ancestor. apply
 * stores size, weight and design as dynamic properties on the widget and refreshes its font.
 * setScale stores the scale on a container and refreshes it and every descendant. refresh rebuilds
 * a font from those properties and the nearest scale found up the parent chain. An
 * application-wide event filter, installed on the first apply, refreshes a reparented widget and
 * its children.
 */
#include "app/ui/widgets/ScaledFont.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QWidget>

#include <cmath>

namespace {

constexpr const char* scaleProperty = "uiFontScale";
constexpr const char* sizeProperty = "uiFontSize";
constexpr const char* weightProperty = "uiFontWeight";
constexpr const char* designProperty = "uiFontDesign";
// The size, in interface points, of the desktop's normal text.
constexpr double bodyPoints = 13.0;

void refresh(QWidget* widget)
{
    const QVariant size = widget->property(sizeProperty);
    // A widget never passed to apply has no size property and keeps its font.
    if (!size.isValid()) return;
    widget->setFont(ScaledFont::font(
        size.toDouble(), QFont::Weight(widget->property(weightProperty).toInt()),
        ScaledFont::Design(widget->property(designProperty).toInt()), ScaledFont::scale(widget)));
}

// A widget moved into another container takes that container's scale, and so do the scaled
// widgets inside it. Any widget may be the one moved, so the whole application is watched.
class ParentWatcher : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::ParentChange && object->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(object);
            refresh(widget);
            for (QWidget* child : widget->findChildren<QWidget*>()) refresh(child);
        }
        // Returning false lets every event continue on to its widget.
        return false;
    }
};

void watchParentChanges()
{
    // The function-local static runs the installer once, so repeated apply calls add a single
    // filter; the watcher is owned by the application object.
    static const bool installed = [] {
        auto* watcher = new ParentWatcher;
        watcher->setParent(QApplication::instance());
        QApplication::instance()->installEventFilter(watcher);
        return true;
    }();
    Q_UNUSED(installed);
}

QFont monospacedFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Some platforms name no fixed-pitch system font; ask for any monospaced family then.
    if (!QFontInfo(font).fixedPitch()) {
        font.setFamilies({QStringLiteral("monospace"), QStringLiteral("DejaVu Sans Mono")});
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
    }
    return font;
}

} // namespace

double ScaledFont::pointSize(double size)
{
    const QFont base = QApplication::font();
    // A base font set in pixels reports a point size of -1, and 10 points is used then. Example:
    // with a 10-point desktop font, 13 interface points give 10 points and 17 give about 13.1.
    const double body = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    return size * body / bodyPoints;
}

QFont ScaledFont::font(double size, QFont::Weight weight, Design design, double scale)
{
    QFont font = design == Design::monospaced ? monospacedFont() : QApplication::font();
    font.setPointSizeF(pointSize(size * scale));
    font.setWeight(weight);
    return font;
}

void ScaledFont::apply(QWidget* widget, double size, QFont::Weight weight, Design design)
{
    widget->setProperty(sizeProperty, size);
    widget->setProperty(weightProperty, int(weight));
    widget->setProperty(designProperty, int(design));
    watchParentChanges();
    refresh(widget);
}

void ScaledFont::setScale(QWidget* root, double scale)
{
    // A non-finite scale is stored as 1.0, so no font gets a NaN or infinite size.
    root->setProperty(scaleProperty, std::isfinite(scale) ? scale : 1.0);
    refresh(root);
    for (QWidget* child : root->findChildren<QWidget*>()) refresh(child);
}

double ScaledFont::scale(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(scaleProperty);
        if (value.isValid()) return value.toDouble();
    }
    return 1.0;
}
