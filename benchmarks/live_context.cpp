// Do the engine's savings cost accuracy on trained weights? Each clip goes through the engine
// three times with the same samples: encoded over whole 30-second windows (as the model was
// trained), over its own length with the engine's floor (as live segments and file segments
// are), so again with the decoder's per-token layers in int8 (as the application runs), and
// with those layers' inputs in int8 too (integer products), and with the decoder in int8 and
// the encoder's products in integers (run it capped at a class without bfloat16 products,
// where that is meant to be used).
// Prints a Markdown table, clip by clip, with the word error rate of each against the clip's
// words, the totals and the time each took, and how many greedy windows each quantised variant
// decodes as its reference does. Then text while speaking: the clip's first 1, 2,
// 3... seconds read as the open utterance is read, how often a reading rewrites words the one
// before showed, and whether the final text is the same after those readings.
//
//   bench-live_context [--model DIR] [--clips clips.json]
//
// The defaults are what tools/reference/run-real.sh leaves in ~/.cache/orvane-real (base
// weights and its clips); without them the benchmark says so and stops.
#include "core/benchmark/TranscriptionBenchmark.h"
#include "core/session/LanguageChoice.h"
#include "core/speech/WhisperEngine.h"
#include "inference/audio/AudioFileLoader.h"
#include "inference/whisper/WhisperModel.h"
#include "support/CpuClassLine.h"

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
    CpuClassLine::print();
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

    const DataType type = WhisperModel::LoadOptions::preferredComputeType();
    WhisperEngine wholeEngine(model, {type, false}, 0);
    WhisperEngine engine(model, {type, false});
    WhisperEngine int8Engine(model, {type, true});
    WhisperEngine integerEngine(model, {type, true, true});
    WhisperEngine encoderEngine(model, {type, true, false, true});
    wholeEngine.load({}).waitForFinished();
    engine.load({}).waitForFinished();
    int8Engine.load({}).waitForFinished();
    integerEngine.load({}).waitForFinished();
    encoderEngine.load({}).waitForFinished();
    // The engine retries a window that looks failed by sampling, whose draws move with any change
    // of the numerics: the texts differ on clips the model cannot read, whatever the decoder. The
    // numerics alone are compared on greedy windows, each variant's model decoding every window
    // once at temperature 0, over its own length with the engine's floor.
    WhisperDecodingOptions greedy;
    greedy.temperatureFallbacks = 0;
    WhisperModel floatModel(model.toStdString(), {type, false}), int8Model(model.toStdString(), {type, true});
    WhisperModel integerModel(model.toStdString(), {type, true, true});
    WhisperModel encoderModel(model.toStdString(), {type, true, false, true});
    int windows = 0, int8Windows = 0, integerWindows = 0, encoderWindows = 0;
    std::printf("| clip | words | whole window | WER | own length | WER | own length, int8 decoder | WER "
                "| int8 decoder, int8 inputs | WER | int8 decoder, integer encoder | WER |\n"
                "|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    WordErrorCounts wholeTotal, liveTotal, int8Total, integerTotal, encoderTotal;
    double wholeSeconds = 0, liveSeconds = 0, int8Seconds = 0, integerSeconds = 0, encoderSeconds = 0;
    int clipsCompared = 0, int8Same = 0, integerSame = 0, encoderSame = 0;
    int readings = 0, rewrites = 0, wordsShown = 0, wordsRewritten = 0, finalsChanged = 0;
    QStringList provisionalRows;
    for (const QJsonValue& value : clips) {
        const QJsonObject clip = value.toObject();
        const std::optional<LanguageChoice> language =
            LanguageChoice::from(clip.value("language").toString());
        if (!language) continue;
        const std::vector<float> samples = AudioFileLoader::load(clip.value("file").toString().toStdString());
        const QString words = clip.value("words").toString();

        Clock::time_point start = Clock::now();
        const QString whole = wholeEngine.transcribe(samples, *language).result().text;
        wholeSeconds += since(start);
        start = Clock::now();
        const QString live = engine.transcribe(samples, *language).result().text;
        liveSeconds += since(start);
        start = Clock::now();
        const QString int8 = int8Engine.transcribe(samples, *language).result().text;
        int8Seconds += since(start);
        start = Clock::now();
        const QString integer = integerEngine.transcribe(samples, *language).result().text;
        integerSeconds += since(start);
        start = Clock::now();
        const QString encoded = encoderEngine.transcribe(samples, *language).result().text;
        encoderSeconds += since(start);
        ++clipsCompared;
        encoderSame += encoded == int8;
        int8Same += int8 == live;
        integerSame += integer == live;
        const auto greedyWindows = [&](WhisperModel& variant) {
            return variant.transcribe(samples, language->whisperCode().toStdString(), greedy,
                                      WhisperEngine::contextFloorSamples);
        };
        const auto sameWindows = [](const std::vector<WhisperResult>& a, const std::vector<WhisperResult>& b) {
            int same = 0;
            for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
                same += a[i].text == b[i].text;
            return same;
        };
        const auto reference = greedyWindows(floatModel), int8Greedy = greedyWindows(int8Model);
        windows += int(reference.size());
        int8Windows += sameWindows(reference, int8Greedy);
        integerWindows += sameWindows(reference, greedyWindows(integerModel));
        encoderWindows += sameWindows(int8Greedy, greedyWindows(encoderModel));

        // Text while speaking over the clip's growing start, then its final text once more.
        QStringList shown;
        QStringList steps;
        for (std::size_t end = 16000; end < samples.size(); end += 16000) {
            const std::vector<float> start(samples.begin(), samples.begin() + std::ptrdiff_t(end));
            const QStringList next =
                int8Engine.transcribeProvisional(start, *language).result().text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            int changed = 0;
            for (qsizetype i = 0; i < shown.size(); ++i)
                if (i >= next.size() || next[i] != shown[i]) ++changed;
            if (!shown.isEmpty()) {
                ++readings;
                rewrites += changed > 0;
                wordsShown += int(shown.size());
                wordsRewritten += changed;
            }
            steps << cell(next.join(QLatin1Char(' ')));
            shown = next;
        }
        const bool finalSame = int8Engine.transcribe(samples, *language).result().text == int8;
        finalsChanged += !finalSame;
        provisionalRows << QStringLiteral("| %1 | %2 | %3 |").arg(clip.value("name").toString(), steps.join(QStringLiteral(" / ")),
                                                                finalSame ? QStringLiteral("same") : QStringLiteral("CHANGED"));

        const bool folded = true;
        const WordErrorCounts wholeCounts = TranscriptionBenchmark::counts(words, whole, folded);
        const WordErrorCounts liveCounts = TranscriptionBenchmark::counts(words, live, folded);
        const WordErrorCounts int8Counts = TranscriptionBenchmark::counts(words, int8, folded);
        const WordErrorCounts integerCounts = TranscriptionBenchmark::counts(words, integer, folded);
        const WordErrorCounts encoderCounts = TranscriptionBenchmark::counts(words, encoded, folded);
        encoderTotal += encoderCounts;
        wholeTotal += wholeCounts;
        liveTotal += liveCounts;
        int8Total += int8Counts;
        integerTotal += integerCounts;
        std::printf("| %s | %s | %s | %.0f%% | %s | %.0f%% | %s | %.0f%% | %s | %.0f%% | %s | %.0f%% |\n",
                    qPrintable(clip.value("name").toString()), qPrintable(cell(words)), qPrintable(cell(whole)),
                    wholeCounts.percent(), qPrintable(cell(live)), liveCounts.percent(), qPrintable(cell(int8)),
                    int8Counts.percent(), qPrintable(cell(integer)), integerCounts.percent(),
                    qPrintable(cell(encoded)), encoderCounts.percent());
        std::fflush(stdout);
    }
    std::printf("\nWER whole window %.1f%%, own length %.1f%%, own length with int8 decoder %.1f%%, with int8 "
                "inputs too %.1f%% (%d reference words); time %.1f s, %.1f s, %.1f s, %.1f s\n",
                wholeTotal.percent(), liveTotal.percent(), int8Total.percent(), integerTotal.percent(),
                wholeTotal.referenceWords, wholeSeconds, liveSeconds, int8Seconds, integerSeconds);
    std::printf("texts identical to own length's float decoder: int8 decoder %d of %d clips, with int8 inputs %d of %d\n",
                int8Same, clipsCompared, integerSame, clipsCompared);
    std::printf("greedy windows identical to the float decoder's: int8 decoder %d of %d, with int8 inputs %d of %d; "
                "integer encoder to the int8 decoder's: %d of %d\n",
                int8Windows, windows, integerWindows, windows, encoderWindows, windows);
    std::printf("integer encoder (with the int8 decoder): WER %.1f%% against %.1f%%, time %.1f s against %.1f s, "
                "texts identical to the int8 decoder's %d of %d clips\n",
                encoderTotal.percent(), int8Total.percent(), encoderSeconds, int8Seconds, encoderSame, clipsCompared);
    std::printf("\n| clip | text while speaking, each second | final text after the readings |\n|---|---|---|\n%s\n",
                qPrintable(provisionalRows.join(QLatin1Char('\n'))));
    std::printf("\ntext while speaking: %d of %d readings rewrote words shown before (%.0f%%), %d of %d words "
                "shown were rewritten (%.1f%%); final text changed by the readings on %d clips\n",
                rewrites, readings, readings ? 100.0 * rewrites / readings : 0.0, wordsRewritten, wordsShown,
                wordsShown ? 100.0 * wordsRewritten / wordsShown : 0.0, finalsChanged);
    return 0;
}
