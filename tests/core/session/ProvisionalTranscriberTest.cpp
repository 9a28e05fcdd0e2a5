/*
 * Drives ProvisionalTranscriber with a real SpeechSegmenter, a hand-set clock and an engine that
 * holds every provisional reading until the test answers it. Harness::speak feeds voiced blocks
 * and calls update after each one. Harness::answer advances the clock by a reading's cost before
 * resolving it. The tests then check when readings start, what text reaches onText, and when
 * onTooSlow fires and turns the transcriber off. Pending finals, a closed utterance and a slow
 * reading each hold back or discard readings.
 */
#include "SegmenterSignals.h"
#include "core/session/ProvisionalTranscriber.h"
#include "core/session/SpeechSegmenter.h"

#include <QPromise>
#include <QTest>
#include <gtest/gtest.h>

#include <deque>

using namespace SegmenterSignals;

namespace {

// Holds every provisional reading until the test answers it; final transcriptions are not used.
class HeldEngine : public SpeechEngine {
public:
    // Each held reading is its samples plus the promise behind its future, oldest first; answer
    // resolves the front one.
    std::deque<std::pair<std::vector<float>, std::shared_ptr<QPromise<EngineOutput>>>> held;

    EngineID id() const override { return EngineID::whisperTurbo; }
    QFuture<void> load(Progress) override { return QtFuture::makeReadyFuture(); }
    QFuture<void> unload() override { return QtFuture::makeReadyFuture(); }
    QFuture<EngineOutput> transcribe(std::vector<float>, LanguageChoice) override
    {
        // Only provisional readings are expected here, so any final transcription fails the test.
        ADD_FAILURE() << "a final transcription";
        return QtFuture::makeReadyFuture(EngineOutput{});
    }
    QFuture<EngineOutput> transcribeProvisional(std::vector<float> samples, LanguageChoice) override
    {
        auto promise = std::make_shared<QPromise<EngineOutput>>();
        // The promise is started but unfinished, so the transcriber's wait stays pending until
        // answer finishes it.
        promise->start();
        held.emplace_back(std::move(samples), promise);
        return promise->future();
    }
    void answer(const QString& text)
    {
        auto [samples, promise] = std::move(held.front());
        held.pop_front();
        promise->addResult(EngineOutput{text, QStringLiteral("en")});
        promise->finish();
    }
};

struct Harness {
    std::shared_ptr<HeldEngine> engine = std::make_shared<HeldEngine>();
    double now = 100.0;
    // The clock lambda reads now, so a test moves time just by changing this field.
    std::shared_ptr<ProvisionalTranscriber> provisional = std::make_shared<ProvisionalTranscriber>(
        engine, LanguageChoice::english, [this] { return now; });
    SpeechSegmenter segmenter;
    std::vector<QString> shown;
    std::vector<double> slow;

    Harness()
    {
        provisional->onText = [this](const QString& text) { shown.push_back(text); };
        provisional->onTooSlow = [this](double seconds) { slow.push_back(seconds); };
        // First comes half a second of hum at -65 dB, judging by the 1600-sample 0.1 s blocks, so
        // the segmenter has quiet audio before any speech.
        segmenter.append(noise(8000, amplitudeAt(-65)));
    }
    // A reading left waiting would keep its coroutine, and with it the engine, alive.
    ~Harness()
    {
        while (!engine->held.empty()) engine->answer({});
        // Waits up to 2 s for the transcriber to settle once the leftover readings are answered
        // with empty text.
        QTest::qWaitFor([&] { return provisional->idle().isFinished(); }, 2000);
    }
    // Voiced audio reaches the segmenter in 0.1 s blocks, each followed by an update.
    void speak(double seconds, bool finalsPending = false)
    {
        // Rounds to the nearest block count, so 0.9 s gives 9 blocks even if seconds * 10 lands
        // just under 9.
        for (int block = 0; block < int(seconds * 10 + 0.5); ++block) {
            segmenter.append(tone(1600, amplitudeAt(-20)));
            provisional->update(segmenter, finalsPending);
        }
    }
    // Lets a reading that update() started reach the engine.
    bool reachesEngine(std::size_t count)
    {
        return QTest::qWaitFor([&] { return engine->held.size() == count; }, 2000);
    }
    void answer(const QString& text, double cost)
    {
        // The clock moves before the answer, and speak never touches it, so the transcriber
        // measures the reading as taking exactly cost seconds.
        now += cost;
        engine->answer(text);
        ASSERT_TRUE(QTest::qWaitFor([&] { return provisional->idle().isFinished(); }, 2000));
    }
};

} // namespace

