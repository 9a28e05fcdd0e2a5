#include "support/Fixtures.h"
#include "support/WavBytes.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct CliResult {
    int status;
    QString out;
    QString err;
};

CliResult run(const QStringList& arguments, const QString& home = {})
{
    QProcess process;
    if (!home.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home);
        environment.insert("XDG_DATA_HOME", home + "/.local/share");
        process.setProcessEnvironment(environment);
    }
    process.start(QStringLiteral(ORVANE_CLI), arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QString model() { return Fixtures::path("whisper-tiny-digits"); }

QString clip(const QString& name) { return Fixtures::path("audio/" + name); }

} // namespace

TEST(TranscribeCommand, PrintsEachFilesTextUnderItsName)
{
    const CliResult one = run({"transcribe", "--model", model(), clip("en-digits-1.mp3")});
    EXPECT_EQ(one.status, 0) << one.err.toStdString();
    EXPECT_EQ(one.out, "three seven one\n");

    const CliResult several = run({"transcribe", "--model", model(), "--language", "es",
                                   clip("es-digits-1.wav"), clip("silence-2s.wav")});
    EXPECT_EQ(several.status, 0) << several.err.toStdString();
    EXPECT_EQ(several.out, "# " + clip("es-digits-1.wav") + "\ntres siete uno\n# " + clip("silence-2s.wav") + "\n");

    // A LanguageChoice raw value works as well as a Whisper code.
    const CliResult raw = run({"transcribe", "--model", model(), "--language", "spanish", clip("es-digits-1.wav")});
    EXPECT_EQ(raw.out, "tres siete uno\n") << raw.err.toStdString();
}

TEST(TranscribeCommand, FailuresGoToStandardErrorWithStatusOne)
{
    QTemporaryDir dir;
    for (const char* name : {"config.json", "generation_config.json", "preprocessor_config.json", "tokenizer.json"})
        QFile::copy(model() + "/" + name, dir.filePath(name));
    QFile truncated(dir.filePath("model.safetensors"));
    ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
    truncated.write("not a model");
    truncated.close();
    QFile slow(dir.filePath("slow.wav"));
    ASSERT_TRUE(slow.open(QIODevice::WriteOnly));
    slow.write(oneHertzWav());
    slow.close();

    struct Case {
        const char* name;
        QStringList arguments;
        QString home;
        QString error;
    };
    const Case cases[] = {
        {"unsupported file", {"transcribe", "--model", model(), clip("en-digits-2.wav"), "/tmp/notes.ogg"}, {},
         "Unsupported audio format .ogg. Choose WAV, MP3, M4A, AAC, AIFF, CAF or FLAC."},
        {"unreadable file", {"transcribe", "--model", model(), dir.filePath("config.json") + ".wav"}, {},
         "Could not read the audio file: "},
        {"absurd sample rate", {"transcribe", "--model", model(), dir.filePath("slow.wav")}, {},
         "Could not read the audio file: The audio's sample rate of 1 Hz is not usable"},
        {"corrupt model", {"transcribe", "--model", dir.path(), clip("en-digits-1.wav")}, {}, "model.safetensors"},
        {"no installed model", {"transcribe", clip("en-digits-1.wav")}, dir.path(),
         "Whisper large-v3 Turbo is not downloaded yet."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult result = run(c.arguments, c.home);
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(result.err.contains(c.error)) << result.err.toStdString();
    }
    // Files before the failing one are still reported.
    EXPECT_EQ(run(cases[0].arguments).out, "# " + clip("en-digits-2.wav") + "\nzero\n# /tmp/notes.ogg\n");

    EXPECT_EQ(run({"transcribe", "--model", model(), "--language", "xx", clip("en-digits-1.wav")}).status, 2);
    EXPECT_EQ(run({"transcribe", "--model", model()}).status, 2);
}

TEST(TranscribeCommand, BenchScoresTheModelsTranscripts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(clip("en-digits-1.flac"), dir.filePath("a.flac")));
    ASSERT_TRUE(QFile::copy(clip("en-digits-2.wav"), dir.filePath("b.wav")));
    QFile list(dir.filePath("references.tsv"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("a.flac\tthree seven one\nb.wav\tnine\n");
    list.close();

    const CliResult result = run({"bench", "--model", model(), list.fileName()});
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    const QStringList lines = result.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << result.out.toStdString();
    EXPECT_EQ(lines[0], "a.flac\tthree seven one");
    EXPECT_EQ(lines[1], "b.wav\tzero");
    EXPECT_TRUE(lines[2].startsWith("WER 25.00%")) << lines[2].toStdString();
}
