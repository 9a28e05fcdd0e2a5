// Applying a replacement dictionary of 200 or 10 000 entries to a 100 000-word transcript, and
// compiling it.
#include "core/dictionary/TranscriptDictionary.h"
#include "support/CpuClassLine.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

namespace {

// Every fourth entry is a two-word phrase: "term0 phrase", "term4 phrase". The others are single
// words. Each maps to "Replacement" plus its index.
QList<DictionaryEntry> entries(int count)
{
    QList<DictionaryEntry> list;
    for (int i = 0; i < count; ++i) {
        // A mix of single words and two-word phrases, as users write them.
        const QString source = i % 4 == 0 ? QStringLiteral("term%1 phrase").arg(i)
                                          : QStringLiteral("term%1").arg(i);
        list.append(DictionaryEntry(source, QStringLiteral("Replacement%1").arg(i)));
    }
    return list;
}

QString transcript(int words)
{
    static const QStringList common{"the", "and", "speech", "is", "a", "model", "Of", "to",
                                    "translation", "segment", "über", "naïve", "text", "we"};
    // The fixed seed makes every run build the same transcript.
    QRandomGenerator random(7);
    QString text;
    text.reserve(words * 7);
    for (int i = 0; i < words; ++i) {
        // About one word in fifty is a dictionary source.
        if (random.bounded(50) == 0) text += QStringLiteral("Term%1").arg(random.bounded(200));
        else text += common[random.bounded(common.size())];
        // Ends every twelfth word with a newline, the rest with a space.
        text += (i % 12 == 11) ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    return text;
}

void applyToTranscript(benchmark::State& state)
{
    // Both the dictionary and the text are built before the loop, so only applying them is timed.
    const TranscriptDictionary dictionary(entries(int(state.range(1))));
    const QString text = transcript(int(state.range(0)));
    qsizetype matches = 0;
    for (auto _ : state) {
        const auto result = dictionary.applyWithCount(text);
        matches = result.count;
        benchmark::DoNotOptimize(result.text.data());
    }
    // The text never changes between iterations, so the last iteration's count stands for all.
    state.counters["matches"] = double(matches);
    state.counters["chars"] = double(text.size());
}
BENCHMARK(applyToTranscript)
    ->Args({100000, 200})
    ->Args({100000, 10000})
    ->ArgNames({"words", "entries"})
    ->Unit(benchmark::kMillisecond);

void compileDictionary(benchmark::State& state)
{
    const QList<DictionaryEntry> list = entries(int(state.range(0)));
    // Builds and discards a dictionary each iteration; isEmpty gives DoNotOptimize a value that
    // depends on it.
    for (auto _ : state) benchmark::DoNotOptimize(TranscriptDictionary(list).isEmpty());
}
BENCHMARK(compileDictionary)->Arg(200)->Arg(10000)->ArgName("entries")->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return CpuClassLine::runGoogleBenchmarks(argc, argv);
}
