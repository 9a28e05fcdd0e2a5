/*
 * Tests reading an audio file for transcription. A file name is judged by its extension before
 * anything is read. Decoder failures and too-short or hostile files raise AudioFileError. A
 * readable file is cut into speech segments that are handed out one reader at a time. Helper
 * engines and sample sources sit behind the transcriber, so tests can see batch sizes and every
 * read request. The streaming tests compare the segments read window by window with a
 * SpeechSegmenter run over the whole signal at once, and check that no read asks for more than one
 * window.
 */
#include "SpeechTestSupport.h"

#include "core/speech/AudioFileError.h"
#include "core/speech/AudioFileSupport.h"
#include "core/speech/AudioFileTranscriber.h"
#include "core/session/SpeechSegmenter.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

using SpeechTestSupport::clip;

namespace {

// Returns the error that open throws. If open succeeds, the test is marked failed and a
// placeholder error is returned so the caller can still compare.
AudioFileError openFailure(const QString& path)
{
    try {
        AudioFileTranscriber::open(path);
    } catch (const AudioFileError& error) {
        return error;
    }
    ADD_FAILURE() << "expected an AudioFileError for " << path.toStdString();
    return AudioFileError::noAudio();
}

// Answers each segment with its length in samples, and takes several at once up to a limit.
class LengthEngine : public SpeechEngine {
public:
    explicit LengthEngine(double batchSeconds) : batchSeconds_(batchSeconds) {}
    // Any id would do here; only the batch length matters to these tests.
    EngineID id() const override { return EngineID::whisperTurbo; }
    QFuture<void> load(Progress) override { return QtFuture::makeReadyFuture(); }
    QFuture<void> unload() override { return QtFuture::makeReadyFuture(); }
    QFuture<EngineOutput> transcribe(std::vector<float> samples, LanguageChoice) override
    {
        // Answering with the sample count lets a test match each answer to the segment it came
        // from.
        return QtFuture::makeReadyFuture(EngineOutput{QString::number(samples.size()), std::nullopt});
    }
    // The transcriber groups consecutive segments whose total duration fits within this many
    // seconds.
    double segmentBatchSeconds() const override { return batchSeconds_; }

private:
    double batchSeconds_;
};

} // namespace

TEST(AudioFileSupport, JudgesTheExtensionAloneInAnyCase)
{
    // The directory part is ignored, so '/dir.ogg/h.wav' passes.
    for (const char* name : {"a.wav", "a.WAVE", "Talk.MP3", "b.m4a", "c.aac", "d.aiff", "e.AIF",
                             "f.caf", "g.flac", "/dir.ogg/h.wav"}) {
        EXPECT_TRUE(AudioFileSupport::isSupported(name)) << name;
    }
    // Only the last extension counts, so 'a.wav.txt' and '/dir.wav/file' fail; ogg and opus are
    // not supported.
    for (const char* name : {"a.ogg", "noext", "a.wav.txt", "/dir.wav/file", "a.opus"}) {
        EXPECT_FALSE(AudioFileSupport::isSupported(name)) << name;
    }
}

TEST(AudioFileError, DescriptionsReadAsTheUserSeesThem)
{
    EXPECT_EQ(AudioFileError::unsupportedFormat("OGG").description(),
              "Unsupported audio format .OGG. Choose WAV, MP3, M4A, AAC, AIFF, CAF or FLAC.");
    // With an empty extension, the '.X' part is left out of the message.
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
    const AudioFileError ogg = openFailure("/nowhere/notes.OGG");
    EXPECT_EQ(ogg.errorCase(), AudioFileError::Case::unsupportedFormat);
    // The argument is the extension without its dot, in the case it was written.
    EXPECT_EQ(ogg.argument(), "OGG");
    EXPECT_EQ(openFailure("/nowhere/notes").argument(), "");
}

TEST(AudioFileTranscriber, DecoderFailuresCarryTheDecodersMessage)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/broken.mp3";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 2048 bytes of 'z' under an .mp3 name pass the extension check, so it is the decoder that
    // must fail.
    file.write(QByteArray(2048, 'z'));
    file.close();

    const AudioFileError error = openFailure(path);
    EXPECT_EQ(error.errorCase(), AudioFileError::Case::loadFailed);
    EXPECT_FALSE(error.argument().isEmpty());
    EXPECT_TRUE(error.description().startsWith("Could not read the audio file: "));
    // A missing file with a supported name fails as loadFailed, not as unsupportedFormat.
    EXPECT_EQ(openFailure(dir.path() + "/missing.wav").errorCase(), AudioFileError::Case::loadFailed);
}