TEST(ProvisionalTranscriber, ReadsTheOpenUtteranceOnceItHoldsASecondOfSpeechOneReadingAtATime)
{
    Harness h;
    h.speak(ProvisionalTranscriber::minimumSpeech - 0.1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.engine->held.empty()) << "too little speech to read";
    // Finals go first: a pending one holds every reading back.
    h.speak(0.3, true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.engine->held.empty());
    // With no final pending, this block is the one that starts a reading.
    h.speak(0.1);
    ASSERT_TRUE(h.reachesEngine(1));
    // The reading carries the whole open utterance as it stood after the last block.
    EXPECT_EQ(h.engine->held[0].first, h.segmenter.openUtterance());
    h.speak(1.0);
    QCoreApplication::processEvents();
    EXPECT_EQ(h.engine->held.size(), 1u) << "one reading at a time";
    h.answer(QStringLiteral("hello"), 0.2);
    EXPECT_EQ(h.shown, std::vector<QString>{QStringLiteral("hello")});
}

TEST(ProvisionalTranscriber, TheNextReadingWaitsASecondOrOneAndAHalfTimesTheLastOnesCost)
{
    for (double cost : {0.2, 0.6, 2.0}) {
        SCOPED_TRACE(cost);
        Harness h;
        h.speak(1.0);
        ASSERT_TRUE(h.reachesEngine(1));
        h.answer(QStringLiteral("one"), cost);
        // The wait is max(1, 1.5 × cost). Costs 0.2 and 0.6 both give 1.0 s, since 1.5 × 0.6 = 0.9
        // is under a second, and cost 2.0 gives 3.0 s.
        const double wait = std::max(1.0, 1.5 * cost);
        // Counted from the reading's start at 100, at least cost + wait - 0.01 seconds would
        // already have passed here. So the empty queue below shows the wait runs from the answer.
        h.now += wait - 0.01;
        h.speak(0.1);
        QCoreApplication::processEvents();
        EXPECT_TRUE(h.engine->held.empty()) << "too soon";
        h.now += 0.01;
        h.speak(0.1);
        EXPECT_TRUE(h.reachesEngine(1));
    }
}

TEST(ProvisionalTranscriber, ClosingForgetsAReadingUnderWay)
{
    Harness h;
    h.speak(1.0);
    ASSERT_TRUE(h.reachesEngine(1));
    h.answer(QStringLiteral("first words"), 0.1);
    h.now += 1.0;
    h.speak(0.1);
    ASSERT_TRUE(h.reachesEngine(1));
    // Closes while the second reading is still held at the engine.
    h.provisional->close();
    // The reading of the closed utterance comes back late (cut short, and slow): not shown, and
    // not counted as a cost.
    h.answer(QStringLiteral("first wo"), 10.0);
    EXPECT_EQ(h.shown, std::vector<QString>{QStringLiteral("first words")});
    EXPECT_TRUE(h.slow.empty());
    // A late reading that was discarded does not count toward turning the transcriber off.
    EXPECT_FALSE(h.provisional->isOff());
}

TEST(ProvisionalTranscriber, AReadingSlowerThanThreeSecondsTurnsItOffOnce)
{
    Harness h;
    h.speak(1.0);
    ASSERT_TRUE(h.reachesEngine(1));
    h.answer(QStringLiteral("ok"), 1.0);
    // This passes the 1.5 s wait that the 1.0 s cost set.
    h.now += 2.0;
    h.speak(0.1);
    ASSERT_TRUE(h.reachesEngine(1));
    // 3.5 s is over the three-second limit that the test name gives.
    h.answer(QStringLiteral("ok then"), 3.5);
    EXPECT_TRUE(h.provisional->isOff());
    EXPECT_EQ(h.slow, std::vector<double>{3.5});
    EXPECT_EQ(h.shown, std::vector<QString>{QStringLiteral("ok")}) << "the slow reading's text is not given";
    h.now += 100.0;
    // Even after 100 s and 2 s of fresh speech, a transcriber that is off starts no reading.
    h.speak(2.0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.engine->held.empty());
}
