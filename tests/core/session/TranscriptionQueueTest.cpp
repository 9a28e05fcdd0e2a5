/*
 * Drives a TranscriptionQueue against a fake engine and records every callback in order. With hold
 * set, each transcription stays with the engine until the test finishes or fails it. The tests
 * check that segments reach the engine one at a time in submission order, and that each result
 * keeps its segment's time. They check that a failure or an empty answer touches only its own
 * segment, and that nothing is reported from inside submit. They also check that drain waits for
 * segments added during the wait, and that a released queue lets running engine calls end
 * silently.
 */
#include "core/session/TranscriptionQueue.h"

#include "support/BlockingWait.h"
#include "support/EventLoopWaits.h"
#include "support/controller/FakeSpeechEngine.h"

#include <QCoroTask>
#include <gtest/gtest.h>

#include <memory>

namespace {

// What a queue reported, in order: "out:<text>", "err:<message>".
struct QueueLog {
    // Every value passed to onPendingChange, so a test can see the count rise on each submit and
    // fall on each finish.
    QStringList events;
    std::vector<int> pending;
    std::vector<SegmentTime> times;

    void attach(TranscriptionQueue& queue)
    {
        // The callbacks capture this, so the log has to outlive every report the queue makes; each
        // test keeps it on the stack next to the queue.
        queue.onOutput = [this](const EngineOutput& output, const SegmentTime& time) {
            events << "out:" + output.text;
            times.push_back(time);
        };
        queue.onError = [this](const QString& message) { events << "err:" + message; };
        queue.onPendingChange = [this](int value) { pending.push_back(value); };
    }
};

// Returns a loaded fake. With hold set, the tests release each call through finishNext or
// failNext.
std::shared_ptr<FakeSpeechEngine> loadedEngine(bool hold)
{
    auto engine = std::make_shared<FakeSpeechEngine>();
    engine->load({});
    engine->holdTranscriptions = hold;
    // The text names the segment by its length, so order is visible in the log.
    engine->respond = [](const std::vector<float>& samples) {
        // A three-sample segment is answered with empty text. The queue must not report it: in the
        // failure test, the third segment produces no event.
        return EngineOutput{samples.size() == 3 ? QString() : QString::number(samples.size()),
                            QStringLiteral("en")};
    };
    return engine;
}

// Started without being awaited, so the test keeps driving the engine and sees the flag turn true
// only when the drain ends.
QCoro::Task<> drainAndMark(std::shared_ptr<TranscriptionQueue> queue, bool* drained)
{
    co_await queue->drain();
    *drained = true;
}

} // namespace

TEST(TranscriptionQueue, SegmentsRunOneAtATimeInSubmissionOrder)
{
    auto engine = loadedEngine(true);
    auto queue = std::make_shared<TranscriptionQueue>(engine, LanguageChoice::italian);
    QueueLog log;
    log.attach(*queue);

    const QDateTime noon(QDate(2026, 12, 13), QTime(12, 0));
    // The middle time has no wall-clock stamp, so the test also checks that an empty optional
    // passes through unchanged.
    const std::vector<SegmentTime> times{{{1, 2}, noon}, {{3, 5}, std::nullopt}, {{6, 9}, noon.addSecs(6)}};
    for (size_t i = 0; i < times.size(); ++i) queue->submit(std::vector<float>(10 * (i + 1)), times[i]);
    // Pending rises during each submit, before any segment has finished.
    EXPECT_EQ(log.pending, (std::vector<int>{1, 2, 3}));

    for (int finished = 0; finished < 3; ++finished) {
        ASSERT_TRUE(waitUntil([&] { return engine->heldCount() > 0; }));
        // Every segment has had its turn to start: only the first that was waiting did.
        ASSERT_TRUE(runQueuedWork());
        ASSERT_EQ(engine->heldCount(), 1);
        engine->finishNext();
        // After finish number k (counting from 0), pending drops to 2 - k, giving 2, 1, 0.
        ASSERT_TRUE(waitUntil([&] { return log.pending.back() == 2 - finished; }));
    }
    // The next segment reached the engine only after the one before it had returned.
    EXPECT_EQ(engine->mostHeld, 1);
    EXPECT_EQ(log.events, (QStringList{"out:10", "out:20", "out:30"}));
    // Each result keeps the time its segment came with.
    EXPECT_EQ(log.times, times);
    EXPECT_EQ(log.pending, (std::vector<int>{1, 2, 3, 2, 1, 0}));
    EXPECT_EQ(engine->transcribedLanguages,
              (std::vector<LanguageChoice>(3, LanguageChoice::italian)));
}

