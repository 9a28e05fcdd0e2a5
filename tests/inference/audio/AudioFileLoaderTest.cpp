#include "inference/audio/AudioDecodeError.h"
#include "inference/audio/AudioFileLoader.h"
#include "support/Fixtures.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string fixture(const char* name) { return Fixtures::path(QStringLiteral("audio/") + name).toStdString(); }

double rms(const std::vector<float>& samples)
{
    double sum = 0;
    for (float s : samples) sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

template <typename T>
void put(std::ofstream& out, T value)
{
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

// A 16-bit PCM WAV file; frames are interleaved across channels.
void writeWav(const std::string& path, int rate, int channels, const std::vector<int16_t>& frames)
{
    std::ofstream out(path, std::ios::binary);
    const uint32_t bytes = uint32_t(frames.size() * 2);
    out.write("RIFF", 4);
    put<uint32_t>(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    put<uint32_t>(out, 16);
    put<uint16_t>(out, 1);
    put<uint16_t>(out, uint16_t(channels));
    put<uint32_t>(out, uint32_t(rate));
    put<uint32_t>(out, uint32_t(rate * channels * 2));
    put<uint16_t>(out, uint16_t(channels * 2));
    put<uint16_t>(out, 16);
    out.write("data", 4);
    put<uint32_t>(out, bytes);
    for (int16_t f : frames) put(out, f);
}

// A mono 32-bit float WAV file at 16 kHz.
void writeFloatWav(const std::string& path, const std::vector<float>& samples)
{
    std::ofstream out(path, std::ios::binary);
    const uint32_t bytes = uint32_t(samples.size() * 4);
    out.write("RIFF", 4);
    put<uint32_t>(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    put<uint32_t>(out, 16);
    put<uint16_t>(out, 3);
    put<uint16_t>(out, 1);
    put<uint32_t>(out, 16000);
    put<uint32_t>(out, 64000);
    put<uint16_t>(out, 4);
    put<uint16_t>(out, 32);
    out.write("data", 4);
    put<uint32_t>(out, bytes);
    for (float s : samples) put(out, s);
}

} // namespace

// The same utterance rendered into every container: each must come out as 16 kHz mono with the
// length and loudness of the 16 kHz mono original.
TEST(AudioFileLoader, EveryFormatDecodesToTheSameLengthAndLevel)
{
    const std::vector<float> reference = AudioFileLoader::load(fixture("en-digits-1.wav"));
    ASSERT_EQ(reference.size(), 28244u); // 1.765 s at 16 kHz
    const double referenceLevel = rms(reference);
    ASSERT_GT(referenceLevel, 0.01);

    struct Case {
        const char* file;
        // Lossy codecs add encoder delay and padding, which shifts length and mean level.
        double lengthTolerance; // seconds
        double levelTolerance;  // fraction of the original's RMS
    };
    for (const Case& c : {Case{"en-digits-1-44k-stereo.wav", 0.002, 0.03},
                          Case{"en-digits-1.flac", 0.002, 0.03}, Case{"en-digits-1.aiff", 0.002, 0.03},
                          Case{"en-digits-1.caf", 0.002, 0.03}, Case{"en-digits-1.mp3", 0.08, 0.1},
                          Case{"en-digits-1.m4a", 0.08, 0.1}}) {
        SCOPED_TRACE(c.file);
        const std::vector<float> samples = AudioFileLoader::load(fixture(c.file));
        EXPECT_NEAR(double(samples.size()) / 16000.0, 1.765, c.lengthTolerance);
        EXPECT_NEAR(rms(samples) / referenceLevel, 1.0, c.levelTolerance);
    }
}

TEST(AudioFileLoader, AveragesAllChannelsAndResamples)
{
    QTemporaryDir dir;
    // Three channels at 8 kHz for one second: a steady value in the first channel only.
    std::vector<int16_t> frames;
    for (int i = 0; i < 8000; ++i) frames.insert(frames.end(), {int16_t(9000), int16_t(0), int16_t(0)});
    const std::string path = (dir.path() + "/three.wav").toStdString();
    writeWav(path, 8000, 3, frames);

    const std::vector<float> samples = AudioFileLoader::load(path);
    EXPECT_NEAR(double(samples.size()), 16000.0, 32.0);
    // Away from the edges, where the resampling filter rings, the level is the channel mean.
    EXPECT_NEAR(samples[8000], 9000.0 / 32768.0 / 3.0, 1e-3);
}

TEST(AudioFileLoader, UnreadableFilesGiveReadableErrors)
{
    QTemporaryDir dir;
    const std::string garbage = (dir.path() + "/garbage.wav").toStdString();
    std::ofstream(garbage) << std::string(4096, 'x');
    const std::string empty = (dir.path() + "/empty.mp3").toStdString();
    std::ofstream{empty};

    for (const std::string& path : {garbage, empty, (dir.path() + "/missing.flac").toStdString()}) {
        SCOPED_TRACE(path);
        try {
            AudioFileLoader::load(path);
            ADD_FAILURE() << "expected an AudioDecodeError";
        } catch (const AudioDecodeError& error) {
            const std::string message = error.what();
            EXPECT_GT(message.size(), 5u);
            EXPECT_EQ(message.find("Error number"), std::string::npos) << message;
        }
    }
}

TEST(AudioFileLoader, HeaderOnlyWavGivesNoSamples)
{
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/silent.wav").toStdString();
    writeWav(path, 16000, 1, {});
    EXPECT_TRUE(AudioFileLoader::load(path).empty());
}

TEST(AudioFileLoader, FloatFilesWithNonFiniteOrOversizedValuesComeOutInRange)
{
    QTemporaryDir dir;
    std::vector<float> written(16000, 0.25f);
    const float bad[] = {std::nanf(""), INFINITY, -INFINITY, 1e30f, -3.0f};
    for (size_t i = 0; i < std::size(bad); ++i) written[4000 + 1000 * i] = bad[i];
    const std::string path = (dir.path() + "/odd.wav").toStdString();
    writeFloatWav(path, written);

    const std::vector<float> samples = AudioFileLoader::load(path);
    ASSERT_EQ(samples.size(), written.size());
    for (float s : samples) ASSERT_TRUE(std::isfinite(s) && std::fabs(s) <= 1.0f) << s;
    EXPECT_EQ(samples[100], 0.25f);
    EXPECT_EQ(samples[4000], 0.0f);
    EXPECT_EQ(samples[5000], 1.0f);
    EXPECT_EQ(samples[6000], -1.0f);
}
