#include "SegmenterSignals.h"
#include "core/session/SpeechSegmenter.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace SegmenterSignals;

namespace {

// Quiet frames end an utterance after 33 of them; these keep the level far below any threshold.
const float loud = amplitudeAt(-20);
const float hum = amplitudeAt(-65);

struct Recorder {
    std::vector<std::vector<float>> segments;
    std::vector<SpeechSegmenter::Span> spans;

    explicit Recorder(SpeechSegmenter& segmenter)
    {
        segmenter.onSegment = [this, &segmenter](std::vector<float> segment) {
            segments.push_back(std::move(segment));
            spans.push_back(segmenter.deliveredSpan());
        };
    }
};

using Span = SpeechSegmenter::Span;

std::vector<float> slice(const std::vector<float>& samples, size_t from, size_t count)
{
    return std::vector<float>(samples.begin() + from, samples.begin() + from + count);
}

// The pre-roll is 4000 samples ending with the first voiced frame: 3680 samples before it.
constexpr size_t preRollBefore = 4000 - frame;
// After the 33-frame hangover the utterance keeps 0.15 s of its trailing quiet.
constexpr size_t keptQuiet = 2400;

} // namespace

TEST(SpeechSegmenter, Decibels)
{
    EXPECT_EQ(SpeechSegmenter::decibels({}), -120.0f);
    EXPECT_NEAR(SpeechSegmenter::decibels(std::vector<float>(frame, 0.0f)), -140.0f, 1e-3);
    EXPECT_NEAR(SpeechSegmenter::decibels(tone(frame, 0.1f)), -20.0f, 1e-4);
    EXPECT_EQ(SpeechSegmenter().frameSize(), 320);
}

TEST(SpeechSegmenter, PartialFramesWaitAndFlushPadsWithZeros)
{
    SpeechSegmenter segmenter;
    Recorder recorder(segmenter);
    segmenter.append({});
    segmenter.append(tone(100, 0.5f));
    segmenter.append(tone(219, 0.5f));
    // 319 samples are no frame yet: nothing was measured.
    EXPECT_EQ(segmenter.noiseFloorDB(), -65.0f);
    EXPECT_FALSE(segmenter.isSpeaking());

    SpeechSegmenter padded;
    padded.append(tone(100, 0.5f));
    padded.flush();
    // One frame of 100 loud samples and 220 zeros; it is voiced but far too short to survive.
    const float level = 20 * std::log10(0.5f * std::sqrt(100.0f / 320.0f));
    EXPECT_NEAR(padded.noiseFloorDB(), 0.995f * -65.0f + 0.005f * level, 1e-4);
    EXPECT_FALSE(padded.isSpeaking());
    EXPECT_TRUE(recorder.segments.empty());
}

TEST(SpeechSegmenter, DigitalSilenceNeverOpensAnUtterance)
{
    SpeechSegmenter segmenter;
    Recorder recorder(segmenter);
    segmenter.append(std::vector<float>(160000, 0.0f));
    segmenter.flush();
    EXPECT_TRUE(recorder.segments.empty());
    EXPECT_EQ(segmenter.noiseFloorDB(), -80.0f);
}

TEST(SpeechSegmenter, MinimumSpeechDiscardsShortBursts)
{
    for (int voicedFrames : {14, 15}) {
        SpeechSegmenter segmenter;
        Recorder recorder(segmenter);
        std::vector<float> stream(8000, 0.0f);
        add(stream, tone(voicedFrames * frame, loud));
        add(stream, std::vector<float>(16000, 0.0f));
        segmenter.append(stream);
        EXPECT_TRUE(recorder.segments.empty()) << "a short utterance is held back, not delivered";
        segmenter.flush();
        if (voicedFrames == 14) {
            EXPECT_TRUE(recorder.segments.empty());
            continue;
        }
        ASSERT_EQ(recorder.segments.size(), 1u);
        const std::vector<float>& segment = recorder.segments[0];
        // Pre-roll, the burst, 0.15 s of its trailing quiet, then the 0.15 s hold-back gap.
        ASSERT_EQ(segment.size(), preRollBefore + 15 * frame + keptQuiet + 2400);
        EXPECT_EQ(slice(segment, 0, preRollBefore + 15 * frame), slice(stream, 8000 - preRollBefore, preRollBefore + 15 * frame));
        EXPECT_TRUE(std::all_of(segment.begin() + preRollBefore + 15 * frame, segment.end(),
                                [](float s) { return s == 0.0f; }));
    }
}

