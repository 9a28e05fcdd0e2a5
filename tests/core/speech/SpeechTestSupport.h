#pragma once

#include "support/Fixtures.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

// Helpers shared by the speech tests of this folder.
namespace SpeechTestSupport {

inline QString tinyModel() { return Fixtures::path(QStringLiteral("whisper-tiny-digits")); }
inline QString clip(const QString& name) { return Fixtures::path(QStringLiteral("audio/") + name); }

// A mono 16-bit PCM WAV file at 16 kHz holding the given samples.
inline void writeWav(const QString& path, const std::vector<float>& samples)
{
    QByteArray data;
    auto put = [&data](auto value) { data.append(reinterpret_cast<const char*>(&value), sizeof value); };
    const uint32_t bytes = uint32_t(samples.size() * 2);
    data.append("RIFF");
    put(uint32_t(36 + bytes));
    data.append("WAVEfmt ");
    put(uint32_t(16));
    put(uint16_t(1));
    put(uint16_t(1));
    put(uint32_t(16000));
    put(uint32_t(32000));
    put(uint16_t(2));
    put(uint16_t(16));
    data.append("data");
    put(bytes);
    for (float s : samples) put(int16_t(s * 32767.0f));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(data);
}

} // namespace SpeechTestSupport
