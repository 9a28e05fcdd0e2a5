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
#include <QTextStream>

#include <cmath>

namespace {

const char* const transcribeUsage = "usage: orvane-cli transcribe [--model DIR] [--language CODE] "
                          "[--format txt|srt|vtt|json] [-o OUT] FILE...\n";

const QStringList formats{QStringLiteral("txt"), QStringLiteral("srt"), QStringLiteral("vtt"),
                          QStringLiteral("json")};

double milliseconds(double seconds)
{
    return std::round(seconds * 1000) / 1000;
}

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

    const std::unique_ptr<WhisperEngine> engine = FileTranscription::loadEngine(modelFolder, err);
    if (!engine) return 1;
    for (const QString& file : files) {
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
            return 1;
        }
        if (output.isEmpty()) {
            out << QString::fromUtf8(rendered);
            out.flush();
            continue;
        }
        const QString path = outputIsFolder
            ? QDir(output).filePath(QFileInfo(file).completeBaseName() + u'.' + format)
            : output;
        if (const std::optional<QString> failure = AtomicFile::write(path, rendered)) {
            err << path << ": " << *failure << '\n';
            return 1;
        }
    }
    return 0;
}
