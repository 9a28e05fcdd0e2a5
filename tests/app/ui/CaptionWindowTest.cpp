#include "StoredTranscript.h"
#include "WindowHarness.h"

#include "app/ui/captions/CaptionWindow.h"
#include "support/controller/FakeSpeechEngine.h"

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <gtest/gtest.h>

// View > Captions opens a frameless window that asks to stay on top and shows the newest two
// segments with their translation; Escape and its close button hide it again, and the menu
// follows.
TEST(CaptionWindow, ShowsTheNewestSegmentsAndHidesWithEscapeOrItsButton)
{
    WindowHarness h;
    storeTranscript({"first words", "second words", "third words"}, "primeras\nsegundas\nterceras",
                    TranslationTarget::spanish);
    h.controller.settings->setValue("translationTarget", "spanish");
    h.start();
    CaptionWindow* captions = h.window->captionWindow();
    QAction* action = h.window->captionsAction();
    ASSERT_FALSE(captions->isVisible());

    h.press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(captions));
    EXPECT_TRUE(action->isChecked());
    EXPECT_TRUE(captions->windowFlags().testFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(captions->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(captions->textLabel()->text(), QStringLiteral("second words\nthird words"));
    EXPECT_EQ(captions->translationLabel()->text(), QStringLiteral("segundas\nterceras"));
    EXPECT_FALSE(captions->translationLabel()->isHidden());
    EXPECT_FALSE(captions->noteLabel()->isVisible());

    QTest::keyClick(captions, Qt::Key_Escape);
    EXPECT_FALSE(captions->isVisible());
    EXPECT_FALSE(action->isChecked());

    action->trigger();
    ASSERT_TRUE(captions->isVisible());
    // The texts follow the controller: a Clear leaves the hint and no translation.
    h.window->clearAction()->trigger();
    EXPECT_EQ(captions->textLabel()->text(),
              QStringLiteral("Captions appear here as speech is transcribed."));
    EXPECT_TRUE(captions->translationLabel()->isHidden());
    QTest::mouseClick(captions->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(captions->isVisible());
    EXPECT_FALSE(action->isChecked());
}

// Dragged by its body and resized, with a larger text size: the next start puts it back as it
// was left.
TEST(CaptionWindow, PlaceSizeAndTextSizeOutliveTheWindow)
{
    WindowHarness h;
    h.start();
    CaptionWindow* captions = h.window->captionWindow();
    h.window->captionsAction()->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(captions));
    captions->setGeometry(100, 120, 500, 200);
    const QPoint grab(250, 120);
    QTest::mousePress(captions, Qt::LeftButton, {}, grab);
    QTest::mouseMove(captions, grab + QPoint(40, 30));
    QTest::mouseRelease(captions, Qt::LeftButton, {}, grab + QPoint(40, 30));
    EXPECT_EQ(captions->geometry(), QRect(140, 150, 500, 200));

    const int normal = captions->textLabel()->font().pointSize();
    EXPECT_EQ(normal, CaptionWindow::defaultTextSize);
    QTest::mouseClick(captions->largerButton(), Qt::LeftButton);
    EXPECT_EQ(captions->textLabel()->font().pointSize(),
              CaptionWindow::defaultTextSize + CaptionWindow::textSizeStep);
    for (int i = 0; i < 20; ++i) captions->setTextSize(captions->textSize() - 1);
    EXPECT_EQ(captions->textSize(), CaptionWindow::minimumTextSize);
    EXPECT_FALSE(captions->smallerButton()->isEnabled());
    captions->setTextSize(40);

    h.window.reset();
    h.model.reset();
    h.start();
    captions = h.window->captionWindow();
    EXPECT_EQ(captions->textLabel()->font().pointSize(), 40);
    h.window->captionsAction()->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(captions));
    EXPECT_EQ(captions->geometry(), QRect(140, 150, 500, 200));
}

// Where the compositor may ignore the stay-on-top request, the window says so the first time it
// opens, and only then.
TEST(CaptionWindow, SaysOnceWhereStayingOnTopIsNotPromised)
{
    for (const char* platform : {"wayland", "xcb"}) {
        SCOPED_TRACE(platform);
        WindowHarness h;
        h.start();
        CaptionWindow captions(*h.model, *h.controller.settings, QString::fromLatin1(platform));
        const bool wayland = QString::fromLatin1(platform) == "wayland";
        captions.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&captions));
        EXPECT_EQ(captions.noteLabel()->isVisible(), wayland);
        if (wayland) {
            EXPECT_TRUE(captions.noteLabel()->text().contains("Wayland"));
        }
        // Its options menu says it too, for as long as the window lives.
        const QString first = captions.optionsMenu()->actions().first()->text();
        EXPECT_EQ(first.contains("may not keep captions above"), wayland) << first.toStdString();
        captions.hide();
        captions.show();
        EXPECT_FALSE(captions.noteLabel()->isVisible());
    }
}

