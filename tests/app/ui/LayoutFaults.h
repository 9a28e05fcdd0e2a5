#pragma once

#include "app/ui/controls/ElidedLabel.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QScrollArea>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

// Every visible text under `root` that does not get the room it needs, described one per
// entry: a one-line text narrower or lower than its text, a shortened ("…") text, a wrapping
// text with fewer lines of room than it has lines, or a text that an enclosing widget cuts off.
// What lies inside a scroll area may scroll out of sight, so only its width is checked there.
// The one-line texts named in mayShorten may be shortened, as long as their tooltip holds the
// whole text.
inline QStringList layoutFaults(QWidget* root, const QStringList& mayShorten = {})
{
    QStringList faults;
    const auto describe = [](QWidget* widget, const QString& text, const char* fault) {
        const QString name = widget->objectName().isEmpty()
                                 ? QString::fromUtf8(widget->metaObject()->className())
                                 : widget->objectName();
        return QStringLiteral("%1 '%2': %3").arg(name, text, QString::fromUtf8(fault));
    };
    // Cut off by an enclosing widget, up to the root or the nearest scrolling viewport.
    const auto cutOff = [root](QWidget* widget) {
        QRect area = widget->rect();
        for (QWidget* inner = widget; inner != root && inner->parentWidget(); ) {
            QWidget* outer = inner->parentWidget();
            area.translate(inner->pos());
            if (qobject_cast<QAbstractScrollArea*>(outer->parentWidget()))
                return area.left() < 0 || area.right() > outer->rect().right();
            if (!outer->rect().contains(area)) return true;
            inner = outer;
        }
        return false;
    };

    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(root) || widget->isWindow()) continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            auto* elided = qobject_cast<ElidedLabel*>(label);
            text = elided ? elided->text() : label->text();
            if (text.isEmpty()) continue;
            if (elided && label->QLabel::text() != text) {
                if (!mayShorten.contains(widget->objectName()))
                    faults << describe(widget, text, "shortened");
                else if (label->toolTip() != text)
                    faults << describe(widget, text, "shortened without its text as tooltip");
            }
            else if (label->wordWrap() && label->height() + 1 < label->heightForWidth(label->width()))
                faults << describe(widget, text, "lines cut off");
            else if (!elided && !label->wordWrap() &&
                     (label->width() + 1 < label->minimumSizeHint().width() ||
                      label->height() + 1 < label->minimumSizeHint().height()))
                faults << describe(widget, text, "narrower than its text");
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
            if (text.isEmpty()) continue;
            if (button->width() + 1 < button->minimumSizeHint().width() ||
                button->height() + 1 < button->minimumSizeHint().height())
                faults << describe(widget, text, "narrower than its text");
        } else {
            continue;
        }
        if (cutOff(widget)) faults << describe(widget, text, "cut off by its container");
    }
    return faults;
}

// Every visible label under `root` named `name` that takes more than one line.
inline QStringList wrappedLines(QWidget* root, const QString& name)
{
    QStringList faults;
    for (QLabel* label : root->findChildren<QLabel*>(name)) {
        if (!label->isVisibleTo(root)) continue;
        const int line = label->fontMetrics().lineSpacing();
        if (label->wordWrap() || label->height() > line * 3 / 2)
            faults << QStringLiteral("%1 '%2': more than one line").arg(name, label->text());
    }
    return faults;
}

// Every enabled control under `root` that the keyboard reaches but that looks the same with
// and without the keyboard focus.
inline QStringList invisibleFocus(QWidget* root)
{
    QStringList faults;
    // Focus rings come and go while the focus moves.
    QList<QPointer<QWidget>> controls;
    for (QWidget* widget : root->findChildren<QWidget*>()) controls.append(widget);
    for (QWidget* widget : controls) {
        if (!widget || !widget->isVisibleTo(root) || !widget->isEnabled() || widget->isWindow()
            || !(widget->focusPolicy() & Qt::TabFocus) || widget->size().isEmpty())
            continue;
        if (!qobject_cast<QAbstractButton*>(widget) && !widget->inherits("QLineEdit")
            && !widget->inherits("QComboBox"))
            continue;
        // What the window shows around the control, as after pressing Tab in it.
        QWidget* window = widget->window();
        // A control scrolled out of sight is brought into view first, as Tab does.
        for (QWidget* outer = widget->parentWidget(); outer; outer = outer->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(outer)) {
                scroll->ensureWidgetVisible(widget);
                break;
            }
        }
        window->setAttribute(Qt::WA_KeyboardFocusChange);
        const QRect area(widget->mapTo(window, QPoint(-4, -4)), widget->size() + QSize(8, 8));
        widget->clearFocus();
        QApplication::processEvents();
        const QImage before = window->grab(area).toImage();
        widget->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        const QImage after = window->grab(area).toImage();
        if (widget->hasFocus() && before == after) {
            const auto* button = qobject_cast<QAbstractButton*>(widget);
            const QString text = button ? button->text() : widget->accessibleName();
            const QString name = widget->objectName().isEmpty()
                                     ? QString::fromUtf8(widget->metaObject()->className())
                                     : widget->objectName();
            faults << QStringLiteral("%1 '%2': focus not visible").arg(name, text);
        }
    }
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    return faults;
}

// Saves what a window looks like as <name>.png when ORVANE_SCREENSHOTS names a folder.
inline void saveScreenshot(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORVANE_SCREENSHOTS");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}