TEST(TranscriptionQueue, FailureAndEmptyTextAffectOnlyTheirOwnSegment)
{
    auto engine = loadedEngine(true);
    auto queue = std::make_shared<TranscriptionQueue>(engine, LanguageChoice::english);
    QueueLog log;
    log.attach(*queue);

    queue->submit(std::vector<float>(10));
    queue->submit(std::vector<float>(20));
    queue->submit(std::vector<float>(3)); // answered with empty text
    queue->submit(std::vector<float>(40));
    ASSERT_TRUE(waitUntil([&] { return engine->heldCount() == 1; }));
    engine->finishNext();
    ASSERT_TRUE(waitUntil([&] { return engine->heldCount() == 1; }));
    // The second segment fails and the third answers empty, so only the fourth reports after the
    // error. Pending still counts all four down to zero.
    engine->failNext(std::make_exception_ptr(EngineError::transcriptionFailed("decoder broke")));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(waitUntil([&] { return engine->heldCount() == 1; }));
        engine->finishNext();
    }
    ASSERT_TRUE(waitUntil([&] { return log.pending.back() == 0; }));

    ASSERT_EQ(log.events.size(), 3);
    EXPECT_EQ(log.events[0], "out:10");
    EXPECT_TRUE(log.events[1].startsWith("err:")) << log.events[1].toStdString();
    EXPECT_TRUE(log.events[1].contains("decoder broke")) << log.events[1].toStdString();
    EXPECT_EQ(log.events[2], "out:40");
    EXPECT_EQ(log.pending, (std::vector<int>{1, 2, 3, 4, 3, 2, 1, 0}));
}

TEST(TranscriptionQueue, NothingIsReportedFromInsideSubmit)
{
    auto engine = loadedEngine(false);
    auto queue = std::make_shared<TranscriptionQueue>(engine, LanguageChoice::english);
    QueueLog log;
    log.attach(*queue);

    queue->submit(std::vector<float>(10));
    // Even when the engine answers at once, the output arrives later, from the event loop.
    EXPECT_TRUE(log.events.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return log.events.size() == 1; }));
    EXPECT_EQ(log.pending, (std::vector<int>{1, 0}));
}

TEST(TranscriptionQueue, DrainWaitsForEverySegmentThenReportsZero)
{
    auto engine = loadedEngine(true);
    auto queue = std::make_shared<TranscriptionQueue>(engine, LanguageChoice::english);
    QueueLog log;
    log.attach(*queue);

    // Nothing submitted: returns at once.
    TestSupport::blockingWait(queue->drain());
    // Draining an empty queue still reports a pending count of 0.
    EXPECT_EQ(log.pending, (std::vector<int>{0}));
    EXPECT_TRUE(queue->isIdle());

    queue->submit(std::vector<float>(10));
    queue->submit(std::vector<float>(20));
    bool drained = false;
    drainAndMark(queue, &drained);
    ASSERT_TRUE(waitUntil([&] { return engine->heldCount() == 1; }));
    engine->finishNext();
    // A segment that arrives while the drain waits is waited for as well.
    queue->submit(std::vector<float>(30));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(waitUntil([&] { return engine->heldCount() == 1; }));
        // The drain stays unfinished while any segment is still held, including the late third
        // one.
        EXPECT_FALSE(drained);
        engine->finishNext();
    }
    ASSERT_TRUE(waitUntil([&] { return drained; }));
    EXPECT_EQ(log.events, (QStringList{"out:10", "out:20", "out:30"}));
    EXPECT_EQ(log.pending.back(), 0);
    EXPECT_EQ(queue->pending(), 0);
    EXPECT_TRUE(queue->isIdle());
}

TEST(TranscriptionQueue, ReleasedQueueFinishesTheEngineCallButReportsNothing)
{
    auto engine = loadedEngine(true);
    auto queue = std::make_shared<TranscriptionQueue>(engine, LanguageChoice::english);
    QueueLog log;
    log.attach(*queue);
    queue->submit(std::vector<float>(10));
    queue->submit(std::vector<float>(20));
    ASSERT_TRUE(waitUntil([&] { return engine->heldCount() == 1; }));
    // Drops the test's handle to the queue while the first segment is held inside the engine.
    queue.reset();

    engine->finishNext();
    // The segment submitted before the release still reaches the engine.
    ASSERT_TRUE(waitUntil([&] { return engine->heldCount() == 1; }));
    engine->finishNext();
    // Each item holds the engine until it has ended.
    ASSERT_TRUE(waitUntil([&] { return engine.use_count() == 1; }));
    EXPECT_TRUE(log.events.isEmpty());
    // Pending stopped at 2, so no change was reported after the release.
    EXPECT_EQ(log.pending, (std::vector<int>{1, 2}));
    EXPECT_EQ(engine->transcribedLanguages.size(), 2u);
}
