#include "VirtualDisplay.h"

#include "support/FixtureModels.h"
#include "support/LoopbackHttpServer.h"
#include "support/PrivateSoundServer.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryHome.h"

#include "core/session/AudioSource.h"
#include "core/session/LanguageChoice.h"
#include "core/support/AppPaths.h"
#include "core/support/ProfileLock.h"
#include "core/transcript/TranscriptStore.h"
#include "core/translation/TranslationTarget.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <functional>
#include <optional>
#include <sys/prctl.h>

namespace {

// Generous: the machine that runs this may be shared and slow.
constexpr int appearTimeout = 60000;
constexpr int listenTimeout = 180000;
constexpr int textTimeout = 120000;

bool waitFor(const std::function<bool()>& condition, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(100);
    }
    return true;
}

// ImageMagick's measure (an fx expression) over a part of a screenshot, or none when it failed.
std::optional<double> measure(const QString& image, const std::array<int, 4>& area,
                              const QString& perPixel, const QString& result)
{
    QProcess convert;
    QStringList arguments{image, QStringLiteral("-crop"),
                          QStringLiteral("%1x%2+%3+%4").arg(area[2]).arg(area[3]).arg(area[0]).arg(area[1]),
                          QStringLiteral("+repage")};
    if (!perPixel.isEmpty()) arguments << QStringLiteral("-fx") << perPixel;
    arguments << QStringLiteral("-format") << QStringLiteral("%[fx:%1]").arg(result)
              << QStringLiteral("info:");
    convert.start(QStringLiteral("convert"), arguments);
    if (!convert.waitForFinished(60000) || convert.exitCode() != 0) return std::nullopt;
    bool ok = false;
    const double value = QString::fromLatin1(convert.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// The share of an area's pixels in white caption text, and in the translation's light yellow.
std::optional<double> whiteShare(const QString& image, const std::array<int, 4>& area)
{
    return measure(image, area, QStringLiteral("r>0.9&&g>0.9&&b>0.9"), QStringLiteral("mean"));
}

std::optional<double> yellowShare(const QString& image, const std::array<int, 4>& area)
{
    return measure(image, area, QStringLiteral("r>0.85&&g>0.75&&b<0.7&&b>0.35"),
                   QStringLiteral("mean"));
}

QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// The real application on a display and a sound server of its own, with a home of its own in
// which the fixture translation direction is installed and the speech model is downloaded from
// a loopback server on first use.
class OrvaneAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sound.ready());
        ASSERT_TRUE(display.ready());
        FixtureModels::serveSpeechModel(models);
        ASSERT_TRUE(FixtureModels::installTranslationDirection(QStringLiteral("en-es"),
                                                               AppPaths::marianDirectory()));
        // What a user chose in an earlier session: system audio, English, into Spanish.
        QSettings settings(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Orvane/Orvane.conf"),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("audioSource"), AudioSource(AudioSource::system).rawValue());
        settings.setValue(QStringLiteral("sourceLanguage"),
                          LanguageChoice(LanguageChoice::english).rawValue());
        settings.setValue(QStringLiteral("translationTarget"),
                          TranslationTarget(TranslationTarget::spanish).rawValue());
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);

        outputFolder = QStringLiteral(ORVANE_E2E_OUTPUT);
        ASSERT_TRUE(QDir().mkpath(outputFolder));
    }

    void TearDown() override
    {
        if (app.state() == QProcess::NotRunning) return;
        app.kill();
        app.waitForFinished(10000);
    }

    void startApp(const QStringList& arguments = {}) { launch(app, QStringLiteral("orvane.log"), arguments); }

    void launch(QProcess& process, const QString& logName, const QStringList& arguments = {})
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", "/usr/bin:/bin"));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "ORVANE_SPEECH_CATALOG"})
            environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
        // A sanitizer build's settings reach the application too.
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (qEnvironmentVariableIsSet(name))
                environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
        }
        const QString runtime = home.path() + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("PULSE_SERVER"), sound.address());
        environment.insert(QStringLiteral("ORVANE_MODEL_HOST"), models.baseUrl());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(display.clientEnvironment(environment));
        process.setStandardOutputFile(outputFolder + QLatin1Char('/') + logName);
        process.setStandardErrorFile(outputFolder + QLatin1Char('/') + logName, QIODevice::Append);
        process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process.start(QStringLiteral(ORVANE_APP), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // Whether the application has a record stream open on the sound server.
    bool isRecording() const
    {
        return sound.toolOutput(QStringLiteral("pactl"),
                                {QStringLiteral("list"), QStringLiteral("short"),
                                 QStringLiteral("source-outputs")})
            .contains(QStringLiteral("protocol-native"));
    }

    // Speech of the words in the voice the fixture model knows, as a wave file.
    QString speech(const QString& words)
    {
        const QString path = home.path() + QStringLiteral("/speech.wav");
        EXPECT_EQ(QProcess::execute(QStringLiteral("espeak-ng"),
                                    {QStringLiteral("-v"), QStringLiteral("en-us"),
                                     QStringLiteral("-s"), QStringLiteral("150"),
                                     QStringLiteral("-w"), path, words}),
                  0);
        return path;
    }

    QString shot(const QString& name) const { return outputFolder + QLatin1Char('/') + name; }

    // Presses the left button at a point of the screen and moves it by an offset in steps, as
    // a hand does (the pauses are part of the gesture), then lets go.
    bool drag(int x, int y, int dx, int dy) const
    {
        constexpr int steps = 5;
        bool done = display.xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y)})
                    && display.xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int step = 0; done && step < steps; ++step) {
            QThread::msleep(100);
            done = display.xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("--"),
                                    QString::number(dx / steps), QString::number(dy / steps)})
                       .has_value();
        }
        return display.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}) && done;
    }

    // Whether the window comes to have this geometry in time; the last one seen goes to `seen`.
    bool reachesGeometry(const QString& window, const std::array<int, 4>& wanted,
                         std::optional<std::array<int, 4>>& seen) const
    {
        return waitFor([&] {
            seen = display.geometry(window);
            return seen == wanted;
        }, appearTimeout);
    }

    TemporaryHome home;
    // Pointed at the loopback server's speech model by SetUp.
    const ScopedEnvironment speechCatalog{"ORVANE_SPEECH_CATALOG"};
    PrivateSoundServer sound;
    VirtualDisplay display;
    LoopbackHttpServer models;
    QProcess app;
    QString outputFolder;
};

} // namespace

