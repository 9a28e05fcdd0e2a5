#include "SpeechTestSupport.h"

#include "core/speech/AudioFileError.h"
#include "core/speech/AudioFileSupport.h"
#include "core/speech/AudioFileTranscriber.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using SpeechTestSupport::clip;

namespace {

AudioFileError prepareFailure(const QString& path)
{
    try {
        AudioFileTranscriber::prepare(path);
    } catch (const AudioFileError& error) {
        return error;
    }
    ADD_FAILURE() << "expected an AudioFileError for " << path.toStdString();
    return AudioFileError::noAudio();
}

} // namespace

TEST(AudioFileSupport, JudgesTheExtensionAloneInAnyCase)
{
    for (const char* name : {"a.wav", "a.WAVE", "Talk.MP3", "b.m4a", "c.aac", "d.aiff", "e.AIF",
                             "f.caf", "g.flac", "/dir.ogg/h.wav"}) {
        EXPECT_TRUE(AudioFileSupport::isSupported(name)) << name;
    }
    for (const char* name : {"a.ogg", "noext", "a.wav.txt", "/dir.wav/file", "a.opus"}) {
        EXPECT_FALSE(AudioFileSupport::isSupported(name)) << name;
    }
}

TEST(AudioFileError, DescriptionsReadAsTheUserSeesThem)
{
    EXPECT_EQ(AudioFileError::unsupportedFormat("OGG").description(),
              "Unsupported audio format .OGG. Choose WAV, MP3, M4A, AAC, AIFF, CAF or FLAC.");
    EXPECT_EQ(AudioFileError::unsupportedFormat("").description(),
              "Unsupported audio format. Choose WAV, MP3, M4A, AAC, AIFF, CAF or FLAC.");
    EXPECT_EQ(AudioFileError::loadFailed("Invalid data.").description(),
              "Could not read the audio file: Invalid data.");
    EXPECT_EQ(AudioFileError::noAudio().description(), "The audio file contains no usable audio.");
    EXPECT_EQ(AudioFileError::noSpeech().description(), "No speech was detected in the audio file.");
}

TEST(AudioFileTranscriber, RefusesUnsupportedNamesBeforeReadingAnything)
{
    // Neither file exists: the name alone decides.
    const AudioFileError ogg = prepareFailure("/nowhere/notes.OGG");
    EXPECT_EQ(ogg.errorCase(), AudioFileError::Case::unsupportedFormat);
    EXPECT_EQ(ogg.argument(), "OGG");
    EXPECT_EQ(prepareFailure("/nowhere/notes").argument(), "");
}

TEST(AudioFileTranscriber, DecoderFailuresCarryTheDecodersMessage)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/broken.mp3";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'z'));
    file.close();

    const AudioFileError error = prepareFailure(path);
    EXPECT_EQ(error.errorCase(), AudioFileError::Case::loadFailed);
    EXPECT_FALSE(error.argument().isEmpty());
    EXPECT_TRUE(error.description().startsWith("Could not read the audio file: "));
    EXPECT_EQ(prepareFailure(dir.path() + "/missing.wav").errorCase(), AudioFileError::Case::loadFailed);
}

TEST(AudioFileTranscriber, NeedsATenthOfASecond)
{
    QTemporaryDir dir;
    const QString shortFile = dir.path() + "/short.wav";
    SpeechTestSupport::writeWav(shortFile, std::vector<float>(1599, 0.1f));
    EXPECT_EQ(prepareFailure(shortFile).errorCase(), AudioFileError::Case::noAudio);

    const QString enough = dir.path() + "/enough.wav";
    SpeechTestSupport::writeWav(enough, std::vector<float>(1600, 0.1f));
    const PreparedAudioFile prepared = AudioFileTranscriber::prepare(enough);
    EXPECT_EQ(prepared.samples.size(), 1600u);
    EXPECT_DOUBLE_EQ(prepared.duration, 0.1);
    ASSERT_EQ(prepared.segments.size(), 1u);
}

TEST(AudioFileTranscriber, QuietFileBecomesOneWholeSegment)
{
    const PreparedAudioFile prepared = AudioFileTranscriber::prepare(clip("silence-2s.wav"));
    ASSERT_EQ(prepared.segments.size(), 1u);
    EXPECT_EQ(prepared.segments.front(), prepared.samples);
    EXPECT_NEAR(prepared.duration, 2.0, 0.01);
    EXPECT_TRUE(AudioFileTranscriber::segments({}).empty());
}

TEST(AudioFileTranscriber, CutsSpeechAtItsPausesInFileOrder)
{
    const PreparedAudioFile prepared = AudioFileTranscriber::prepare(clip("en-segments-30s.wav"));
    EXPECT_DOUBLE_EQ(prepared.duration, 30.0);
    ASSERT_GE(prepared.segments.size(), 2u);
    size_t total = 0;
    for (const std::vector<float>& segment : prepared.segments) {
        EXPECT_LE(segment.size(), size_t(24 * 16000));
        total += segment.size();
    }
    // Segments are pieces of the file, not the whole of it repeated.
    EXPECT_LT(total, prepared.samples.size());
}
