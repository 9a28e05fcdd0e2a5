#include "WindowHarness.h"

#include "app/ui/content/ControlPanel.h"

#include <QDir>
#include <QLabel>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Every label or tool button on screen gets at least the width its one-line text needs
// (wrapping labels are exempt); returns the names of those that do not.
QStringList clipped(QWidget* root)
{
    QStringList names;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->wordWrap() || label->text().isEmpty()) continue;
        if (label->width() + 1 < label->minimumSizeHint().width())
            names << QStringLiteral("%1 '%2'").arg(label->objectName(), label->text());
    }
    for (QToolButton* button : root->findChildren<QToolButton*>()) {
        if (!button->isVisible() || button->text().isEmpty()) continue;
        if (button->width() + 1 < button->sizeHint().width())
            names << QStringLiteral("%1 '%2'").arg(button->objectName(), button->text());
    }
    return names;
}

// Saves what the window looks like when ORVANE_SCREENSHOTS names a folder.
void grab(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORVANE_SCREENSHOTS");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

TEST(Layout, NothingIsClippedAtAnyTextScaleInTheSmallestWindow)
{
    for (double scale : {0.8, 1.0, 1.6}) {
        WindowHarness h;
        h.controller.whisper().respond = [](const std::vector<float>&) {
            return EngineOutput{QStringLiteral("three seven one"), QStringLiteral("en")};
        };
        h.start();
        h.model->setFontScale(scale);
        h.model->setTranslationTarget(TranslationTarget::spanish);
        const QString tag = QString::number(int(scale * 100));
        for (QSize size : {QSize(612, 720), h.window->minimumSizeHint()}) {
            h.window->resize(size);
            spinEvents(50);
            EXPECT_EQ(clipped(h.window.get()), QStringList()) << scale << " idle";
        }
        h.window->resize(612, 720);
        grab(h.window.get(), QStringLiteral("idle-") + tag);

        h.model->listen();
        ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::listening; }));
        h.speak();
        ASSERT_TRUE(waitUntil([&] { return !h.model->transcript().isEmpty(); }));
        spinEvents(300);
        EXPECT_EQ(clipped(h.window.get()), QStringList()) << scale << " listening";
        grab(h.window.get(), QStringLiteral("listening-") + tag);
        h.model->stop();
        ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::idle; }));
    }
}
