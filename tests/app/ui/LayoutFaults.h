#pragma once

#include "app/ui/controls/ElidedLabel.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QDir>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

// Every visible text under `root` that does not get the room it needs, described one per
// entry: a one-line text narrower or lower than its text, a shortened ("…") text, a wrapping
// text with fewer lines of room than it has lines, or a text that an enclosing widget cuts off.
// What lies inside a scroll area may scroll out of sight, so only its width is checked there.
inline QStringList layoutFaults(QWidget* root)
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
            if (elided && label->QLabel::text() != text)
                faults << describe(widget, text, "shortened");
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

// Saves what a window looks like as <name>.png when ORVANE_SCREENSHOTS names a folder.
inline void saveScreenshot(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORVANE_SCREENSHOTS");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}
