/*
 * Runs the transcribe and bench subcommands with the small whisper-tiny-digits model on fixture
 * clips. It checks the printed text, the subtitle and JSON output, and exit statuses: 0 for
 * success, 1 when a file or the model fails, 2 for a bad request. run gives every call a fresh
 * CliHome, or points HOME and XDG_DATA_HOME at a given folder. soundIn finds a clip's audible span
 * from 20 ms energy frames, cuesIn parses SubRip or WebVTT timings, and probedCodec asks ffprobe
 * how it reads a written subtitle file.
 */
#include "inference/whisper/WavFile.h"
#include "support/Fixtures.h"
#include "support/WavBytes.h"
#include "CliRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

CliResult run(const QStringList& arguments, const QString& home = {})
{
    // A fresh home for each call, dropped once runCli has returned.
    const CliHome own;
    QProcessEnvironment environment = own.environment();
    // Only the case that needs a home without an installed model passes one. Both variables then
    // point inside it.
    if (!home.isEmpty()) {
        environment.insert("HOME", home);
        environment.insert("XDG_DATA_HOME", home + "/.local/share");
    }
    return runCli(arguments, environment);
}

QString model() { return Fixtures::path("whisper-tiny-digits"); }

QString clip(const QString& name) { return Fixtures::path("audio/" + name); }

// Where a clip's sound is: its first and last 20 ms frame above -55 dBFS (nothing quieter is
// ever taken for speech), in seconds.
std::pair<double, double> soundIn(const std::vector<float>& samples)
{
    std::vector<size_t> loud;
    // 320 samples is 20 ms at 16 kHz. A trailing partial frame is ignored.
    for (size_t start = 0; start + 320 <= samples.size(); start += 320) {
        double sum = 0;
        for (size_t i = start; i < start + 320; ++i) sum += double(samples[i]) * samples[i];
        // Mean square against 3.2e-6: 10·log10(3.2e-6) ≈ -54.9 dB, the -55 dBFS floor.
        if (sum / 320 > 3.2e-6) loud.push_back(start);
    }
    // Example: if the first loud frame starts at sample 8000 and the last at 24000, the span is
    // 0.5 s to (24000+320)/16000 = 1.52 s.
    return {loud.front() / 16000.0, (loud.back() + 320) / 16000.0};
}

struct Cue {
    double start, end;
    QString text;
};

// The cues of a SubRip or WebVTT file.
std::vector<Cue> cuesIn(const QString& document)
{
    // The separator before the milliseconds is a comma in SubRip and a dot in WebVTT. Group 9
    // takes one or more non-empty lines, each ending in a newline, so a cue's text stops at the
    // blank line.
    static const QRegularExpression timing(
        QStringLiteral(R"((\d\d):(\d\d):(\d\d)[,.](\d{3}) --> (\d\d):(\d\d):(\d\d)[,.](\d{3})\n((?:.+\n)+))"));
    std::vector<Cue> cues;
    for (auto it = timing.globalMatch(document); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const auto seconds = [&m](int first) {
            // Example: 00:01:02,500 gives 0·3600 + 1·60 + 2 + 500/1000 = 62.5 s.
            return m.captured(first).toInt() * 3600 + m.captured(first + 1).toInt() * 60
                + m.captured(first + 2).toInt() + m.captured(first + 3).toInt() / 1000.0;
        };
        cues.push_back({seconds(1), seconds(5), m.captured(9).trimmed()});
    }
    return cues;
}

// What ffprobe makes of a file: its first stream's codec, or its complaint.
QString probedCodec(const QString& path)
{
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,codec_name", "-of",
                            "csv=p=0", path});
    EXPECT_TRUE(probe.waitForFinished(30000));
    const QString complaint = QString::fromUtf8(probe.readAllStandardError()).trimmed();
    // Any text on standard error counts as a failure even when the exit code is 0. It comes back
    // prefixed with "error: " so it shows up in the comparison.
    if (probe.exitCode() != 0 || !complaint.isEmpty()) return "error: " + complaint;
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
}

} // namespace

