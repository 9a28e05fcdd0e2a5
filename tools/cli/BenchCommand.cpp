/*
 * Runs the bench subcommand. It reads a reference clip list and gets one hypothesis per clip,
 * either from a hypotheses file or by transcribing the clips with a model. It then passes both to
 * BenchReport::print for scoring. Exactly one of --hypotheses or --model must be given, together
 * with a single reference list. Usage errors and unreadable or malformed files return 2, and a
 * failed transcription returns 1.
 */
#include "BenchReport.h"
#include "FileTranscription.h"

#include "core/benchmark/BenchmarkParseError.h"
#include "core/benchmark/TranscriptionBenchmark.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <QTextStream>

namespace {

const char* const benchUsage = "usage: orvane-cli bench --hypotheses HYP.tsv REFERENCES.tsv\n"
                          "       orvane-cli bench --model DIR [--language CODE] REFERENCES.tsv\n";

// Hypotheses by file name; a later line for the same file replaces an earlier one.
std::optional<QHash<QString, QString>> readHypotheses(const QString& path, QTextStream& err)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        err << "orvane-cli bench: cannot read " << path << ": " << file.errorString() << '\n';
        return std::nullopt;
    }
    // Same layout as the clip list, with the hypothesis in place of the reference.
    try {
        QHash<QString, QString> hypotheses;
        for (const BenchmarkClip& line :
             TranscriptionBenchmark::parseClips(QString::fromUtf8(file.readAll()))) {
            hypotheses.insert(line.file, line.reference);
        }
        return hypotheses;
    } catch (const BenchmarkParseError& error) {
        // Reports the line number and text from the parse error, so the message names this file's
        // layout rather than the clip list's.
        err << path << " line " << error.lineNumber() << " is not \"file<TAB>hypothesis\": "
            << error.line() << '\n';
        return std::nullopt;
    }
}

} // namespace

int runBench(const QStringList& arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QString hypothesesPath;
    QString modelFolder;
    // Read only on the --model path; the hypotheses path never looks at the language.
    QString languageCode = QStringLiteral("en");
    QStringList positional;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // An option given as the last argument has no value, so it falls through to the "--"
        // branch. For example, a trailing "--model" is reported as an unknown option.
        if (arguments[i] == QLatin1String("--hypotheses") && i + 1 < arguments.size()) {
            hypothesesPath = arguments[++i];
        } else if (arguments[i] == QLatin1String("--model") && i + 1 < arguments.size()) {
            modelFolder = arguments[++i];
        } else if (arguments[i] == QLatin1String("--language") && i + 1 < arguments.size()) {
            languageCode = arguments[++i];
        } else if (arguments[i].startsWith(QLatin1String("--"))) {
            err << "orvane-cli bench: unknown option " << arguments[i] << '\n' << benchUsage;
            return 2;
        } else {
            positional << arguments[i];
        }
    }
    // Comparing the two isEmpty results rejects both options set as well as neither set.
    if (hypothesesPath.isEmpty() == modelFolder.isEmpty() || positional.size() != 1) {
        err << benchUsage;
        return 2;
    }

    const auto clips = BenchReport::readClips(positional.first(), err);
    if (!clips) return 2;
    if (!modelFolder.isEmpty()) {
        QStringList files;
        for (const BenchmarkClip& clip : *clips) files << clip.file;
        const auto transcribed = FileTranscription::transcribeClips(
            files, QFileInfo(positional.first()).absolutePath(), modelFolder, languageCode, err);
        if (!transcribed) return 1;
        BenchReport::print(*clips, *transcribed, out);
        return 0;
    }
    const auto hypotheses = readHypotheses(hypothesesPath, err);
    if (!hypotheses) return 2;

    QStringList ordered;
    // A clip with no line in the hypotheses file gets an empty string from value(), so it is still
    // scored, as an empty hypothesis.
    for (const BenchmarkClip& clip : *clips) ordered << hypotheses->value(clip.file);
    BenchReport::print(*clips, ordered, out);
    return 0;
}
