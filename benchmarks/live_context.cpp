// Does encoding a live segment over its own length (at least the engine's floor) instead of the
// whole 30-second window cost accuracy on trained weights? Each clip goes through the engine
// twice, the same samples both times: as a live segment (shortened context) and as a stream
// (whole windows, as files are transcribed). Prints a Markdown table, clip by clip, with the
// word error rate of each against the clip's words, and the totals.
//
//   bench-live_context [--model DIR] [--clips clips.json]
//
// The defaults are what tools/reference/run-real.sh leaves in ~/.cache/orvane-real (base
// weights and its clips); without them the benchmark says so and stops.
#include "core/benchmark/TranscriptionBenchmark.h"
#include "core/session/LanguageChoice.h"
#include "core/speech/WhisperEngine.h"
#include "inference/audio/AudioFileLoader.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

QString cell(QString text)
{
    text = text.trimmed().replace(QLatin1Char('|'), QStringLiteral("\\|"));
    return text.isEmpty() ? QStringLiteral("(nothing)") : text;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QString cache = qEnvironmentVariable("HOME") + QStringLiteral("/.cache/orvane-real");
    QString model = cache + QStringLiteral("/base"), clipsPath = cache + QStringLiteral("/clips/clips.json");
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--model") == 0) model = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--clips") == 0) clipsPath = QString::fromLocal8Bit(argv[i + 1]);
    }
    QFile clipsFile(clipsPath);
    if (!QFile::exists(model + QStringLiteral("/model.safetensors")) || !clipsFile.open(QIODevice::ReadOnly)) {
        std::printf("no trained weights at %s or clips at %s: run tools/reference/run-real.sh first\n",
                    qPrintable(model), qPrintable(clipsPath));
        return 0;
    }
    const QJsonArray clips = QJsonDocument::fromJson(clipsFile.readAll()).array();

    WhisperEngine engine(model);
    engine.load({}).waitForFinished();
    std::printf("| clip | words | whole window | WER | live context | WER |\n|---|---|---|---|---|---|\n");
    WordErrorCounts wholeTotal, liveTotal;
    double wholeSeconds = 0, liveSeconds = 0;
    for (const QJsonValue& value : clips) {
        const QJsonObject clip = value.toObject();
        const std::optional<LanguageChoice> language =
            LanguageChoice::from(clip.value("language").toString());
        if (!language) continue;
        const std::vector<float> samples = AudioFileLoader::load(clip.value("file").toString().toStdString());
        const QString words = clip.value("words").toString();

        Clock::time_point start = Clock::now();
        const QString whole = engine.transcribeStream(SpeechEngine::readerOf(samples), *language).result().text;
        wholeSeconds += since(start);
        start = Clock::now();
        const QString live = engine.transcribe(samples, *language).result().text;
        liveSeconds += since(start);

        const bool folded = true;
        const WordErrorCounts wholeCounts = TranscriptionBenchmark::counts(words, whole, folded);
        const WordErrorCounts liveCounts = TranscriptionBenchmark::counts(words, live, folded);
        wholeTotal += wholeCounts;
        liveTotal += liveCounts;
        std::printf("| %s | %s | %s | %.0f%% | %s | %.0f%% |\n", qPrintable(clip.value("name").toString()),
                    qPrintable(cell(words)), qPrintable(cell(whole)), wholeCounts.percent(), qPrintable(cell(live)),
                    liveCounts.percent());
        std::fflush(stdout);
    }
    std::printf("\nWER whole window %.1f%%, live context %.1f%% (%d reference words); time %.1f s vs %.1f s\n",
                wholeTotal.percent(), liveTotal.percent(), wholeTotal.referenceWords, wholeSeconds, liveSeconds);
    return 0;
}