TEST(TranscribeCommand, PrintsEachFilesTextUnderItsName)
{
    const CliResult one = run({"transcribe", "--model", model(), clip("en-digits-1.mp3")});
    EXPECT_EQ(one.status, 0) << one.err.toStdString();
    // With a single input only the text is printed, with no header line.
    EXPECT_EQ(one.out, "three seven one\n");

    const CliResult several = run({"transcribe", "--model", model(), "--language", "es",
                                   clip("es-digits-1.wav"), clip("silence-2s.wav")});
    EXPECT_EQ(several.status, 0) << several.err.toStdString();
    // With several inputs each gets a "# path" header. The silent clip has a header and no text
    // line.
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
    // Every config file is present but the weights are not a model, which is the "corrupt model"
    // case.
    truncated.write("not a model");
    truncated.close();
    QFile slow(dir.filePath("slow.wav"));
    ASSERT_TRUE(slow.open(QIODevice::WriteOnly));
    // A WAV with a 1 Hz sample rate, the "absurd sample rate" case.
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
    // Each line holds a name, a tab and the reference transcript. The names are relative to the
    // list's folder.
    list.write("a.flac\tthree seven one\nb.wav\tnine\n");
    list.close();

    const CliResult result = run({"bench", "--model", model(), list.fileName()});
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    const QStringList lines = result.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << result.out.toStdString();
    EXPECT_EQ(lines[0], "a.flac\tthree seven one");
    EXPECT_EQ(lines[1], "b.wav\tzero");
    // The references have 4 words in all (3 + 1). b.wav gives "zero" for "nine", one error, so 1/4
    // = 25.00%.
    EXPECT_TRUE(lines[2].startsWith("WER 25.00%")) << lines[2].toStdString();
}

TEST(TranscribeCommand, SubtitlesAndJsonKeepWhereEachUtteranceWas)
{
    // Three utterances at known places in 14 s of silence, each long enough to stand alone.
    struct Placed {
        const char* clip;
        double at;
    };
    const Placed placed[] = {{"en-digits-3.wav", 1.0}, {"en-digits-5.wav", 6.0}, {"en-digits-3.wav", 10.0}};
    // 14 s at 16 kHz, all zeros.
    std::vector<float> audio(14 * 16000, 0.0f);
    std::vector<std::pair<double, double>> known;
    for (const Placed& p : placed) {
        const std::vector<float> samples = readWav(clip(p.clip).toStdString());
        // The placement in seconds becomes a sample offset, for example 6.0 s → sample 96000.
        std::copy(samples.begin(), samples.end(), audio.begin() + std::ptrdiff_t(p.at * 16000));
        const auto [from, to] = soundIn(samples);
        // The expected span is the placement plus where sound lies inside the clip.
        known.push_back({p.at + from, p.at + to});
    }
    QTemporaryDir dir;
    const QString wav = dir.filePath("three.wav");
    QFile file(wav);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wavBytes(audio, 16000));
    file.close();

    for (const QString format : {"srt", "vtt"}) {
        SCOPED_TRACE(format.toStdString());
        const QString out = dir.filePath("three." + format);
        const CliResult result = run({"transcribe", "--model", model(), "--format", format, "-o", out, wav});
        ASSERT_EQ(result.status, 0) << result.err.toStdString();
        // With -o the output goes to the file, and nothing is printed.
        EXPECT_TRUE(result.out.isEmpty());
        QFile written(out);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const QString document = QString::fromUtf8(written.readAll());
        EXPECT_FALSE(document.contains(u'\r'));
        // Only WebVTT begins with its header. SubRip starts straight with the first cue.
        EXPECT_EQ(document.startsWith("WEBVTT\n\n"), format == "vtt");
        const std::vector<Cue> cues = cuesIn(document);
        ASSERT_EQ(cues.size(), 3u) << document.toStdString();
        for (size_t i = 0; i < cues.size(); ++i) {
            EXPECT_NEAR(cues[i].start, known[i].first, 0.3) << "cue " << i;
            EXPECT_NEAR(cues[i].end, known[i].second, 0.3) << "cue " << i;
        }
        EXPECT_EQ(cues[0].text, "nine eight seven six five four");
        // Cues 0 and 2 come from the same clip, so their text is the same.
        EXPECT_EQ(cues[2].text, cues[0].text);
        EXPECT_EQ(probedCodec(out), format == "srt" ? "subrip,subtitle" : "webvtt,subtitle");
    }

    // JSON: the same segments with their times; several files go to a folder, a file each.
    const CliResult json = run({"transcribe", "--model", model(), "--format", "json", "-o", dir.filePath("json"),
                                wav, clip("en-digits-1.wav")});
    ASSERT_EQ(json.status, 0) << json.err.toStdString();
    QFile jsonFile(dir.filePath("json/three.json"));
    ASSERT_TRUE(jsonFile.open(QIODevice::ReadOnly));
    const QJsonArray segments = QJsonDocument::fromJson(jsonFile.readAll()).object()["segments"].toArray();
    ASSERT_EQ(segments.size(), 3);
    EXPECT_EQ(segments[2].toObject()["text"].toString(), "nine eight seven six five four");
    EXPECT_NEAR(segments[1].toObject()["start"].toDouble(), known[1].first, 0.3);
    EXPECT_NEAR(segments[1].toObject()["end"].toDouble(), known[1].second, 0.3);
    EXPECT_TRUE(QFile::exists(dir.filePath("json/en-digits-1.json")));

    // Bad requests say why and exit 2.
    EXPECT_EQ(run({"transcribe", "--model", model(), "--format", "doc", wav}).status, 2);
    // Several inputs in a file format with no -o cannot be written to one place, so the request is
    // refused with status 2.
    const CliResult noFolder = run({"transcribe", "--model", model(), "--format", "srt", wav, wav});
    EXPECT_EQ(noFolder.status, 2);
    EXPECT_TRUE(noFolder.err.contains("-o FOLDER")) << noFolder.err.toStdString();
}

