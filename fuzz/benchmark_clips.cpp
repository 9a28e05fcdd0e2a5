// A benchmark clip list: rejected with BenchmarkParseError, or clips with a file name each,
// which are then scored against their references.
#include "core/benchmark/BenchmarkParseError.h"
#include "core/benchmark/TranscriptionBenchmark.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const QList<BenchmarkClip> clips = TranscriptionBenchmark::parseClips(text);
        QList<std::pair<QString, QString>> pairs;
        for (const BenchmarkClip& clip : clips) {
            if (clip.file.isEmpty())
                std::abort();
            pairs.append({clip.reference, clip.file});
        }
        const BenchmarkSummary summary = TranscriptionBenchmark::summary(pairs);
        if (summary.scoredClips + summary.silenceClips != pairs.size())
            std::abort();
    } catch (const BenchmarkParseError& error) {
        if (error.lineNumber() < 1)
            std::abort();
    }
    return 0;
}
