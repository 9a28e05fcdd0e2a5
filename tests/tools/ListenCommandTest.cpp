#include "support/Fixtures.h"
#include "support/PrivateSoundServer.h"
#include "support/QtPrinting.h"
#include "support/RefusingPort.h"
#include "support/SmallDisk.h"

#include "core/transcript/TranscriptStore.h"
#include "CliRun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <memory>

namespace {

CliResult listenOnce(const QStringList& arguments)
{
    return runCli(QStringList{"listen"} + arguments);
}

// The words of the lines that start with prefix, lower case and without punctuation, one
// string per line.
QStringList linesOf(const QString& out, const QString& prefix)
{
    QStringList lines;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(prefix)) continue;
        QString words = line.mid(prefix.size()).toLower();
        words.remove(QRegularExpression(QStringLiteral("[^\\p{L} ]")));
        lines << words.simplified();
    }
    return lines;
}

// A sound server of its own, a home of its own, and orvane-cli listening with the fixture
// speech and translation models; speech is played into the server as a user's programs or
// microphone would.
class ListenCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<PrivateSoundServer>();
        ASSERT_TRUE(server->ready());
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = home.environment();
        environment.insert("PULSE_SERVER", server->address());
        return environment;
    }

    // Speech of the words, as the voice the fixture model was trained on speaks them. Each
    // utterance lasts over 1.5 s, so it is a segment of its own and not held back for the next.
    QString speech(const QString& name, const QString& words)
    {
        const QString path = home.filePath(name + QStringLiteral(".wav"));
        EXPECT_EQ(QProcess::execute("espeak-ng", {"-v", "en-us", "-s", "150", "-w", path, words}), 0);
        return path;
    }

    void startListening(const QString& source, const QStringList& extra = {})
    {
        cli.setProcessEnvironment(environment());
        cli.start(QStringLiteral(ORVANE_CLI),
                  QStringList{"listen", "--model", Fixtures::path("whisper-tiny-digits"),
                              "--language", "en", "--source", source, "--translate", "es",
                              "--translation-models", Fixtures::path("translation"),
                              "--seconds", "120"}
                      + extra);
        ASSERT_TRUE(cli.waitForStarted(5000));
    }

    // Waits until the given number of record streams of clients is open and running (not
    // corked) on the server; the server's own loopback from the microphone sink does not count.
    bool waitForRecording(int streams)
    {
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired() && cli.state() == QProcess::Running) {
            const QStringList outputs = server->toolOutput("pactl", {"list", "source-outputs"})
                                            .split(QStringLiteral("Source Output #"));
            const auto running = std::count_if(outputs.begin(), outputs.end(), [](const QString& output) {
                return output.contains(QStringLiteral("protocol-native")) && output.contains(QStringLiteral("Corked: no"));
            });
            if (running >= streams) return true;
            cli.waitForFinished(100);
        }
        return false;
    }

    // Reads the command's output until it holds count lines starting with prefix or the time is up.
    void waitForLines(const QString& prefix, int count, int milliseconds)
    {
        QDeadlineTimer deadline(milliseconds);
        while (!deadline.hasExpired() && cli.state() == QProcess::Running && linesOf(out, prefix).size() < count) {
            cli.waitForReadyRead(200);
            out += QString::fromUtf8(cli.readAllStandardOutput());
        }
    }
    void waitForTranscripts(int count, int milliseconds = 90000) { waitForLines("transcript: ", count, milliseconds); }
    void waitForTranslations(int count, int milliseconds = 90000) { waitForLines("translation: ", count, milliseconds); }

    // Ends the command as a user's Ctrl+C (or a service manager's SIGTERM) would; its status.
    int interrupt(int signal = SIGINT)
    {
        ::kill(pid_t(cli.processId()), signal);
        EXPECT_TRUE(cli.waitForFinished(60000));
        out += QString::fromUtf8(cli.readAllStandardOutput());
        err = QString::fromUtf8(cli.readAllStandardError());
        return cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    }

    std::unique_ptr<PrivateSoundServer> server;
    CliHome home;
    QProcess cli;
    QString out;
    QString err;
};

} // namespace

