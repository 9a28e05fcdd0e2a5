#include "LayoutFaults.h"
#include "WindowHarness.h"

#include "app/audio/CaptureError.h"
#include "app/ui/about/AboutSheet.h"
#include "app/ui/content/ContentUIState.h"
#include "app/ui/content/ControlPanel.h"
#include "app/ui/content/ReplaceConfirmation.h"
#include "app/ui/content/StatusToast.h"
#include "app/ui/controls/ElidedLabel.h"
#include "app/ui/dictionary/DictionarySheet.h"
#include "app/ui/models/ModelPopover.h"
#include "core/support/AppPaths.h"
#include "support/FixtureModels.h"
#include "support/QtPrinting.h"

#include <QAction>
#include <QTest>
#include <QToolButton>
#include <QApplication>
#include <QPalette>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

// The palette a dark desktop hands to the application.
QPalette darkPalette()
{
    QPalette palette;
    const QColor text(0xe8, 0xe8, 0xe8);
    palette.setColor(QPalette::Window, QColor(0x2a, 0x2a, 0x2c));
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
    palette.setColor(QPalette::AlternateBase, QColor(0x32, 0x32, 0x35));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3d));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3d));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x8a, 0x8e));
    palette.setColor(QPalette::Light, QColor(0x50, 0x50, 0x54));
    palette.setColor(QPalette::Midlight, QColor(0x44, 0x44, 0x48));
    palette.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x33));
    palette.setColor(QPalette::Dark, QColor(0x1a, 0x1a, 0x1c));
    palette.setColor(QPalette::Shadow, Qt::black);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x84));
    return palette;
}

// Runs the rest of a test under one palette and puts the previous one back after.
class ScopedPalette {
public:
    explicit ScopedPalette(const QPalette& palette) { QApplication::setPalette(palette); }
    ~ScopedPalette() { QApplication::setPalette(previous_); }

private:
    QPalette previous_ = QApplication::palette();
};

const char* theme = "light";

QString tag(const char* state, double scale)
{
    return QStringLiteral("%1-%2-%3")
        .arg(QString::fromUtf8(state))
        .arg(qRound(scale * 100))
        .arg(QString::fromUtf8(theme));
}

// Every text in the window (and the popover or sheet over it) that does not get its room.
QStringList textFaults(WindowHarness& h, QWidget* over)
{
    const QStringList oneLine{QStringLiteral("statusText")};
    QStringList faults = layoutFaults(h.window.get(), oneLine) + wrappedLines(h.window.get(), oneLine.first());
    // The status may give way to its shorter form, never to a cut one ("Stopp…00:03").
    for (const ElidedLabel* status : h.window->findChildren<ElidedLabel*>(oneLine.first()))
        if (status->isVisibleTo(h.window.get()) && !status->text().contains(u'\u2026')
            && status->shownText().contains(u'\u2026'))
            faults << QStringLiteral("status cut: ") + status->shownText();
    if (over) faults += layoutFaults(over);
    return faults;
}

// Puts the window at its default size, saves what it (and the popover or sheet over it) looks
// like, and expects every text in them to fit.
void expectEverythingFits(WindowHarness& h, const char* state, double scale,
                          QWidget* over = nullptr)
{
    ASSERT_TRUE(h.resizeTo(QSize(612, 720)));
    // Layouts settle over a few turns of the event loop; a toast sliding in or out is cut off
    // by the window's edge on purpose.
    waitUntil([&] { return !h.content().toast()->isMoving() && textFaults(h, over).isEmpty(); });
    ASSERT_FALSE(h.content().toast()->isMoving());
    saveScreenshot(h.window.get(), tag(state, scale));
    EXPECT_EQ(textFaults(h, over), QStringList()) << tag(state, scale).toStdString();
    if (!over) {
        EXPECT_EQ(invisibleFocus(h.window.get()), QStringList()) << tag(state, scale).toStdString();
        return;
    }
    ASSERT_TRUE(over->isVisible()) << tag(state, scale).toStdString();
    // The keyboard's focus shows only in the active window.
    ASSERT_TRUE(waitUntil([&] { return over->isActiveWindow(); })) << tag(state, scale).toStdString();
    saveScreenshot(over, tag(state, scale) + QStringLiteral("-over"));
    EXPECT_EQ(invisibleFocus(over), QStringList()) << tag(state, scale).toStdString();
}

} // namespace