// "Open With Orvane" from a file manager: the file named on the command line is transcribed as
// File > Open Audio would, the speech model installed first.
TEST_F(OrvaneAppTest, AFileOnTheCommandLineIsTranscribed)
{
    startApp({speech(QStringLiteral("six seven eight"))});
    std::optional<TranscriptSnapshot> stored;
    ASSERT_TRUE(waitFor([&] {
        stored = TranscriptStore::load(AppPaths::transcriptFile());
        return stored && !stored->transcript.trimmed().isEmpty();
    }, textTimeout)) << "no transcript; see " << shot("orvane.log").toStdString();
    EXPECT_EQ(stored->transcript.trimmed().toLower(), QStringLiteral("six seven eight"));
}

// A user's whole session with the real executable: Ctrl+L installs the speech model and
// listens, speech played by another program shows up in the transcript and translation, and
// Ctrl+. stops and offers the save panel, in which a typed path and Return save both texts and
// leave a fresh, empty document behind.
TEST_F(OrvaneAppTest, ListenTranslateStopAndSaveWithTheKeyboard)
{
    startApp();
    const std::optional<QString> window =
        display.waitForWindow(QStringLiteral("^Orvane$"), appearTimeout);
    ASSERT_TRUE(window.has_value()) << "no main window; see " << shot("orvane.log").toStdString();
    ASSERT_TRUE(display.focus(*window));

    ASSERT_TRUE(display.press(QStringLiteral("ctrl+l")));
    ASSERT_TRUE(waitFor([&] { return isRecording() || app.state() == QProcess::NotRunning; },
                        listenTimeout));
    ASSERT_TRUE(isRecording()) << "the application ended; see "
                               << shot("orvane.log").toStdString();
    EXPECT_EQ(models.requestCount(FixtureModels::speechModelWeightsPath()), 1);

    // A moment of quiet first, so the segmenter has a noise floor to measure against.
    const QString clip = speech(QStringLiteral("one two three four five"));
    QThread::msleep(1000);
    ASSERT_EQ(sound.runTool(QStringLiteral("paplay"), {clip}), 0);

    // The panes are what the stored document holds; it follows them while listening.
    std::optional<TranscriptSnapshot> shown;
    ASSERT_TRUE(waitFor([&] {
        shown = TranscriptStore::load(AppPaths::transcriptFile());
        return shown && !shown->translation.trimmed().isEmpty();
    }, textTimeout)) << "no translation; transcript: "
                     << (shown ? shown->transcript.toStdString() : std::string("(none)"));
    // Let the window paint the newest text before the picture is taken; the picture is for
    // people, nothing is measured in it.
    QThread::msleep(1000);
    EXPECT_TRUE(display.screenshot(shot(QStringLiteral("listening.png"))));
    const QString transcript = shown->transcript.trimmed();
    const QString translation = shown->translation.trimmed();
    EXPECT_EQ(transcript.toLower(), QStringLiteral("one two three four five"));
    EXPECT_EQ(translation.toLower(), QStringLiteral("uno dos tres cuatro cinco"));
    EXPECT_EQ(shown->target, TranslationTarget(TranslationTarget::spanish).rawValue());

    ASSERT_TRUE(display.press(QStringLiteral("ctrl+period")));
    const std::optional<QString> panel =
        display.waitForWindow(QStringLiteral("^Save Transcript$"), textTimeout);
    ASSERT_TRUE(panel.has_value()) << "Stop offered no save panel";
    // Time to paint, for a picture people look at.
    QThread::msleep(1000);
    EXPECT_TRUE(display.screenshot(shot(QStringLiteral("save-panel.png"))));

    // Typed over the suggested name, as a user replaces it.
    const QString folder = home.path() + QStringLiteral("/Documents");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString saved = folder + QStringLiteral("/session.txt");
    ASSERT_TRUE(display.focus(*panel));
    ASSERT_TRUE(display.press(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(display.type(saved));
    ASSERT_TRUE(display.press(QStringLiteral("Return")));

    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(saved); }, textTimeout))
        << "nothing saved at " << saved.toStdString();
    EXPECT_EQ(readText(saved), QStringLiteral("Original\n\n") + transcript
                                   + QStringLiteral("\n\nTranslation (Spanish)\n\n") + translation);
    // A saved transcript leaves a fresh document: nothing stored any more.
    EXPECT_TRUE(waitFor([] { return !QFileInfo::exists(AppPaths::transcriptFile()); }, textTimeout));
    // Time to paint, for a picture people look at.
    QThread::msleep(1000);
    EXPECT_TRUE(display.screenshot(shot(QStringLiteral("saved.png"))));

    ASSERT_TRUE(display.focus(*window));
    ASSERT_TRUE(display.press(QStringLiteral("ctrl+q")));
    EXPECT_TRUE(app.waitForFinished(30000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    // The emptied transcript is what the application left behind when it quit.
    EXPECT_FALSE(QFileInfo::exists(AppPaths::transcriptFile()));
}

// The stored transcript is the user's: one the application cannot open is moved aside, never
// deleted, whether it is damaged or too large; and a second start on the same profile brings the
// running window forward instead of opening a second one that would write over its transcript.
TEST_F(OrvaneAppTest, AnUnopenableTranscriptIsKeptAsideAndASecondStartGoesToTheFirstWindow)
{
    const QString support = AppPaths::supportDirectory();
    ASSERT_TRUE(QDir().mkpath(support));
    const std::vector<std::pair<const char*, QByteArray>> documents{
        {"damaged", R"({"version":1,"rawSegments":["the meeting notes"],"transcript":"the mee)"},
        {"too-large", QByteArray(TranscriptStore::maxBytes + 1, ' ')},
    };
    for (const auto& [name, bytes] : documents) {
        SCOPED_TRACE(name);
        for (const QString& old : QDir(support).entryList({QStringLiteral("transcript.json.*")}))
            QFile::remove(support + QLatin1Char('/') + old);
        QFile stored(AppPaths::transcriptFile());
        ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
        stored.write(bytes);
        stored.close();

        startApp();
        const std::optional<QString> window =
            display.waitForWindow(QStringLiteral("^Orvane$"), appearTimeout);
        ASSERT_TRUE(window.has_value()) << "no main window; see " << shot("orvane.log").toStdString();
        // Time to paint, for a picture people look at.
        QThread::msleep(1000);
        EXPECT_TRUE(display.screenshot(shot(QStringLiteral("transcript-%1.png").arg(name))));

        const QStringList aside = QDir(support).entryList({QStringLiteral("transcript.json.unreadable-*")});
        ASSERT_EQ(aside.size(), 1);
        EXPECT_FALSE(QFileInfo::exists(AppPaths::transcriptFile()));

        if (std::string(name) == "damaged") {
            // A second start finds the running window, asks it forward and ends.
            QProcess second;
            launch(second, QStringLiteral("orvane-second.log"));
            ASSERT_TRUE(second.waitForFinished(appearTimeout));
            EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(second.exitCode(), 0);
            EXPECT_EQ(display.waitForWindow(QStringLiteral("^Orvane$"), 1000), window);
            EXPECT_EQ(app.state(), QProcess::Running);
        }

        ASSERT_TRUE(display.focus(*window));
        ASSERT_TRUE(display.press(QStringLiteral("ctrl+q")));
        EXPECT_TRUE(app.waitForFinished(30000));
        EXPECT_EQ(app.exitCode(), 0);
        QFile kept(support + QLatin1Char('/') + aside.first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), bytes);
    }
}