// With -o FOLDER, what cannot work is refused before the model loads (the model here is no
// model at all, so a refusal that came later would name it instead).
TEST(TranscribeCommand, OutputsThatCannotAllBeWrittenAreRefusedBeforeAnyWork)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("a")) && QDir().mkpath(dir.filePath("b")));
    ASSERT_TRUE(QFile::copy(clip("en-digits-1.wav"), dir.filePath("a/talk.wav")));
    ASSERT_TRUE(QFile::copy(clip("en-digits-2.wav"), dir.filePath("b/talk.wav")));
    const QString readOnly = dir.filePath("read-only");
    ASSERT_TRUE(QDir().mkpath(readOnly));
    // Root writes through permissions; a read-only mount stops it too.
    const bool mounted = ::geteuid() == 0
        && QProcess::execute("mount", {"-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", readOnly}) == 0;
    if (!mounted) QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    struct Case {
        const char* name;
        QStringList inputs;
        QString folder;
        int status;
        QString error;
    };
    // Same base names would collide on one output path, a bad request with status 2. An unwritable
    // folder is a failure with status 1.
    const std::vector<Case> cases{
        {"two inputs of one name", {dir.filePath("a/talk.wav"), dir.filePath("b/talk.wav")}, dir.filePath("out"),
         2, dir.filePath("a/talk.wav") + " and " + dir.filePath("b/talk.wav") + " would both be written to "
                + dir.filePath("out/talk.srt")},
        {"a folder that takes no file", {clip("en-digits-1.wav"), clip("en-digits-2.wav")}, readOnly, 1,
         "cannot write in " + readOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult result =
            run(QStringList{"transcribe", "--model", dir.filePath("b"), "--format", "srt", "-o", c.folder} + c.inputs);
        EXPECT_EQ(result.status, c.status);
        EXPECT_TRUE(result.err.contains(c.error)) << result.err.toStdString();
        // Hidden files count as well, so no temporary file may be left behind in the folder.
        EXPECT_TRUE(QDir(c.folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    // Only a folder this test mounted is unmounted.
    if (mounted) QProcess::execute("umount", {readOnly});
}

// A file that fails does not stop the ones after it; the status tells that one failed.
TEST(TranscribeCommand, EveryReadableFileIsTranscribedWhenOneFails)
{
    QTemporaryDir dir;
    QFile broken(dir.filePath("broken.wav"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // A RIFF tag with no valid WAV structure after it.
    broken.write("RIFF and nothing else");
    broken.close();
    const CliResult result = run({"transcribe", "--model", model(), "--format", "txt", "-o", dir.filePath("out"),
                                  clip("en-digits-1.wav"), dir.filePath("broken.wav"), clip("en-digits-2.wav")});
    EXPECT_EQ(result.status, 1);
    // Each failure line begins with the failing file's path.
    EXPECT_TRUE(result.err.startsWith(dir.filePath("broken.wav") + ": Could not read the audio file")) << result.err.toStdString();
    QFile first(dir.filePath("out/en-digits-1.txt"));
    QFile last(dir.filePath("out/en-digits-2.txt"));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    ASSERT_TRUE(last.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), "three seven one\n");
    EXPECT_EQ(last.readAll(), "zero\n");
    // No output file is written for the file that failed.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out/broken.txt")));
}