TEST(SpeechSegmenter, HangoverEndsAfter33QuietFramesAndKeepsPointFifteenSeconds)
{
    for (int gapFrames : {32, 33}) {
        SpeechSegmenter segmenter;
        Recorder recorder(segmenter);
        std::vector<float> stream = noise(16000, hum, 1);
        const size_t firstVoiced = stream.size();
        add(stream, tone(100 * frame, loud));
        add(stream, noise(gapFrames * frame, hum, 2));
        const size_t secondVoiced = stream.size();
        add(stream, tone(100 * frame, loud));
        add(stream, noise(33 * frame, hum, 3));
        add(stream, noise(8000, hum, 4));
        segmenter.append(stream);
        EXPECT_FALSE(segmenter.isSpeaking());

        const size_t start = firstVoiced - preRollBefore;
        if (gapFrames == 32) {
            // 0.64 s of quiet does not end the utterance: one segment across both bursts.
            ASSERT_EQ(recorder.segments.size(), 1u);
            const size_t length = secondVoiced + 100 * frame + keptQuiet - start;
            EXPECT_EQ(recorder.segments[0], slice(stream, start, length));
            EXPECT_EQ(recorder.spans[0], (Span{start, start + length}));
        } else {
            ASSERT_EQ(recorder.segments.size(), 2u);
            EXPECT_EQ(recorder.segments[0], slice(stream, start, preRollBefore + 100 * frame + keptQuiet));
            // The whole gap belonged to the first utterance, so the second one's pre-roll is
            // only its own first frame.
            EXPECT_EQ(recorder.segments[1], slice(stream, secondVoiced, 100 * frame + keptQuiet));
            // Where each lies in the stream.
            EXPECT_EQ(recorder.spans[0], (Span{start, firstVoiced + 100 * frame + keptQuiet}));
            EXPECT_EQ(recorder.spans[1], (Span{secondVoiced, secondVoiced + 100 * frame + keptQuiet}));
        }
    }
}

TEST(SpeechSegmenter, ShortUtterancesAreHeldBackAndPrepended)
{
    const size_t shortLength = preRollBefore + 50 * frame + keptQuiet; // 1 s burst: 22 080 samples
    const size_t gap = 2400;
    std::vector<float> stream = noise(16000, hum, 1);
    const size_t firstStart = stream.size() - preRollBefore;
    add(stream, tone(50 * frame, loud));
    add(stream, noise(16000, hum, 2));
    const size_t secondStart = stream.size() - preRollBefore;
    add(stream, tone(50 * frame, 0.3f));
    add(stream, noise(16000, hum, 3));
    const size_t longStart = stream.size() - preRollBefore;
    add(stream, tone(100 * frame, loud));
    add(stream, noise(16000, hum, 4));

    const std::vector<float> zeros(gap, 0.0f);
    std::vector<float> expected = slice(stream, firstStart, shortLength);
    add(expected, zeros);
    add(expected, slice(stream, secondStart, shortLength));
    add(expected, zeros);
    add(expected, slice(stream, longStart, preRollBefore + 100 * frame + keptQuiet));

    SpeechSegmenter segmenter;
    Recorder recorder(segmenter);
    segmenter.append(stream);
    ASSERT_EQ(recorder.segments.size(), 1u);
    EXPECT_EQ(recorder.segments[0], expected);
    // The joined segment spans the stream from the first held-back utterance to the end.
    EXPECT_EQ(recorder.spans[0], (Span{firstStart, longStart + preRollBefore + 100 * frame + keptQuiet}));
    segmenter.flush();
    EXPECT_EQ(recorder.segments.size(), 1u) << "nothing is left held back";

    // Without a long utterance after it, flush delivers the held-back one alone, gap included.
    SpeechSegmenter alone;
    Recorder aloneRecorder(alone);
    alone.append(slice(stream, 0, secondStart));
    EXPECT_TRUE(aloneRecorder.segments.empty());
    alone.flush();
    ASSERT_EQ(aloneRecorder.segments.size(), 1u);
    EXPECT_EQ(aloneRecorder.segments[0], slice(expected, 0, shortLength + gap));
    EXPECT_EQ(aloneRecorder.spans[0], (Span{firstStart, firstStart + shortLength + gap}));
}