TEST(AudioFileTranscriber, NeedsATenthOfASecond)
{
    QTemporaryDir dir;
    const QString shortFile = dir.path() + "/short.wav";
    // 1599 samples at 16 kHz is just under 0.1 s and counts as no audio; 1600 samples is exactly
    // 0.1 s.
    SpeechTestSupport::writeWav(shortFile, std::vector<float>(1599, 0.1f));
    EXPECT_EQ(openFailure(shortFile).errorCase(), AudioFileError::Case::noAudio);

    const QString enough = dir.path() + "/enough.wav";
    SpeechTestSupport::writeWav(enough, std::vector<float>(1600, 0.1f));
    AudioFileTranscriber file = AudioFileTranscriber::open(enough);
    EXPECT_DOUBLE_EQ(file.duration(), 0.1);
    ASSERT_EQ(file.segmentCount(), 1);
    EXPECT_EQ(SpeechTestSupport::drain(file.nextSegment()).size(), 1600u);
}

TEST(AudioFileTranscriber, QuietFileBecomesOneWholeSegment)
{
    AudioFileTranscriber file = AudioFileTranscriber::open(clip("silence-2s.wav"));
    ASSERT_EQ(file.segmentCount(), 1);
    EXPECT_NEAR(file.duration(), 2.0, 0.01);
    // The one segment spans the whole file, from 0 to its duration.
    EXPECT_EQ(file.segmentTimes(), (std::vector<TimeRange>{{0, file.duration()}}));
    EXPECT_EQ(SpeechTestSupport::drain(file.nextSegment()), SpeechTestSupport::samples(clip("silence-2s.wav")));
}

TEST(AudioFileTranscriber, CutsSpeechAtItsPausesInFileOrder)
{
    AudioFileTranscriber file = AudioFileTranscriber::open(clip("en-segments-30s.wav"));
    EXPECT_DOUBLE_EQ(file.duration(), 30.0);
    const std::vector<std::vector<float>> segments = SpeechTestSupport::segments(file);
    ASSERT_GE(segments.size(), 2u);
    size_t total = 0;
    for (const std::vector<float>& segment : segments) {
        // No segment exceeds 24 seconds at 16 kHz.
        EXPECT_LE(segment.size(), size_t(24 * 16000));
        total += segment.size();
    }
    // Segments are pieces of the file, not the whole of it repeated.
    EXPECT_LT(total, size_t(30 * 16000));
    // Past the last segment there is nothing more.
    EXPECT_TRUE(file.nextSegment()(4096).empty());
}

// A file goes to the engine in batches of consecutive segments that last no longer together
// than the engine asks for (a longer one alone), every segment once, in order.
TEST(AudioFileTranscriber, GivesTheEngineConsecutiveSegmentsInBatchesOfItsSize)
{
    AudioFileTranscriber reference = AudioFileTranscriber::open(clip("en-segments-30s.wav"));
    QStringList lengths;
    for (const std::vector<float>& segment : SpeechTestSupport::segments(reference))
        lengths << QString::number(segment.size());
    const std::vector<TimeRange>& times = reference.segmentTimes();

    // A limit of 0 s forces one segment per batch. A limit of 60 s, longer than the 30 s file,
    // puts every segment in one batch.
    for (const double seconds : {0.0, 1.0, 5.0, 60.0}) {
        SCOPED_TRACE(seconds);
        LengthEngine engine(seconds);
        AudioFileTranscriber file = AudioFileTranscriber::open(clip("en-segments-30s.wav"));
        QStringList answered;
        std::vector<int> sizes;
        for (int done = 0; done < file.segmentCount();) {
            AudioFileTranscriber::Batch batch = file.transcribeNextBatch(engine, LanguageChoice::english);
            ASSERT_EQ(batch.first, done);
            const std::vector<EngineOutput> outputs = batch.results();
            ASSERT_EQ(int(outputs.size()), batch.count);
            double length = 0;
            for (int i = 0; i < batch.count; ++i) {
                answered << outputs[size_t(i)].text;
                length += times[size_t(done + i)].end - times[size_t(done + i)].start;
            }
            // A batch of several segments fits within the limit; a single segment may exceed it.
            if (batch.count > 1) EXPECT_LE(length, seconds);
            if (done + batch.count < file.segmentCount())
                EXPECT_GT(length + times[size_t(done + batch.count)].end - times[size_t(done + batch.count)].start, seconds);
            sizes.push_back(batch.count);
            done += batch.count;
        }
        EXPECT_EQ(answered, lengths);
        if (seconds == 0.0) EXPECT_EQ(sizes, std::vector<int>(lengths.size(), 1));
        if (seconds == 60.0) EXPECT_EQ(sizes, std::vector<int>{int(lengths.size())});
    }
}

TEST(AudioFileTranscriber, HostileHeadersAreRefusedWithTheDecodersReason)
{
    // A WAV header claiming one sample a second: a few kilobytes would become hours of audio.
    QTemporaryDir dir;
    const QString path = dir.path() + "/slow.wav";
    // The last argument sets the header's sample rate to 1 Hz.
    SpeechTestSupport::writeWav(path, std::vector<float>(200, 0.1f), 1);
    const AudioFileError error = openFailure(path);
    EXPECT_EQ(error.errorCase(), AudioFileError::Case::loadFailed);
    EXPECT_TRUE(error.argument().contains("sample rate of 1 Hz")) << error.argument().toStdString();
}

