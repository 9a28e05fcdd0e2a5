#pragma once

#include "core/session/EngineError.h"
#include "core/speech/AudioFileTranscriber.h"
#include "inference/audio/AudioFileLoader.h"
#include "support/Fixtures.h"
#include "support/WavBytes.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

// Helpers shared by the speech tests of this folder.
namespace SpeechTestSupport {

inline QString tinyModel() { return Fixtures::path(QStringLiteral("whisper-tiny-digits")); }
inline QString clip(const QString& name) { return Fixtures::path(QStringLiteral("audio/") + name); }

// A whole file decoded, as the engine expects it.
inline std::vector<float> samples(const QString& path)
{
    return AudioFileLoader::load(QFile::encodeName(path).toStdString());
}

// Everything a reader gives, up to its end, asked for in blocks of the given size.
inline std::vector<float> drain(const SpeechEngine::SampleReader& read, size_t block = 4096)
{
    std::vector<float> all;
    for (std::vector<float> next = read(block); !next.empty(); next = read(block))
        all.insert(all.end(), next.begin(), next.end());
    return all;
}

// Each segment of a file in turn, as an engine reads them.
inline std::vector<std::vector<float>> segments(AudioFileTranscriber& file)
{
    std::vector<std::vector<float>> all;
    for (int i = 0; i < file.segmentCount(); ++i) all.push_back(drain(file.nextSegment()));
    return all;
}

// A mono 16-bit PCM WAV file holding the given samples, at 16 kHz unless the header is to claim
// another rate.
inline void writeWav(const QString& path, const std::vector<float>& samples, uint32_t rate = 16000)
{
    const QByteArray data = wavBytes(samples, rate);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(data);
}

// The engine error an operation throws; a test failure when it throws none.
inline EngineError engineFailure(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const EngineError& error) {
        return error;
    }
    ADD_FAILURE() << "expected an EngineError";
    return EngineError::notLoaded();
}

} // namespace SpeechTestSupport