TEST(SpeechSegmenter, AHeldBackUtteranceIsSentAloneOnceTheSpeakerStaysQuiet)
{
    // A 1 s reply, `quiet` seconds of hum, then (when `followedBy`) a 2 s utterance and 3 s of hum.
    struct Case {
        double quiet;
        bool followedBy;
        size_t segments; // before flush
    };
    const size_t shortLength = preRollBefore + 50 * frame + keptQuiet;
    const size_t release = 24000; // 1.5 s after the reply's kept end
    for (const Case& c : {Case{1.0, true, 1}, Case{1.6, true, 1}, Case{1.8, true, 2},
                          Case{4.0, true, 2}, Case{4.0, false, 1}}) {
        SCOPED_TRACE(c.quiet);
        std::vector<float> stream = noise(16000, hum, 1);
        const size_t replyStart = stream.size() - preRollBefore;
        add(stream, tone(50 * frame, loud));
        add(stream, noise(int(c.quiet * 16000), hum, 2));
        const size_t nextStart = stream.size() - preRollBefore;
        if (c.followedBy) add(stream, tone(100 * frame, loud));
        add(stream, noise(3 * 16000, hum, 3));

        SpeechSegmenter segmenter;
        Recorder recorder(segmenter);
        std::vector<size_t> deliveredAt;
        segmenter.onSegment = [&](std::vector<float> segment) {
            recorder.segments.push_back(std::move(segment));
            recorder.spans.push_back(segmenter.deliveredSpan());
            deliveredAt.push_back(segmenter.position());
        };
        segmenter.append(stream);
        ASSERT_EQ(recorder.segments.size(), c.segments);
        segmenter.flush();
        EXPECT_EQ(recorder.segments.size(), c.segments) << "nothing was left held back";

        const size_t replyEnd = replyStart + shortLength;
        if (c.segments == 1 && c.followedBy) {
            // Speech resumed in time: the reply rides along with the next utterance.
            EXPECT_EQ(recorder.spans[0].start, replyStart);
            EXPECT_EQ(recorder.spans[0].end, nextStart + preRollBefore + 100 * frame + keptQuiet);
            continue;
        }
        // The reply alone, with its hold-back gap, sent on the first frame 1.5 s after its end.
        EXPECT_EQ(recorder.spans[0], (Span{replyStart, replyEnd + 2400}));
        EXPECT_EQ(recorder.segments[0], [&] {
            std::vector<float> alone = slice(stream, replyStart, shortLength);
            add(alone, std::vector<float>(2400, 0.0f));
            return alone;
        }());
        EXPECT_GE(deliveredAt[0], replyEnd + release);
        EXPECT_LT(deliveredAt[0], replyEnd + release + frame);
        if (c.followedBy) EXPECT_EQ(recorder.spans[1].start, nextStart) << "the next one stands alone";
    }
}

TEST(SpeechSegmenter, MaximumLengthCutsWithoutLosingAudio)
{
    const std::vector<float> stream = noise(30 * 16000, 0.5f);
    SpeechSegmenter segmenter;
    Recorder recorder(segmenter);
    segmenter.append(stream);
    ASSERT_EQ(recorder.segments.size(), 1u);
    EXPECT_EQ(recorder.segments[0], slice(stream, 0, 384000));
    EXPECT_TRUE(segmenter.isSpeaking()) << "the next frame opened the next utterance";
    segmenter.flush();
    ASSERT_EQ(recorder.segments.size(), 2u);
    EXPECT_EQ(recorder.segments[1], slice(stream, 384000, stream.size() - 384000));
    EXPECT_EQ(recorder.spans, (std::vector<Span>{{0, 384000}, {384000, stream.size()}}));
}

TEST(SpeechSegmenter, ThresholdUsesTheFloorFromBeforeTheFrame)
{
    struct Case {
        const char* name;
        float leadInDB;     // level of the 20 s before the probe frame
        float probeDB;
        bool voiced;
    };
    // After silence the floor sits at -80 and the absolute -55 decides; after a long stretch at
    // -56 dB the floor has risen to about -56 and the threshold to about -49.
    const Case cases[] = {
        {"silence, probe below absolute floor", -200, -56, false},
        {"silence, probe above absolute floor", -200, -54, true},
        {"raised floor, probe under margin", -56, -50, false},
        {"raised floor, probe over margin", -56, -48, true},
    };
    for (const Case& c : cases) {
        SpeechSegmenter segmenter;
        const float leadIn = c.leadInDB < -150 ? 0.0f : amplitudeAt(c.leadInDB);
        segmenter.append(tone(1000 * frame, leadIn));
        EXPECT_FALSE(segmenter.isSpeaking()) << c.name;
        const float floorBefore = segmenter.noiseFloorDB();
        const std::vector<float> probe = tone(frame, amplitudeAt(c.probeDB));
        segmenter.append(probe);
        EXPECT_EQ(segmenter.isSpeaking(), c.voiced) << c.name;
        // The probe updates the floor even when it opens an utterance.
        const float level = SpeechSegmenter::decibels(probe);
        const float expected = level < floorBefore ? 0.9f * floorBefore + 0.1f * level
                                                   : 0.995f * floorBefore + 0.005f * level;
        EXPECT_NEAR(segmenter.noiseFloorDB(), expected, 1e-4) << c.name;
    }

    // Inside an utterance the floor stays where it was.
    SpeechSegmenter speaking;
    speaking.append(std::vector<float>(16000, 0.0f));
    speaking.append(tone(frame, loud));
    const float floorAtOnset = speaking.noiseFloorDB();
    speaking.append(tone(40 * frame, loud));
    EXPECT_EQ(speaking.noiseFloorDB(), floorAtOnset);
}

