#include "support/Fixtures.h"
#include "support/PrivateSoundServer.h"
#include "support/QtPrinting.h"
#include "support/RefusingPort.h"

#include "core/transcript/TranscriptStore.h"
#include "CliRun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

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
    // corked) on the server.
    bool waitForRecording(int streams)
    {
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired() && cli.state() == QProcess::Running) {
            const int running = server->toolOutput("pactl", {"list", "source-outputs"})
                                    .count(QStringLiteral("Corked: no"));
            if (running >= streams) return true;
            cli.waitForFinished(100);
        }
        return false;
    }

    // Reads the command's output until it holds count transcript lines or the time is up.
    void waitForTranscripts(int count, int milliseconds = 90000)
    {
        QDeadlineTimer deadline(milliseconds);
        while (!deadline.hasExpired() && cli.state() == QProcess::Running
               && linesOf(out, "transcript: ").size() < count) {
            cli.waitForReadyRead(200);
            out += QString::fromUtf8(cli.readAllStandardOutput());
        }
    }

    // Reads the command's output until it holds count translated lines or the time is up.
    void waitForTranslations(int count, int milliseconds = 90000)
    {
        QDeadlineTimer deadline(milliseconds);
        while (!deadline.hasExpired() && cli.state() == QProcess::Running
               && linesOf(out, "translation: ").size() < count) {
            cli.waitForReadyRead(200);
            out += QString::fromUtf8(cli.readAllStandardOutput());
        }
    }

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
