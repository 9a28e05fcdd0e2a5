#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

// A mono 16-bit PCM WAV file of the samples (from -1 to 1) whose header states the given rate,
// true or not.
inline QByteArray wavBytes(const std::vector<float>& samples, uint32_t rate)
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
    put(rate);
    put(uint32_t(rate * 2));
    put(uint16_t(2));
    put(uint16_t(16));
    data.append("data");
    put(bytes);
    for (float s : samples) put(int16_t(s * 32767.0f));
    return data;
}

// A short tone file whose header claims one sample a second: its 200 samples would last over
// three minutes.
inline QByteArray oneHertzWav()
{
    std::vector<float> samples(200);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = i % 2 ? 0.25f : -0.25f;
    return wavBytes(samples, 1);
}
