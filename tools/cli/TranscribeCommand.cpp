/*
 * Transcribes audio files with one loaded Whisper engine and renders each file's timed segments as
 * plain text, SubRip, WebVTT or JSON. runTranscribe parses the options and rejects an unknown
 * language, an unknown format or a missing file list with status 2. It then settles every output
 * path and checks that the target folder takes a file, all before loading the engine. Each file is
 * then transcribed and rendered in turn, and either printed to standard output or written
 * atomically to its path. A file that fails is reported and skipped, and the exit status becomes
 * 1.
 */
#include "FileTranscription.h"

#include "core/speech/WhisperEngine.h"
#include "core/subtitles/SubtitleCues.h"
#include "core/subtitles/SubtitleFormat.h"
#include "core/support/AtomicFile.h"
#include "core/support/DescribedError.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QTextStream>

#include <cmath>

namespace {

const char* const transcribeUsage = "usage: orvane-cli transcribe [--model DIR] [--language CODE] "
                          "[--format txt|srt|vtt|json] [-o OUT] FILE...\n";

const QStringList formats{QStringLiteral("txt"), QStringLiteral("srt"), QStringLiteral("vtt"),
                          QStringLiteral("json")};

// Rounds to three decimals: 1.23456 s becomes 1234.56, rounds to 1235 and comes back as 1.235 s.
double milliseconds(double seconds)
{
    return std::round(seconds * 1000) / 1000;
}

// Any format other than srt, vtt or json falls through to plain text, one line per segment; the
// caller has already limited format to the four known names.
QByteArray render(const QString& format, const QString& file, const QList<TimedText>& segments)
{
    if (format == QLatin1String("srt")) return SubtitleFormat::subRip(SubtitleCues::build(segments));
    if (format == QLatin1String("vtt")) return SubtitleFormat::webVtt(SubtitleCues::build(segments));
    if (format == QLatin1String("json")) {
        QJsonArray list;
        for (const TimedText& segment : segments)
            list.append(QJsonObject{{"start", milliseconds(segment.time.start)},
                                    {"end", milliseconds(segment.time.end)},
                                    {"text", segment.text}});
        // The input path is stored beside the segments exactly as it was given on the command
        // line.
        return QJsonDocument(QJsonObject{{"file", file}, {"segments", list}}).toJson();
    }
    QByteArray text;
    for (const TimedText& segment : segments) text += segment.text.toUtf8() + '\n';
    return text;
}

} // namespace

int runTranscribe(const QStringList& arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QString modelFolder;
    QString languageCode = QStringLiteral("en");
    QString format = QStringLiteral("txt");
    QString output;
    QStringList files;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool takesValue = argument == QLatin1String("--model") || argument == QLatin1String("--language")
            || argument == QLatin1String("--format") || argument == QLatin1String("-o");
        // An option given last, with no value after it, fails this test and falls into the
        // unknown-option branch, so a trailing "--model" is reported as unknown.
        if (takesValue && i + 1 < arguments.size()) {
            const QString& value = arguments[++i];
            if (argument == QLatin1String("--model")) modelFolder = value;
            else if (argument == QLatin1String("--language")) languageCode = value;
            else if (argument == QLatin1String("--format")) format = value;
            else output = value;
        } else if (argument.startsWith(QLatin1Char('-'))) {
            err << "orvane-cli transcribe: unknown option " << argument << '\n' << transcribeUsage;
            return 2;
        } else {
            files << argument;
        }
    }
    const std::optional<LanguageChoice> language = FileTranscription::parseLanguage(languageCode);
    if (!language) {
        err << "orvane-cli transcribe: unknown language " << languageCode << '\n';
        return 2;
    }
    if (!formats.contains(format)) {
        err << "orvane-cli transcribe: unknown format " << format << " (txt, srt, vtt or json)\n";
        return 2;
    }
    if (files.isEmpty()) {
        err << transcribeUsage;
        return 2;
    }
    // Several files go to one folder, a file each; only plain text can share the terminal.
    const bool outputIsFolder = !output.isEmpty() && (files.size() > 1 || QFileInfo(output).isDir());
    if (files.size() > 1 && output.isEmpty() && format != QLatin1String("txt")) {
        err << "orvane-cli transcribe: several files in " << format << " need -o FOLDER\n";
        return 2;
    }
    if (outputIsFolder && !QDir().mkpath(output)) {
        err << "orvane-cli transcribe: cannot create the folder " << output << '\n';
        return 1;
    }
    // Where each file's text goes, settled before any work: two inputs of one name would write
    // one output over the other, and a folder that takes no file would be found only at the end.
    QStringList paths;
    if (!output.isEmpty()) {
        for (const QString& file : files) {
            const QString path = outputIsFolder
                ? QDir(output).filePath(QFileInfo(file).completeBaseName() + u'.' + format)
                : output;
            // paths grows in step with files, so the index found here is also the index of the
            // earlier input.
            if (const qsizetype earlier = paths.indexOf(path); earlier >= 0) {
                err << "orvane-cli transcribe: " << files[earlier] << " and " << file
                    << " would both be written to " << path << "; give them different names\n";
                return 2;
            }
            paths << path;
        }
        const QString folder = outputIsFolder ? output : QFileInfo(output).absolutePath();
        // The probe is removed when it goes out of scope at the end of this block, so the check
        // leaves no file behind.
        QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".orvane-probe-XXXXXX")));
        if (!probe.open()) {
            err << "orvane-cli transcribe: cannot write in " << folder << ": " << probe.errorString() << '\n';
            return 1;
        }
    }

    // Loading comes after every check, so no model is loaded for a command that would fail them.
    const std::unique_ptr<WhisperEngine> engine = FileTranscription::loadEngine(modelFolder, err);
    if (!engine) return 1;
    // A file that fails does not stop the ones after it; the status says that one did.
    int status = 0;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString& file = files[i];
        // With several inputs on the terminal, a "# FILE" header separates their texts. Flushing
        // keeps the header ahead of any error printed for that file on standard error.
        if (output.isEmpty() && files.size() > 1) {
            out << "# " << file << '\n';
            out.flush();
        }
        QByteArray rendered;
        try {
            rendered = render(format, file, FileTranscription::transcribe(*engine, file, *language));
        } catch (...) {
            // Whatever it is, out of memory included, it ends this file with a message.
            err << file << ": " << DescribedError::descriptionOf(std::current_exception()) << '\n';
            err.flush();
            status = 1;
            continue;
        }
        if (output.isEmpty()) {
            out << QString::fromUtf8(rendered);
            out.flush();
            continue;
        }
        // paths[i] belongs to files[i]. A returned message means the write failed; an empty result
        // means it succeeded.
        if (const std::optional<QString> failure = AtomicFile::write(paths[i], rendered)) {
            err << paths[i] << ": " << *failure << '\n';
            err.flush();
            status = 1;
        }
    }
    return status;
}