// Where the instance holding the profile has no window to bring forward (the command-line
// listener holds it), a second window says that Orvane is already running and opens nothing.
TEST_F(OrvaneAppTest, AProfileHeldByAnotherProcessIsRefusedWithAMessage)
{
    ASSERT_TRUE(QDir().mkpath(AppPaths::supportDirectory()));
    QProcess holder;
    holder.start(QStringLiteral("flock"), {QStringLiteral("--close"),
                                           AppPaths::supportDirectory() + QStringLiteral("/instance.lock"),
                                           QStringLiteral("sleep"), QStringLiteral("120")});
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(waitFor([] { return ProfileLock().isHeldElsewhere(); }, 30000));

    launch(app, QStringLiteral("orvane-refused.log"));
    std::optional<QString> message;
    ASSERT_TRUE(waitFor([&] {
        message = display.waitForWindow(QStringLiteral("^Orvane$"), 200);
        return message.has_value() || app.state() == QProcess::NotRunning;
    }, appearTimeout));
    ASSERT_TRUE(message.has_value()) << "nothing shown, exit code " << app.exitCode() << "; see "
                                     << shot("orvane-refused.log").toStdString();
    // Time to paint, for a picture people look at.
    QThread::msleep(500);
    EXPECT_TRUE(display.screenshot(shot(QStringLiteral("already-running.png"))));
    ASSERT_TRUE(display.focus(*message));
    ASSERT_TRUE(display.press(QStringLiteral("Return")));
    EXPECT_TRUE(app.waitForFinished(30000));
    EXPECT_EQ(app.exitCode(), 1);
    EXPECT_FALSE(QFileInfo::exists(AppPaths::transcriptFile()));
    holder.kill();
    holder.waitForFinished();
}

