#pragma once

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

// Audio-shaped inputs for the segmenter tests: blocks of exactly known level and a reader for the
// 16-bit mono WAV speech fixtures.
namespace SegmenterSignals {

constexpr int frame = 320;

// Alternating +amplitude/-amplitude: the RMS is exactly `amplitude`, whatever the block length.
inline std::vector<float> tone(int count, float amplitude)
{
    std::vector<float> samples(count);
    for (int i = 0; i < count; ++i) samples[i] = i % 2 ? -amplitude : amplitude;
    return samples;
}

inline float amplitudeAt(float decibels)
{
    return std::pow(10.0f, decibels / 20.0f);
}

// Deterministic noise in [-amplitude, amplitude], every sample distinct enough to trace where
// delivered samples came from.
inline std::vector<float> noise(int count, float amplitude, unsigned seed = 1)
{
    std::vector<float> samples(count);
    unsigned state = seed;
    for (int i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        samples[i] = amplitude * (float(state >> 8) / float(1u << 24) * 2.0f - 1.0f);
    }
    return samples;
}

inline void add(std::vector<float>& stream, const std::vector<float>& block)
{
    stream.insert(stream.end(), block.begin(), block.end());
}

inline std::vector<float> readWav16Mono(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot open " + path.toStdString());
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") throw std::runtime_error("not a WAV file");
    qsizetype offset = 12;
    while (offset + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(offset, 4);
        const auto size = qFromLittleEndian<quint32>(bytes.constData() + offset + 4);
        const char* body = bytes.constData() + offset + 8;
        if (id == "fmt ") {
            const auto channels = qFromLittleEndian<quint16>(body + 2);
            const auto bits = qFromLittleEndian<quint16>(body + 14);
            if (channels != 1 || bits != 16) throw std::runtime_error("expected 16-bit mono");
        } else if (id == "data") {
            std::vector<float> samples(size / 2);
            for (size_t i = 0; i < samples.size(); ++i) {
                samples[i] = float(qFromLittleEndian<qint16>(body + 2 * i)) / 32768.0f;
            }
            return samples;
        }
        offset += 8 + size + (size & 1);
    }
    throw std::runtime_error("no data chunk");
}

} // namespace SegmenterSignals
