#include "inference/audio/AudioDecodeError.h"
#include "inference/audio/AudioFileDecoder.h"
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
void writeFloatWav(const std::string& path, const std::vector<float>& samples, uint32_t rate = 16000)
{
    std::ofstream out(path, std::ios::binary);
    const uint32_t bytes = uint32_t(samples.size() * 4);
    out.write("RIFF", 4);
    put<uint32_t>(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    put<uint32_t>(out, 16);
    put<uint16_t>(out, 3);
    put<uint16_t>(out, 1);
    put<uint32_t>(out, rate);
    put<uint32_t>(out, rate * 4);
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

// NaN and infinities are no sound at all: silence, never full scale, which the model would hear
// as speech. Finite values beyond full scale are clipped.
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
    EXPECT_EQ(samples[5000], 0.0f);
    EXPECT_EQ(samples[6000], 0.0f);
    EXPECT_EQ(samples[7000], 1.0f);
    EXPECT_EQ(samples[8000], -1.0f);

    // Through the resampler, whose filter spreads each value over its neighbours.
    for (const float value : {std::nanf(""), INFINITY, -INFINITY}) {
        SCOPED_TRACE(value);
        std::vector<float> burst(48000, 0.25f);
        std::fill(burst.begin() + 12000, burst.begin() + 24000, value);
        writeFloatWav(path, burst, 48000);
        const std::vector<float> resampled = AudioFileLoader::load(path);
        ASSERT_NEAR(double(resampled.size()), 16000.0, 16.0);
        for (size_t i = 0; i < resampled.size(); ++i)
            ASSERT_TRUE(std::isfinite(resampled[i]) && std::fabs(resampled[i]) < 0.5f) << i << ": " << resampled[i];
        EXPECT_EQ(resampled[6000], 0.0f);
    }
}

TEST(AudioFileDecoder, RefusesSampleRatesNoRecordingHas)
{
    QTemporaryDir dir;
    struct Case {
        int rate;
        bool usable;
    };
    for (const Case c : {Case{1, false}, Case{999, false}, Case{1000, true}, Case{96000, true},
                         Case{768000, true}, Case{800000, false}}) {
        SCOPED_TRACE(c.rate);
        // A tenth of a second at the claimed rate (at 1 Hz, a hundred samples: 100 s).
        const std::string path = (dir.path() + "/rate.wav").toStdString();
        writeWav(path, c.rate, 1, std::vector<int16_t>(size_t(std::max(100, c.rate / 10)), 1000));
        if (c.usable) {
            EXPECT_NEAR(double(AudioFileLoader::load(path).size()), 1600.0, 32.0);
            continue;
        }
        try {
            AudioFileLoader::load(path);
            ADD_FAILURE() << "expected an AudioDecodeError";
        } catch (const AudioDecodeError& error) {
            EXPECT_NE(std::string(error.what()).find("sample rate of " + std::to_string(c.rate) + " Hz"),
                      std::string::npos)
                << error.what();
        }
    }
}

TEST(AudioFileDecoder, HandsOutExactBlocksThatMakeUpTheWholeFile)
{
    for (const char* name : {"en-digits-1.mp3", "en-digits-1-44k-stereo.wav", "en-segments-30s.wav"}) {
        SCOPED_TRACE(name);
        const std::vector<float> whole = AudioFileLoader::load(fixture(name));
        AudioFileDecoder decoder(fixture(name));
        std::vector<float> joined;
        for (std::vector<float> block = decoder.read(1000); !block.empty(); block = decoder.read(1000)) {
            // Only the last block falls short.
            ASSERT_EQ(joined.size() % 1000, 0u);
            ASSERT_LE(block.size(), 1000u);
            joined.insert(joined.end(), block.begin(), block.end());
        }
        EXPECT_EQ(joined, whole);
        EXPECT_TRUE(decoder.read(1000).empty());
    }
}

TEST(AudioFileDecoder, StopsWhereTheContainerSaysTheAudioEnds)
{
    // The FLAC fixture with its header's sample count cut to a tenth of a second: the frames after
    // that are not audio the file declares.
    std::ifstream in(fixture("en-digits-1.flac"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.compare(0, 4, "fLaC"), 0);
    // STREAMINFO: 20 bits of rate, 3 of channels, 5 of sample size, then 36 of total samples.
    uint64_t packed = 0;
    for (int i = 18; i < 26; ++i) packed = packed << 8 | uint8_t(bytes[size_t(i)]);
    const uint64_t rate = packed >> 44;
    ASSERT_GT(rate, 0u);
    packed = (packed & ~((uint64_t(1) << 36) - 1)) | (rate / 10);
    for (int i = 25; i >= 18; --i, packed >>= 8) bytes[size_t(i)] = char(packed & 0xff);

    QTemporaryDir dir;
    const std::string path = (dir.path() + "/short.flac").toStdString();
    std::ofstream(path, std::ios::binary) << bytes;
    const size_t decoded = AudioFileLoader::load(path).size();
    // The declared 0.1 s, two percent and a second of slack; the whole clip is 1.765 s.
    EXPECT_LE(decoded, size_t(0.1 * 1.02 * 16000) + 16000);
    EXPECT_GE(decoded, 1600u);
}