TEST(ListenCommand, BadArgumentsPrintTheUsage)
{
    for (const QStringList& arguments :
         {QStringList{"--source", "radio"}, QStringList{"--seconds", "0"},
          QStringList{"--language", "klingon"}, QStringList{"--translate", "xx"},
          QStringList{"--model"}, QStringList{"stray"}, QStringList{"--volume", "3"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const CliResult result = listenOnce(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(result.out.isEmpty());
        EXPECT_TRUE(result.err.contains("usage: orvane-cli listen")) << result.err.toStdString();
    }
}

TEST(ListenCommand, AStartFailureIsPrintedAndEndsTheCommand)
{
    // A sound server that answers, no model anywhere, and a model host that refuses every
    // connection: the start fails on the model's download.
    PrivateSoundServer server;
    ASSERT_TRUE(server.ready());
    const RefusingPort host;
    ASSERT_NE(host.port(), 0);
    const CliHome home(server.address());
    QProcessEnvironment environment = home.environment();
    environment.insert("ORVANE_MODEL_HOST", host.baseUrl());
    const CliResult result = runCli({"listen", "--seconds", "1"}, environment);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.isEmpty());
    EXPECT_EQ(result.err, QStringLiteral("Could not download Whisper large-v3 Turbo: Downloading "
                                         "config.json failed: Connection refused\n"));
}

TEST(ListenCommand, AProfileInUseIsRefusedAndItsTranscriptLeftAlone)
{
    const CliHome home;
    const QString profile = home.filePath("profile");
    const QString support = profile + "/.local/share/Orvane";
    ASSERT_TRUE(QDir().mkpath(support));
    const QString transcript = support + "/transcript.json";
    QFile stored(transcript);
    ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
    stored.write("the other instance's document");
    stored.close();

    // Another process holds the profile, as a running window does.
    QProcess holder;
    holder.start("flock", {"--close", support + "/instance.lock", "sleep", "60"});
    ASSERT_TRUE(holder.waitForStarted());
    // Held once a try of its own to take the lock fails.
    QDeadlineTimer deadline(30000);
    while (QProcess::execute("flock", {"--nonblock", support + "/instance.lock", "true"}) == 0
           && !deadline.hasExpired())
        holder.waitForFinished(20);
    ASSERT_FALSE(deadline.hasExpired());

    QProcess process;
    process.setProcessEnvironment(home.environment());
    process.start(QStringLiteral(ORVANE_CLI), {"listen", "--profile", profile, "--seconds", "1"});
    ASSERT_TRUE(process.waitForFinished(60000));
    holder.kill();
    holder.waitForFinished();

    EXPECT_EQ(process.exitCode(), 1);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(err.contains("is in use by another running Orvane")) << err.toStdString();
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), QByteArray("the other instance's document"));
}

// A named profile's document and settings change only by the segments a session hears: a start
// that fails (here, no sound server) leaves the stored translation and its target as they were,
// and a document that cannot be read is named on standard error when it is moved aside.
TEST(ListenCommand, AProfileKeepsItsTranslationAndNamesAnUnreadableTranscript)
{
    TranscriptSnapshot translated;
    translated.rawSegments = {"one two"};
    translated.transcript = "one two";
    translated.translation = "uno dos";
    translated.target = "spanish";
    TranscriptSnapshot translationOnly;
    translationOnly.translation = "uno dos";
    translationOnly.target = "spanish";
    const QByteArray brokenDictionary = "{\"version\": 1, \"entries\": [{\"from\": \"one\", \"to\": 7}]}";
    struct Case {
        const char* name;
        std::optional<TranscriptSnapshot> stored; // nothing: bytes that are no document
        QStringList extra;
        QByteArray dictionary;
    };
    const std::vector<Case> cases{
        {"transcript and translation", translated, {}, {}},
        {"translation only", translationOnly, {}, {}},
        {"the same target asked for", translated, {"--translate", "es"}, {}},
        {"unreadable document", std::nullopt, {}, {}},
        {"dictionary that does not parse", translated, {}, brokenDictionary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        const QString profile = home.filePath("profile");
        const QString support = profile + "/.local/share/Orvane";
        const QString transcript = support + "/transcript.json";
        const QString settingsFile = profile + "/.config/Orvane/Orvane.conf";
        ASSERT_TRUE(QDir().mkpath(support));
        if (c.stored) {
            ASSERT_EQ(TranscriptStore::save(*c.stored, transcript), TranscriptStore::SaveResult::saved);
        } else {
            QFile garbage(transcript);
            ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
            garbage.write("{\"version\": 1, \"rawSegm");
        }
        {
            QSettings settings(settingsFile, QSettings::IniFormat);
            settings.setValue("translationTarget", "spanish");
        }
        const QString dictionary = support + "/dictionary.json";
        if (!c.dictionary.isEmpty()) {
            QFile file(dictionary);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.dictionary);
        }

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        environment.insert("XDG_DATA_HOME", home.filePath("data"));
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        environment.insert("PULSE_SERVER", "unix:" + home.filePath("no-sound-server"));
        environment.insert("ORVANE_MODEL_HOST", "http://127.0.0.1:9");
        const CliResult result = runCli(QStringList{"listen", "--profile", profile, "--model",
                                                    Fixtures::path("whisper-tiny-digits"),
                                                    "--translation-models", Fixtures::path("translation"),
                                                    "--seconds", "1"}
                                            + c.extra,
                                        environment, {}, 60000);
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(result.err.contains("Sound server not reachable")) << result.err.toStdString();
        EXPECT_EQ(QSettings(settingsFile, QSettings::IniFormat).value("translationTarget").toString(),
                  QStringLiteral("spanish"));
        if (!c.dictionary.isEmpty()) {
            EXPECT_TRUE(result.err.contains("The dictionary " + dictionary + " could not be read"))
                << result.err.toStdString();
            QFile file(dictionary);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), c.dictionary);
        }
        if (c.stored) {
            const std::optional<TranscriptSnapshot> after = TranscriptStore::load(transcript);
            ASSERT_TRUE(after.has_value()) << "the document is gone";
            EXPECT_EQ(after->rawSegments, c.stored->rawSegments);
            EXPECT_EQ(after->translation, c.stored->translation);
            EXPECT_EQ(after->target, c.stored->target);
            continue;
        }
        const QStringList aside = QDir(support).entryList({"transcript*unreadable*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1) << QDir(support).entryList(QDir::Files).join(' ').toStdString();
        EXPECT_TRUE(result.err.contains(aside.first())) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains("could not be opened")) << result.err.toStdString();
    }
}

