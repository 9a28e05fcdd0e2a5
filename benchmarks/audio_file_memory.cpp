// Memory and time of reading a long audio file for transcription.
//
//   bench-audio_file_memory [minutes]
//
// Builds two files of that length in a temporary folder with sox: speech (the 30-second fixture
// repeated, resampled to 44.1 kHz stereo, FLAC) and silence (16 kHz mono WAV). Then measures in
// this process:
// 1. loader: the speech file decoded whole to 16 kHz mono float samples (what clips use);
// 2. open: the speech file read through once, counting its segments;
// 3. segments: every segment of the speech file read in turn, as the engine reads them;
// 4. silence: the silent file transcribed as the application does, with the tiny fixture
//    Whisper model: the segmenter finds nothing, so the whole file is one segment that the
//    engine reads window by window. Memory is counted above the loaded model.
// For each: wall time, the samples read, and the peak resident memory above what the process
// held before (VmHWM, reset between the phases through /proc/self/clear_refs).
#include "core/speech/AudioFileTranscriber.h"
#include "core/speech/WhisperEngine.h"
#include "inference/audio/AudioFileLoader.h"
#include "support/CpuClassLine.h"
#include "support/ProcessMemory.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double megabytes(double bytes) { return bytes / 1e6; }

bool sox(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("sox"), arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

bool makeSpeechFile(const QString& path, int minutes)
{
    const QString clip = QStringLiteral(ORVANE_FIXTURES_DIR "/audio/en-segments-30s.wav");
    QStringList arguments;
    for (int i = 0; i < minutes * 2; ++i) arguments << clip;
    arguments << QStringLiteral("-r") << QStringLiteral("44100") << QStringLiteral("-c")
              << QStringLiteral("2") << path;
    return sox(arguments);
}

bool makeSilentFile(const QString& path, int minutes)
{
    return sox({QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), path, QStringLiteral("trim"),
                QStringLiteral("0"), QString::number(minutes * 60)});
}

template <typename F>
void measure(const char* name, F&& run)
{
    ProcessMemory::resetPeak();
    const long before = ProcessMemory::statusKilobytes("VmRSS:");
    const auto start = Clock::now();
    const size_t samples = run();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long peak = ProcessMemory::statusKilobytes("VmHWM:");
    std::printf("%-9s %8.1f s  samples %10zu (%7.1f MB)  peak RSS +%6.1f MB\n", name, seconds, samples,
                megabytes(double(samples) * 4), double(peak - before) / 1000.0);
}

} // namespace

int main(int argc, char** argv)
{
    CpuClassLine::print();
    QCoreApplication app(argc, argv);
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    QTemporaryDir dir;
    const QString speech = dir.filePath(QStringLiteral("long.flac"));
    const QString silence = dir.filePath(QStringLiteral("silent.wav"));
    std::printf("generating %d minutes of speech (44.1 kHz stereo FLAC) and of silence (WAV) with sox...\n",
                minutes);
    if (!makeSpeechFile(speech, minutes) || !makeSilentFile(silence, minutes)) {
        std::fprintf(stderr, "sox could not write the files in %s\n", qPrintable(dir.path()));
        return 1;
    }
    std::printf("files %.1f MB and %.1f MB; a whole decoded file %.1f MB\n",
                megabytes(double(QFile(speech).size())), megabytes(double(QFile(silence).size())),
                megabytes(double(minutes) * 60 * 16000 * 4));

    measure("loader", [&] { return AudioFileLoader::load(QFile::encodeName(speech).toStdString()).size(); });
    measure("open", [&] {
        const AudioFileTranscriber file = AudioFileTranscriber::open(speech);
        return size_t(file.duration() * 16000);
    });
    AudioFileTranscriber file = AudioFileTranscriber::open(speech);
    measure("segments", [&] {
        size_t total = 0;
        for (int i = 0; i < file.segmentCount(); ++i) {
            const AudioFileTranscriber::SampleReader read = file.nextSegment();
            for (auto block = read(AudioFileTranscriber::windowSamples); !block.empty();
                 block = read(AudioFileTranscriber::windowSamples))
                total += block.size();
        }
        return total;
    });

    WhisperEngine engine(QStringLiteral(ORVANE_FIXTURES_DIR "/whisper-tiny-digits"));
    engine.load({}).waitForFinished();
    measure("silence", [&] {
        AudioFileTranscriber quiet = AudioFileTranscriber::open(silence);
        for (int i = 0; i < quiet.segmentCount(); ++i)
            engine.transcribeStream(quiet.nextSegment(), LanguageChoice::english).waitForFinished();
        return size_t(quiet.duration() * 16000);
    });
    return 0;
}