// The caption window over a window manager: View > Captions opens it where the last session left
// it, it stays above a window raised after it, and it follows the live transcript and its
// translation.
TEST_F(OrvaneAppTest, CaptionsStayOnTopFollowTheTextAndKeepTheirPlace)
{
    ASSERT_TRUE(display.startWindowManager()) << "openbox did not start";
    // Where the first session leaves the window: dragged by its body, then by its corner.
    std::array<int, 4> placed{};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        startApp();
        const std::optional<QString> window =
            display.waitForWindow(QStringLiteral("^Orvane$"), appearTimeout);
        ASSERT_TRUE(window.has_value()) << "no main window; see " << shot("orvane.log").toStdString();
        ASSERT_TRUE(display.focus(*window));
        ASSERT_TRUE(display.press(QStringLiteral("ctrl+shift+c")));
        const std::optional<QString> captions =
            display.waitForWindow(QStringLiteral("^Orvane Captions$"), appearTimeout);
        ASSERT_TRUE(captions.has_value()) << "View > Captions opened no window";
        std::optional<std::array<int, 4>> seen;
        if (run == 1) {
            EXPECT_TRUE(reachesGeometry(*captions, placed, seen)) << "opened elsewhere";
            break;
        }
        // On screen, so placed already: the window manager places a window before it maps it.
        seen = display.geometry(*captions);
        ASSERT_TRUE(seen.has_value());
        const auto [x, y, width, height] = *seen;
        ASSERT_TRUE(drag(x + width / 3, y + height / 2, -100, -150));
        ASSERT_TRUE(reachesGeometry(*captions, {x - 100, y - 150, width, height}, seen))
            << "not moved by its body";
        ASSERT_TRUE(drag(x - 100 + width - 3, y - 150 + height - 3, -90, 60));
        placed = {x - 100, y - 150, width - 90, height + 60};
        ASSERT_TRUE(reachesGeometry(*captions, placed, seen)) << "not resized by its corner";
        ASSERT_TRUE(display.focus(*window));
        ASSERT_TRUE(display.press(QStringLiteral("ctrl+q")));
        ASSERT_TRUE(app.waitForFinished(30000));
        ASSERT_EQ(app.exitCode(), 0);
    }

    // A plain green window, raised and given the keyboard after the captions opened.
    const QString green = home.path() + QStringLiteral("/green.png");
    ASSERT_EQ(QProcess::execute(QStringLiteral("convert"),
                                {QStringLiteral("-size"), QStringLiteral("1100x800"),
                                 QStringLiteral("xc:#00ff00"), green}),
              0);
    QProcess cover;
    cover.setProcessEnvironment(display.clientEnvironment(QProcessEnvironment::systemEnvironment()));
    cover.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    cover.start(QStringLiteral("display"), {QStringLiteral("-title"), QStringLiteral("Cover"),
                                            QStringLiteral("-geometry"), QStringLiteral("+60+60"),
                                            green});
    const std::optional<QString> coverWindow =
        display.waitForWindow(QStringLiteral("^Cover$"), appearTimeout);
    ASSERT_TRUE(coverWindow.has_value()) << "the covering window did not open";
    ASSERT_TRUE(display.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), *coverWindow}));
    ASSERT_TRUE(display.xdotool({QStringLiteral("windowraise"), *coverWindow}));
    // A corner of the cover away from the captions: once it shows green on the screen, the
    // raised cover is drawn, and the captions' area says whether it is above them.
    const std::optional<std::array<int, 4>> coverPlace = display.geometry(*coverWindow);
    ASSERT_TRUE(coverPlace.has_value());
    const std::array<int, 4> corner{(*coverPlace)[0] + 10, (*coverPlace)[1] + 10, 80, 80};
    ASSERT_FALSE(QRect(corner[0], corner[1], corner[2], corner[3])
                     .intersects(QRect(placed[0], placed[1], placed[2], placed[3])));
    const QString covered = shot(QStringLiteral("captions-above.png"));
    ASSERT_TRUE(waitFor([&] {
        return display.screenshot(covered)
            && measure(covered, corner, QString(), QStringLiteral("mean.g-mean.r")).value_or(0) > 0.8;
    }, appearTimeout)) << "the cover never showed; see " << covered.toStdString();
    const std::optional<double> greenness =
        measure(covered, placed, QString(), QStringLiteral("mean.g-mean.r"));
    ASSERT_TRUE(greenness.has_value());
    EXPECT_LT(*greenness, 0.2) << "the raised window covers the captions; see "
                               << covered.toStdString();
    // Before any speech, the window shows only its dimmed hint.
    EXPECT_LT(whiteShare(covered, placed).value_or(1), 0.001);

    const std::optional<QString> window = display.waitForWindow(QStringLiteral("^Orvane$"), 1000);
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(display.focus(*window));
    ASSERT_TRUE(display.press(QStringLiteral("ctrl+l")));
    ASSERT_TRUE(waitFor([&] { return isRecording() || app.state() == QProcess::NotRunning; },
                        listenTimeout));
    ASSERT_TRUE(isRecording()) << "the application ended; see " << shot("orvane.log").toStdString();
    // A moment of quiet first, so the segmenter has a noise floor to measure against.
    const QString clip = speech(QStringLiteral("one two three four five"));
    QThread::msleep(1000);
    ASSERT_EQ(sound.runTool(QStringLiteral("paplay"), {clip}), 0);
    std::optional<TranscriptSnapshot> shown;
    ASSERT_TRUE(waitFor([&] {
        shown = TranscriptStore::load(AppPaths::transcriptFile());
        return shown && !shown->translation.trimmed().isEmpty();
    }, textTimeout)) << "no translation";
    // The captions draw the stored text a moment later: the picture is taken again until they
    // show both, or the time is up.
    const QString captioned = shot(QStringLiteral("captions-live.png"));
    waitFor([&] {
        return display.screenshot(captioned) && whiteShare(captioned, placed).value_or(0) > 0.002
            && yellowShare(captioned, placed).value_or(0) > 0.001;
    }, textTimeout);
    EXPECT_LT(measure(captioned, placed, QString(), QStringLiteral("mean.g-mean.r")).value_or(1), 0.2);
    EXPECT_GT(whiteShare(captioned, placed).value_or(0), 0.002)
        << "no transcript in the captions; see " << captioned.toStdString();
    EXPECT_GT(yellowShare(captioned, placed).value_or(0), 0.001)
        << "no translation in the captions; see " << captioned.toStdString();
    cover.kill();
    cover.waitForFinished(5000);
}
