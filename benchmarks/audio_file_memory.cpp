// Memory and time of decoding a one-hour audio file.
//
//   bench-audio_file_memory [minutes]
//
// Builds a long file from the 30-second speech fixture (repeated, resampled to 44.1 kHz stereo,
// FLAC) in a temporary folder with sox, then measures in this process:
// 1. the loader alone: the whole file decoded to 16 kHz mono float samples;
// 2. preparing the file as the application does: decoding plus cutting into segments, which
//    are copies of parts of the samples.
// For each: wall time, the sample buffer's size, and the peak resident memory above what the
// process held before (VmHWM, reset between the phases through /proc/self/clear_refs).
#include "core/speech/AudioFileTranscriber.h"
#include "inference/audio/AudioFileLoader.h"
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

bool makeLongFile(const QString& path, int minutes)
{
    const QString clip = QStringLiteral(ORVANE_FIXTURES_DIR "/audio/en-segments-30s.wav");
    QStringList arguments;
    for (int i = 0; i < minutes * 2; ++i) arguments << clip;
    arguments << QStringLiteral("-r") << QStringLiteral("44100") << QStringLiteral("-c")
              << QStringLiteral("2") << path;
    QProcess sox;
    sox.start(QStringLiteral("sox"), arguments);
    return sox.waitForFinished(-1) && sox.exitStatus() == QProcess::NormalExit && sox.exitCode() == 0;
}

template <typename F>
void measure(const char* name, F&& run)
{
    ProcessMemory::resetPeak();
    const long before = ProcessMemory::statusKilobytes("VmRSS:");
    const auto start = Clock::now();
    const auto [samples, extra] = run();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long peak = ProcessMemory::statusKilobytes("VmHWM:");
    std::printf("%-8s %8.1f s  samples %10zu (%6.1f MB)  segment copies %6.1f MB  peak RSS +%6.1f MB\n",
                name, seconds, samples, megabytes(double(samples) * 4), megabytes(double(extra) * 4),
                double(peak - before) / 1000.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.flac"));
    std::printf("generating %d minutes of 44.1 kHz stereo FLAC with sox...\n", minutes);
    if (!makeLongFile(path, minutes)) {
        std::fprintf(stderr, "sox could not write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("file %.1f MB; expected samples %.1f MB\n", megabytes(double(QFile(path).size())),
                megabytes(double(minutes) * 60 * 16000 * 4));

    measure("loader", [&] {
        const std::vector<float> samples = AudioFileLoader::load(QFile::encodeName(path).toStdString());
        return std::pair<size_t, size_t>(samples.size(), 0);
    });
    measure("prepare", [&] {
        const PreparedAudioFile prepared = AudioFileTranscriber::prepare(path);
        size_t copies = 0;
        for (const auto& segment : prepared.segments) copies += segment.size();
        return std::pair<size_t, size_t>(prepared.samples.size(), copies);
    });
    return 0;
}