// A caption longer than the window shows its newest words, at the default size and at the
// largest; after the chosen stretch without new words it clears, and new words bring it back.
TEST(CaptionWindow, ShowsTheNewestWordsAndClearsAfterSilence)
{
    WindowHarness h;
    QStringList words;
    for (int i = 1; i <= 80; ++i) words << QStringLiteral("word%1").arg(i);
    storeTranscript({"earlier segment", words.join(QLatin1Char(' '))});
    h.start();
    CaptionWindow* captions = h.window->captionWindow();
    h.window->captionsAction()->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(captions));
    QLabel* label = captions->textLabel();
    for (const auto& [size, height] : {std::pair{CaptionWindow::defaultTextSize, 240},
                                       std::pair{CaptionWindow::maximumTextSize, 320}}) {
        SCOPED_TRACE(size);
        captions->resize(760, height);
        captions->setTextSize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return label->text().startsWith(QChar(0x2026)); }));
        EXPECT_TRUE(label->text().endsWith(QStringLiteral(" word80")));
        const QRect needed = QFontMetrics(label->font()).boundingRect(
            QRect(0, 0, label->contentsRect().width(), 1 << 20), Qt::TextWordWrap, label->text());
        EXPECT_LE(needed.height(), label->contentsRect().height());
    }

    captions->setClearAfter(200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return captions->isCleared(); }, 5000));
    EXPECT_EQ(label->text(), QString());
    h.window->clearAction()->trigger();
    EXPECT_EQ(label->text(), QStringLiteral("Captions appear here as speech is transcribed."));
    h.window->undoClearAction()->trigger();
    EXPECT_FALSE(captions->isCleared());
    EXPECT_TRUE(label->text().endsWith(QStringLiteral(" word80")));
}

// Words still being spoken follow the settled text in their own style (italic, quieter), and
// the final text replaces them in the plain one.
TEST(CaptionWindow, WordsStillBeingSpokenAreSetApartUntilTheirFinalText)
{
    WindowHarness h;
    storeTranscript({"settled words"});
    FakeSpeechEngine& engine = h.controller.whisper();
    engine.respondProvisional = [](const std::vector<float>&) {
        return EngineOutput{QStringLiteral("so far <the> words"), QStringLiteral("en")};
    };
    engine.respond = [](const std::vector<float>&) {
        return EngineOutput{QStringLiteral("the final words"), QStringLiteral("en")};
    };
    engine.holdTranscriptions = true;
    h.start();
    CaptionWindow* captions = h.window->captionWindow();
    h.window->captionsAction()->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(captions));
    QLabel* label = captions->textLabel();
    h.model->listen();
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::listening; }));
    FakeLiveCapture* capture = h.controller.capture(AudioMixer::Channel::system);
    const auto deliver = [&](const std::vector<float>& voice) {
        for (size_t at = 0; at < voice.size(); at += 1280)
            capture->deliver(std::vector<float>(voice.begin() + at, voice.begin() + std::min(voice.size(), at + 1280)));
    };

    deliver(speechThenSilence(1.5, 0.0));
    ASSERT_TRUE(waitUntil([&] { return label->textFormat() == Qt::RichText; }));
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("settled words<br><i ")));
    EXPECT_TRUE(label->text().endsWith(QStringLiteral(">so far &lt;the&gt; words</i>"))) << label->text().toStdString();

    deliver(speechThenSilence(0.0, 1.0));
    ASSERT_TRUE(waitUntil([&] { return engine.heldCount() == 1; }));
    engine.finishNext();
    ASSERT_TRUE(waitUntil([&] { return label->textFormat() == Qt::PlainText; }));
    EXPECT_EQ(label->text(), QStringLiteral("settled words\nthe final words"));
}

// Opacity, clicks passing through and the task bar are the captions' options, kept for the next
// start; the View menu holds them too, the way back once clicks pass through the window.
TEST(CaptionWindow, OptionsOutliveTheWindowAndStayReachableFromTheViewMenu)
{
    WindowHarness h;
    h.start();
    CaptionWindow* captions = h.window->captionWindow();
    h.window->captionsAction()->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(captions));
    captions->setCaptionOpacity(0.7);
    captions->setClicksPassThrough(true);
    captions->setKeptOutOfTaskBar(true);
    EXPECT_TRUE(captions->isVisible()) << "a changed window flag does not hide the captions";
    EXPECT_TRUE(captions->windowFlags().testFlags(Qt::WindowTransparentForInput | Qt::Tool |
                                                  Qt::WindowStaysOnTopHint));
    QMenu* options = captions->optionsMenu();
    bool inViewMenu = false;
    for (QAction* action : h.window->menuBar()->actions())
        if (action->menu()) inViewMenu = inViewMenu || action->menu()->actions().contains(options->menuAction());
    EXPECT_TRUE(inViewMenu);

    h.window.reset();
    h.model.reset();
    h.start();
    captions = h.window->captionWindow();
    EXPECT_NEAR(captions->windowOpacity(), 0.7, 0.01);
    EXPECT_TRUE(captions->clicksPassThrough());
    EXPECT_TRUE(captions->windowFlags().testFlag(Qt::Tool));
    captions->setClicksPassThrough(false);
    EXPECT_FALSE(captions->clicksPassThrough());
}
