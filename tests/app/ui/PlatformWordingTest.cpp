#include "WindowHarness.h"

#include "app/ui/about/AboutSheet.h"
#include "app/ui/content/ContentUIState.h"
#include "app/ui/models/ModelPopover.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Names of another system's parts, which would be untrue on Linux.
const QRegularExpression foreignWords(
    QStringLiteral("\\b(Mac|macOS|Finder|CoreML|System Settings|Apple)\\b"));

// Every text and tooltip a person can read in the open windows and menus, with where it is.
QStringList foreignTexts()
{
    QStringList found;
    const auto check = [&](const QObject* where, const QString& text) {
        if (text.contains(foreignWords))
            found << QStringLiteral("%1: %2").arg(
                QString::fromUtf8(where->metaObject()->className()), text);
    };
    for (QWidget* widget : QApplication::allWidgets()) {
        if (!widget->isVisible()) continue;
        check(widget, widget->toolTip());
        if (auto* label = qobject_cast<QLabel*>(widget)) check(widget, label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) check(widget, button->text());
        for (QAction* action : widget->actions()) {
            check(action, action->text());
            check(action, action->toolTip());
            if (QMenu* menu = action->menu()) {
                for (QAction* item : menu->actions()) check(item, item->text());
            }
        }
    }
    return found;
}

} // namespace

// The window, the models popover, About and the menus, on a system without the reference
// platform's engines: nothing names that platform.
TEST(PlatformWording, NoTextNamesAnotherSystem)
{
    WindowHarness h;
    h.start();
    EXPECT_EQ(foreignTexts(), QStringList()) << "main window";

    h.content().ui().setShowModels(true);
    ASSERT_TRUE(waitUntil([&] { return h.content().modelPopover()->isVisible(); }));
    EXPECT_EQ(foreignTexts(), QStringList()) << "models popover";
    h.content().ui().setShowModels(false);

    h.content().ui().setShowAbout(true);
    ASSERT_TRUE(waitUntil([&] { return h.content().aboutSheet()->isVisible(); }));
    EXPECT_EQ(foreignTexts(), QStringList()) << "about";
    h.content().ui().setShowAbout(false);
}