TEST_F(ListenCommandTest, SystemAudioIsTranscribedAndTranslated)
{
    const QString clip = speech("system", "one two three four five");
    // A profile of the user's choosing keeps the session's transcript.
    const QString profile = home.filePath("profile");
    startListening("system", {"--profile", profile});
    ASSERT_TRUE(waitForRecording(1));
    // A stream can be running before it delivers: played again until heard, three times at most.
    for (int attempt = 0; attempt < 3 && linesOf(out, "transcript: ").isEmpty(); ++attempt) {
        EXPECT_EQ(server->runTool("paplay", {clip}), 0);
        waitForTranscripts(1, 30000);
    }
    waitForTranslations(1);
    EXPECT_EQ(interrupt(SIGTERM), 0) << err.toStdString();

    EXPECT_EQ(linesOf(out, "transcript: "), QStringList{"one two three four five"})
        << out.toStdString();
    EXPECT_EQ(linesOf(out, "translation: "), QStringList{"uno dos tres cuatro cinco"})
        << out.toStdString();
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    const auto stored = TranscriptStore::load(profile + "/.local/share/Orvane/transcript.json");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->rawSegments.size(), 1);
    EXPECT_EQ(stored->target, QStringLiteral("spanish"));
    EXPECT_FALSE(stored->translation.isEmpty());
}

// A short reply followed by silence is printed while the command listens, not at its end; with
// --partial the words of a longer utterance show as partial lines before its transcript.
TEST_F(ListenCommandTest, AShortReplyIsPrintedWhileListeningAndPartialLinesComeFirst)
{
    const QString reply = speech("reply", "seven");
    const QString longer = speech("longer", "nine eight seven six five four three");
    startListening("system", {"--partial"});
    ASSERT_TRUE(waitForRecording(1));
    for (int attempt = 0; attempt < 3 && linesOf(out, "transcript: ").isEmpty(); ++attempt) {
        EXPECT_EQ(server->runTool("paplay", {reply}), 0);
        waitForTranscripts(1, 30000);
    }
    ASSERT_EQ(linesOf(out, "transcript: ").size(), 1) << "not printed while listening: " << out.toStdString();
    EXPECT_EQ(linesOf(out, "partial: "), QStringList()) << "too short to be read while spoken";

    EXPECT_EQ(server->runTool("paplay", {longer}), 0);
    waitForTranscripts(2, 30000);
    EXPECT_EQ(interrupt(SIGTERM), 0) << err.toStdString();
    const qsizetype firstPartial = out.indexOf(QStringLiteral("\npartial: "));
    const qsizetype secondTranscript = out.lastIndexOf(QStringLiteral("\ntranscript: "));
    ASSERT_NE(firstPartial, -1) << out.toStdString();
    EXPECT_LT(firstPartial, secondTranscript) << out.toStdString();
}