namespace {

// Ten minutes of a tone that sounds for two seconds out of every seven; every read is logged.
class RecordingSource {
public:
    // Ten minutes at 16 kHz is 600 × 16000 = 9,600,000 samples.
    static constexpr size_t length = 10 * 60 * 16000;

    AudioFileTranscriber::SampleReader open()
    {
        ++opened;
        // Each open resets the position, so every reader starts at the beginning of the source.
        delivered = 0;
        return [this](size_t count) {
            requests.push_back(count);
            // The final block comes back short and any later ones empty, which marks the end of
            // the data.
            const size_t taken = std::min(count, length - delivered);
            std::vector<float> block(taken);
            for (size_t i = 0; i < taken; ++i) block[i] = sample(delivered + i);
            delivered += taken;
            return block;
        };
    }

    static float sample(size_t index)
    {
        // Sound fills the first 32000 samples of each 112000-sample cycle. For example, sample
        // 40000 lies past 32000 in the first cycle and is silent.
        const bool sounding = index % (7 * 16000) < 2 * 16000;
        return sounding ? 0.3f * float(std::sin(double(index) * 0.2)) : 0.0f;
    }

    int opened = 0;
    size_t delivered = 0;
    std::vector<size_t> requests;
};

} // namespace

TEST(AudioFileTranscriber, ReadsTheFileAWindowAtATimeAndCutsItAsAWhole)
{
    RecordingSource source;
    // The constructor opens the source once, which is enough to know the duration and cut the
    // segments.
    AudioFileTranscriber file([&source] { return source.open(); });
    EXPECT_EQ(source.opened, 1);
    EXPECT_DOUBLE_EQ(file.duration(), 600.0);

    // The segments of the whole file, cut at once, as the reference.
    std::vector<float> whole(RecordingSource::length);
    for (size_t i = 0; i < whole.size(); ++i) whole[i] = RecordingSource::sample(i);
    std::vector<std::vector<float>> expected;
    std::vector<TimeRange> expectedTimes;
    SpeechSegmenter segmenter;
    segmenter.onSegment = [&](std::vector<float> segment) {
        expected.push_back(std::move(segment));
        const SpeechSegmenter::Span span = segmenter.deliveredSpan();
        // Segment ends are capped at 600 s, the length of the file.
        expectedTimes.push_back({span.start / 16000.0, std::min(span.end / 16000.0, 600.0)});
    };
    segmenter.append(whole);
    segmenter.flush();
    ASSERT_GT(expected.size(), 20u);
    EXPECT_EQ(file.segmentCount(), int(expected.size()));
    EXPECT_EQ(file.segmentTimes(), expectedTimes);

    // Handing out a reader reads nothing; reading the first segment reads only its window.
    source.requests.clear();
    AudioFileTranscriber::SampleReader first = file.nextSegment();
    EXPECT_EQ(source.opened, 1);
    EXPECT_EQ(SpeechTestSupport::drain(first), expected[0]);
    // Reading the first segment opens the source a second time and stops after one window.
    EXPECT_EQ(source.opened, 2);
    EXPECT_EQ(source.delivered, AudioFileTranscriber::windowSamples);

    for (size_t i = 1; i < expected.size(); ++i)
        EXPECT_EQ(SpeechTestSupport::drain(file.nextSegment(), 1000), expected[i]) << "segment " << i;
    // By the end, the last reader has reached the final sample of the source.
    EXPECT_EQ(source.delivered, RecordingSource::length);
    for (size_t request : source.requests) ASSERT_LE(request, AudioFileTranscriber::windowSamples);
}

TEST(AudioFileTranscriber, AQuietFileIsReadAsOneSegmentAWindowAtATime)
{
    std::vector<size_t> requests;
    // Two minutes of silence.
    const size_t length = 2 * 60 * 16000;
    size_t delivered = 0;
    AudioFileTranscriber file([&] {
        delivered = 0;
        // Every open returns a reader of silence that logs each request and restarts from the
        // beginning.
        return AudioFileTranscriber::SampleReader([&](size_t count) {
            requests.push_back(count);
            const size_t taken = std::min(count, length - delivered);
            delivered += taken;
            return std::vector<float>(taken, 0.0f);
        });
    });
    ASSERT_EQ(file.segmentCount(), 1);
    const AudioFileTranscriber::SampleReader whole = file.nextSegment();
    // A 100000-sample read is served in full and pulls exactly that much from the source.
    EXPECT_EQ(whole(100000).size(), 100000u);
    EXPECT_EQ(delivered, 100000u);
    // Draining the rest yields 1,920,000 − 100,000 = 1,820,000 samples.
    EXPECT_EQ(SpeechTestSupport::drain(whole).size(), length - 100000);
    // No request passed to the source exceeds a window, whatever size the caller asked for.
    for (size_t request : requests) ASSERT_LE(request, AudioFileTranscriber::windowSamples);
}