// The main states of the window, one after the other, at the smallest, normal and largest
// text scales, in a light and a dark desktop. With ORVANE_SCREENSHOTS set each is also saved as
// a PNG in that folder.
TEST(Layout, EveryMainStateFitsAtEachTextScale)
{
    for (const bool dark : {false, true})
    for (double scale : {0.8, 1.0, 1.6}) {
        SCOPED_TRACE(scale);
        theme = dark ? "dark" : "light";
        SCOPED_TRACE(theme);
        ScopedPalette palette(dark ? darkPalette() : QApplication::palette());
        WindowHarness h;
        h.controller.whisper().respond = [](const std::vector<float>&) {
            return EngineOutput{QStringLiteral("The meeting starts at nine, and the minutes "
                                               "are shared afterwards with everyone."),
                                QStringLiteral("en")};
        };
        h.start();
        ASSERT_TRUE(FixtureModels::installTranslationDirection(QStringLiteral("en-es"),
                                                               AppPaths::marianDirectory()));
        h.model->setFontScale(scale);
        h.model->setTranslationTarget(TranslationTarget::spanish);
        h.model->refreshModelStates();

        expectEverythingFits(h, "idle", scale);
        // Installed but not loaded yet: the cards' labels are at their widest.
        h.content().ui().setShowModels(true);
        expectEverythingFits(h, "models-installed", scale, h.content().modelPopover());
        h.content().ui().setShowModels(false);
        ASSERT_TRUE(h.resizeTo(h.window->minimumSize()));
        waitUntil([&] { return layoutFaults(h.window.get()).isEmpty(); });
        EXPECT_EQ(layoutFaults(h.window.get()), QStringList()) << "idle in the smallest window";

        h.model->listen();
        ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::listening; }));
        h.speak();
        ASSERT_TRUE(waitUntil([&] { return !h.model->translatedTranscript().isEmpty(); }, 20000));
        expectEverythingFits(h, "listening", scale);

        h.model->pause();
        ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::paused; }));
        expectEverythingFits(h, "paused", scale);
        h.model->stop();
        ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::idle; }));
        expectEverythingFits(h, "stopped", scale);

        // Transcribing a file over this text asks first.
        h.content().setAudioFileChooser([]() -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("/tmp/Weekly planning meeting, full recording.wav");
        });
        QTest::mouseClick(h.content().controlPanel()->transcribeFileButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return h.content().replaceConfirmation() != nullptr; }));
        ReplaceConfirmation* question = h.content().replaceConfirmation();
        ASSERT_TRUE(waitUntil([&] { return question->isVisible(); }));
        expectEverythingFits(h, "replace", scale, question);
        // Room for the question: its explanation in at most two lines.
        auto* explanation = question->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_NE(explanation, nullptr);
        const QFontMetrics metrics = explanation->fontMetrics();
        const QRect needed = metrics.boundingRect(QRect(0, 0, explanation->contentsRect().width(), 10000),
                                                  Qt::TextWordWrap, explanation->text());
        EXPECT_LE(needed.height(), metrics.lineSpacing() * 2)
            << tag("replace", scale).toStdString();
        QTest::mouseClick(question->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !h.content().ui().showAudioFileReplaceConfirmation(); }));

        // An error over empty panes: their placeholders get less room.
        h.model->clearTranscript();
        h.controller.startFailures[AudioMixer::Channel::system] =
            std::make_exception_ptr(CaptureError::streamLost(-3));
        h.model->listen();
        ASSERT_TRUE(waitUntil([&] { return h.model->errorBanner().has_value(); }));
        ASSERT_TRUE(waitUntil([&] { return !h.model->isStarting(); }));
        expectEverythingFits(h, "error", scale);
        h.model->dismissErrorBanner();

        h.controller.microphoneAccess = MicrophoneAccess::refused;
        h.controller.microphoneAuthorization = MicrophoneAuthorization::denied;
        h.model->setAudioSource(AudioSource::microphone);
        h.model->listen();
        ASSERT_TRUE(waitUntil([&] { return h.model->microphoneIssue().has_value(); }));
        ASSERT_TRUE(waitUntil([&] { return !h.model->isStarting(); }));
        expectEverythingFits(h, "microphone", scale);
        h.model->setMicrophoneIssue(std::nullopt);

        h.controller.startFailures[AudioMixer::Channel::system] =
            std::make_exception_ptr(CaptureError::serverUnreachable(-1));
        h.model->setAudioSource(AudioSource::system);
        h.model->listen();
        ASSERT_TRUE(waitUntil([&] { return h.model->soundServerIssue(); }));
        ASSERT_TRUE(waitUntil([&] { return !h.model->isStarting(); }));
        expectEverythingFits(h, "sound-server", scale);
        h.model->setSoundServerIssue(false);

        h.content().ui().setShowModels(true);
        expectEverythingFits(h, "models", scale, h.content().modelPopover());
        h.content().ui().setShowModels(false);

        h.content().ui().setShowAbout(true);
        expectEverythingFits(h, "about", scale, h.content().aboutSheet());
        h.content().ui().setShowAbout(false);
        // Closed and gone, so that the dictionary opens over the window alone.
        ASSERT_TRUE(waitUntil([&] { return h.content().aboutSheet() == nullptr; }));

        h.model->addDictionaryEntry(QStringLiteral("gonna"), QStringLiteral("going to"));
        h.model->addDictionaryEntry(QStringLiteral("k8s"), QStringLiteral("Kubernetes"));
        h.window->dictionaryAction()->trigger();
        expectEverythingFits(h, "dictionary", scale, h.window->findChild<DictionarySheet*>());
    }
}

// A desktop with a larger interface font: the popover keeps its width, so the cards' texts wrap
// instead of being cut ("on-devic").
TEST(Layout, ModelCardsKeepTheirTextsWithALargeDesktopFont)
{
    const QFont previous = QApplication::font();
    QFont large = previous;
    large.setPointSizeF(previous.pointSizeF() * 1.4);
    QApplication::setFont(large);
    {
        WindowHarness h;
        h.start();
        ASSERT_TRUE(FixtureModels::installTranslationDirection(QStringLiteral("en-es"),
                                                               AppPaths::marianDirectory()));
        h.model->refreshModelStates();
        h.content().ui().setShowModels(true);
        ModelPopover* popover = h.content().modelPopover();
        ASSERT_TRUE(waitUntil([&] { return popover->isVisible(); }));
        waitUntil([&] { return layoutFaults(popover).isEmpty(); });
        saveScreenshot(popover, QStringLiteral("models-large-font"));
        EXPECT_EQ(layoutFaults(popover), QStringList());
        h.content().ui().setShowModels(false);
    }
    QApplication::setFont(previous);
}