TEST_F(ListenCommandTest, MicrophoneIsTranscribedAndTranslated)
{
    const QString clip = speech("microphone", "six seven eight nine zero");
    startListening("microphone");
    ASSERT_TRUE(waitForRecording(1));
    // The server's input "mic" hears what is played into the sink "microphone". On a machine
    // busy with other work the first playing can be over before the new stream delivers, so the
    // utterance is played again until it is heard, three times at most.
    for (int attempt = 0; attempt < 3 && linesOf(out, "translation: ").isEmpty(); ++attempt) {
        EXPECT_EQ(server->runTool("paplay", {"--device=microphone", clip}), 0);
        waitForTranslations(1, 30000);
    }
    EXPECT_EQ(interrupt(), 0) << err.toStdString();

    QStringList transcripts = linesOf(out, "transcript: ");
    QStringList translations = linesOf(out, "translation: ");
    transcripts.removeDuplicates();
    translations.removeDuplicates();
    EXPECT_EQ(transcripts, QStringList{"six seven eight nine zero"}) << out.toStdString();
    EXPECT_EQ(translations, QStringList{"seis siete ocho nueve cero"}) << out.toStdString();
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
}

TEST_F(ListenCommandTest, BothSourcesAreTranscribedAndTranslated)
{
    const QString system = speech("system", "one two three four five");
    const QString microphone = speech("microphone", "six seven eight nine zero");
    startListening("both");
    ASSERT_TRUE(waitForRecording(2));
    EXPECT_EQ(server->runTool("paplay", {system}), 0);
    // The second utterance only after the first is transcribed, so that the order is known.
    waitForTranscripts(1);
    ASSERT_EQ(linesOf(out, "transcript: ").size(), 1) << out.toStdString();
    EXPECT_EQ(server->runTool("paplay", {"--device=microphone", microphone}), 0);
    waitForTranslations(2);
    EXPECT_EQ(interrupt(), 0) << err.toStdString();

    EXPECT_EQ(linesOf(out, "transcript: "),
              QStringList({"one two three four five", "six seven eight nine zero"}))
        << out.toStdString();
    EXPECT_EQ(linesOf(out, "translation: "),
              QStringList({"uno dos tres cuatro cinco", "seis siete ocho nueve cero"}))
        << out.toStdString();
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
}

TEST_F(ListenCommandTest, EndsAfterTheGivenSecondsAndNeverTouchesTheUsersFiles)
{
    cli.setProcessEnvironment(environment());
    cli.start(QStringLiteral(ORVANE_CLI),
              {"listen", "--model", Fixtures::path("whisper-tiny-digits"), "--seconds", "1"});
    ASSERT_TRUE(cli.waitForFinished(60000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_TRUE(cli.readAllStandardOutput().isEmpty());
    // Nothing was written in the user's home: no settings, transcript, dictionary or models.
    EXPECT_TRUE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty())
        << QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
               .join(' ')
               .toStdString();
}

TEST_F(ListenCommandTest, NoSoundServerIsNamedAsTheCause)
{
    for (const QString source : {"system", "microphone", "both"}) {
        SCOPED_TRACE(source.toStdString());
        server->kill();
        startListening(source);
        ASSERT_TRUE(cli.waitForFinished(60000));
        EXPECT_EQ(cli.exitCode(), 1);
        EXPECT_TRUE(cli.readAllStandardOutput().isEmpty());
        EXPECT_EQ(QString::fromUtf8(cli.readAllStandardError()),
                  QStringLiteral("Sound server not reachable: Orvane cannot reach PulseAudio or "
                                 "PipeWire.\n"));
    }
}

// The session's last save failing (a full disk) is printed and ends with status 1; the stored
// document keeps what it held.
TEST_F(ListenCommandTest, AFailedSaveIsPrintedAndEndsWithStatusOne)
{
    SmallDisk disk{4096};
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    const QString profile = disk.path() + "/profile";
    const QString transcript = profile + "/.local/share/Orvane/transcript.json";
    TranscriptSnapshot before;
    before.rawSegments = {"one two"};
    before.transcript = "one two";
    ASSERT_EQ(TranscriptStore::save(before, transcript), TranscriptStore::SaveResult::saved);

    startListening("system", {"--profile", profile});
    ASSERT_TRUE(waitForRecording(1));
    disk.fill();
    EXPECT_EQ(interrupt(SIGTERM), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("The transcript could not be saved to " + transcript)) << err.toStdString();
    const std::optional<TranscriptSnapshot> after = TranscriptStore::load(transcript);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->rawSegments, before.rawSegments);
}
