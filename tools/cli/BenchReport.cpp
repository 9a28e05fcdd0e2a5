/*
 * Loads a reference clip list and prints per-clip hypotheses, followed by a single line with raw
 * and folded word error rates and clip counts.
 */
#include "BenchReport.h"

#include "core/benchmark/BenchmarkParseError.h"
#include "core/benchmark/TranscriptionBenchmark.h"

#include <QFile>

namespace BenchReport {

std::optional<QList<BenchmarkClip>> readClips(const QString& path, QTextStream& err)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        err << "orvane-cli bench: cannot read " << path << ": " << file.errorString() << '\n';
        return std::nullopt;
    }
    try {
        return TranscriptionBenchmark::parseClips(QString::fromUtf8(file.readAll()));
    } catch (const BenchmarkParseError& error) {
        // Only the parse error's own description is printed, without the file path.
        err << error.description() << '\n';
        return std::nullopt;
    }
}

void print(const QList<BenchmarkClip>& clips, const QStringList& hypotheses, QTextStream& out)
{
    QList<std::pair<QString, QString>> pairs;
    for (qsizetype i = 0; i < clips.size(); ++i) {
        // value() yields an empty string past the end, so a hypothesis list shorter than the clips
        // scores the extra clips as empty.
        const QString hypothesis = hypotheses.value(i);
        out << clips[i].file << '\t' << hypothesis << '\n';
        pairs.append({clips[i].reference, hypothesis});
    }
    const BenchmarkSummary summary = TranscriptionBenchmark::summary(pairs);
    // Both rates are printed with two decimals, so 12.3456 becomes "12.35".
    out << "WER " << QString::number(summary.counts.percent(), 'f', 2) << "% folded "
        << QString::number(summary.foldedCounts.percent(), 'f', 2) << "% scored "
        << summary.scoredClips << " silence " << summary.silenceClips << " hallucinated "
        << summary.hallucinatedClips << '\n';
}

} // namespace BenchReport