TEST(SpeechSegmenter, NonFiniteSamplesDoNotDisturbTheNoiseFloor)
{
    SpeechSegmenter segmenter;
    const std::vector<float> hiss = tone(1000 * frame, amplitudeAt(-56));
    segmenter.append(hiss);
    const float floorBefore = segmenter.noiseFloorDB();

    std::vector<float> damaged(hiss.begin(), hiss.begin() + frame);
    damaged[10] = std::numeric_limits<float>::quiet_NaN();
    damaged[11] = std::numeric_limits<float>::infinity();
    segmenter.append(damaged);
    EXPECT_FALSE(segmenter.isSpeaking());
    EXPECT_NEAR(segmenter.noiseFloorDB(), floorBefore, 0.01);

    // Detection still works against the learned floor: -50 dB stays under its margin.
    segmenter.append(tone(frame, amplitudeAt(-50)));
    EXPECT_FALSE(segmenter.isSpeaking());
    segmenter.append(tone(frame, amplitudeAt(-40)));
    EXPECT_TRUE(segmenter.isSpeaking());
}

TEST(SpeechSegmenter, FlushAndResetBetweenStreams)
{
    SpeechSegmenter segmenter;
    Recorder recorder(segmenter);
    segmenter.append(tone(1000 * frame, amplitudeAt(-56)));
    segmenter.append(tone(50 * frame, loud)); // a short utterance, left open
    const float learned = segmenter.noiseFloorDB();
    EXPECT_LT(learned, -55.0f);
    segmenter.flush();
    ASSERT_EQ(recorder.segments.size(), 1u);
    EXPECT_FALSE(segmenter.isSpeaking());
    EXPECT_EQ(segmenter.noiseFloorDB(), learned);

    // Fed again after flush, it works on with the floor it learned.
    segmenter.append(tone(100 * frame, loud));
    segmenter.append(tone(40 * frame, amplitudeAt(-56)));
    EXPECT_EQ(recorder.segments.size(), 2u);

    // Reset forgets the floor and anything held back.
    segmenter.append(tone(50 * frame, loud));
    segmenter.append(std::vector<float>(40 * frame, 0.0f));
    segmenter.reset();
    EXPECT_EQ(segmenter.noiseFloorDB(), -65.0f);
    segmenter.flush();
    EXPECT_EQ(recorder.segments.size(), 2u);
    // Positions count from the reset.
    segmenter.append(tone(100 * frame, loud));
    segmenter.append(std::vector<float>(40 * frame, 0.0f));
    ASSERT_EQ(recorder.spans.size(), 3u);
    EXPECT_EQ(recorder.spans[2], (Span{0, 100 * frame + keptQuiet}));
}

TEST(SpeechSegmenter, SpokenUtterancesComeOutWhole)
{
    // Eleven spoken utterances separated by 1 to 2 s of digital silence.
    const std::vector<float> speech = readWav16Mono(Fixtures::path("audio/en-segments-30s.wav"));
    ASSERT_EQ(speech.size(), 480000u);

    SpeechSegmenter whole;
    Recorder wholeRecorder(whole);
    whole.append(speech);
    whole.flush();

    // Fed in uneven blocks, as a capture delivers it, the result is the same.
    SpeechSegmenter blocks;
    Recorder blockRecorder(blocks);
    size_t offset = 0;
    for (unsigned step = 1; offset < speech.size(); step = step * 7919 % 1021) {
        const size_t count = std::min<size_t>(step, speech.size() - offset);
        blocks.append(std::span(speech).subspan(offset, count));
        offset += count;
    }
    blocks.flush();
    EXPECT_EQ(blockRecorder.segments, wholeRecorder.segments);

    // Every spoken sample comes out exactly once, in order: the segments differ from the input
    // only in the silence around the speech.
    const auto nonZero = [](const std::vector<float>& samples) {
        std::vector<float> kept;
        std::copy_if(samples.begin(), samples.end(), std::back_inserter(kept), [](float s) { return s != 0.0f; });
        return kept;
    };
    // Utterances 3, 6, 8 and 11 (1.1 s of speech or more) are long enough to be delivered;
    // the shorter ones before each are held back and ride along where speech resumes within
    // 1.5 s, and go alone where the pause is longer: six segments.
    EXPECT_EQ(wholeRecorder.segments.size(), 6u);
    std::vector<float> delivered;
    for (const std::vector<float>& segment : wholeRecorder.segments) {
        EXPECT_GE(segment.size(), 8000u);
        EXPECT_LE(segment.size(), 384000u);
        add(delivered, segment);
    }
    EXPECT_EQ(nonZero(delivered), nonZero(speech));
}
