/*
 * Drives TranslationQueue with a fake engine whose work takes longer for longer texts. The tests
 * check that segments are translated one at a time in submission order and that callbacks never
 * fire inside submit. They also check that drain waits for work added while it runs, that skips
 * and errors do not stop later segments, and that a released queue reports nothing. Recorder
 * stores every callback as a string, or a count, for comparison.
 */
#include "core/translation/TranslationError.h"
#include "core/translation/TranslationQueue.h"

#include "support/BlockingWait.h"

#include <QCoroTimer>
#include <gtest/gtest.h>

#include <chrono>

using L = TranslationLanguage;
using namespace std::chrono_literals;

namespace {

// Takes longer for longer texts, so an unordered queue would finish short ones first.
class SlowEngine : public TranslationEngine {
public:
    // Texts in the order the engine began them, used to check which segments reached the engine.
    QStringList started;
    // Number of translations in progress; more than one at once sets overlapped.
    int running = 0;
    bool overlapped = false;

    QCoro::Task<> load() override { co_return; }
    QCoro::Task<> unload() override { co_return; }
    QCoro::Task<QString> translate(QString text, L source, L target) override
    {
        started << text;
        if (++running > 1) overlapped = true;
        QTimer timer;
        timer.setSingleShot(true);
        // 5 ms per character: "a rather long first segment" (27 characters) waits 135 ms and
        // "short" 25 ms, so without ordering "short" would finish first.
        timer.start(std::chrono::milliseconds(5 * text.size()));
        co_await timer;
        --running;
        // The throw comes after the wait, so the error path also runs through awaited work.
        if (text == QLatin1String("fail"))
            throw TranslationError::inferenceFailed(QStringLiteral("broken"));
        // An empty result lets the test check that the queue counts it down without an output.
        if (text == QLatin1String("empty")) co_return QString();
        // For example, "short" from French to Spanish gives "fr>es:short".
        co_return source.isoCode() + QLatin1Char('>') + target.isoCode() + QLatin1Char(':') + text;
    }
};

struct Recorder {
    QStringList events;
    QList<int> pending;

    void attach(TranslationQueue& queue)
    {
        queue.onOutput = [this](const QString& text) { events << "out " + text; };
        queue.onSkipped = [this](L language) { events << "skip " + language.rawValue(); };
        queue.onError = [this](const QString& error) { events << "error " + error; };
        // Every pending-count change is recorded, including the count drain reports when it ends.
        queue.onPendingChange = [this](int count) { pending << count; };
    }
};

} // namespace

TEST(TranslationQueue, TranslatesOneAtATimeInSubmissionOrder)
{
    auto engine = std::make_shared<SlowEngine>();
    auto queue = std::make_shared<TranslationQueue>(engine, L::spanish);
    Recorder recorder;
    recorder.attach(*queue);
    queue->submit("a rather long first segment", QStringLiteral("en"));
    queue->submit("short", QStringLiteral("fr"));
    queue->submit("empty", QStringLiteral("en"));
    // submit raises the pending count at once, before any work starts.
    EXPECT_EQ(recorder.pending, (QList<int>{1, 2, 3}));
    EXPECT_EQ(queue->pending(), 3);
    TestSupport::blockingWait(queue->drain());
    EXPECT_FALSE(engine->overlapped);
    EXPECT_EQ(recorder.events,
              (QStringList{"out en>es:a rather long first segment", "out fr>es:short"}));
    // The empty result counted down without an output.
    EXPECT_EQ(recorder.pending, (QList<int>{1, 2, 3, 2, 1, 0, 0}));
}

TEST(TranslationQueue, NoCallbackRunsInsideSubmit)
{
    // Segments already in the target finish without awaiting anything; they still report only
    // once submit has returned.
    auto engine = std::make_shared<SlowEngine>();
    auto queue = std::make_shared<TranslationQueue>(engine, L::spanish);
    Recorder recorder;
    recorder.attach(*queue);
    // The source "es" equals the target, so each segment is skipped.
    for (int i = 0; i < 3; ++i) queue->submit("hola", QStringLiteral("es"));
    EXPECT_EQ(recorder.pending, (QList<int>{1, 2, 3}));
    // Nothing has been reported yet, although the skips need no awaiting.
    EXPECT_TRUE(recorder.events.isEmpty());
    TestSupport::blockingWait(queue->drain());
    EXPECT_EQ(recorder.events, (QStringList{"skip spanish", "skip spanish", "skip spanish"}));
    EXPECT_EQ(recorder.pending, (QList<int>{1, 2, 3, 2, 1, 0, 0}));
}

TEST(TranslationQueue, DrainWaitsForWorkSubmittedWhileItWaits)
{
    auto engine = std::make_shared<SlowEngine>();
    auto queue = std::make_shared<TranslationQueue>(engine, L::spanish);
    Recorder recorder;
    recorder.attach(*queue);
    queue->submit("a rather long first segment", QStringLiteral("en"));
    // drain starts before the second segment is submitted and must still wait for it.
    QCoro::Task<> draining = queue->drain();
    queue->submit("short", QStringLiteral("en"));
    TestSupport::blockingWait(std::move(draining));
    EXPECT_EQ(recorder.events,
              (QStringList{"out en>es:a rather long first segment", "out en>es:short"}));
    EXPECT_EQ(queue->pending(), 0);
    // 1 and 2 come from the submits, 1 and 0 from the two results, and the last 0 from drain.
    EXPECT_EQ(recorder.pending, (QList<int>{1, 2, 1, 0, 0}));

    // The next segment still waits for the ones before it.
    queue->submit("third one", QStringLiteral("en"));
    queue->submit("4th", QStringLiteral("en"));
    TestSupport::blockingWait(queue->drain());
    EXPECT_FALSE(engine->overlapped);
    EXPECT_EQ(recorder.events.mid(2), (QStringList{"out en>es:third one", "out en>es:4th"}));
}

TEST(TranslationQueue, SkipsAndFailuresDoNotStopTheQueue)
{
    auto engine = std::make_shared<SlowEngine>();
    auto queue = std::make_shared<TranslationQueue>(engine, L::english);
    Recorder recorder;
    recorder.attach(*queue);
    QStringList prepared;
    // prepare runs before the engine for each segment that is not skipped; its throw for Korean
    // must surface as an error and keep that segment away from the engine.
    queue->prepare = [&](L source, L target) -> QCoro::Task<> {
        prepared << source.rawValue() + QLatin1Char('>') + target.rawValue();
        if (source == L::korean) throw TranslationError::modelDownloadFailed(QStringLiteral("offline"));
        co_return;
    };
    queue->submit("already english", QStringLiteral("en"));
    queue->submit("annyeong", QStringLiteral("ko"));
    queue->submit("fail", QStringLiteral("ja"));
    queue->submit("ciao", QStringLiteral("it"));
    TestSupport::blockingWait(queue->drain());
    EXPECT_EQ(recorder.events,
              (QStringList{"skip english",
                           "error Could not download the translation model: offline",
                           "error Translation failed: broken", "out it>en:ciao"}));
    // "already english" never reaches prepare, so the skip check comes first.
    EXPECT_EQ(prepared, (QStringList{"korean>english", "japanese>english", "italian>english"}));
    // The Korean segment failed in prepare and never reached the engine.
    EXPECT_EQ(engine->started, (QStringList{"fail", "ciao"}));
    EXPECT_EQ(recorder.pending.last(), 0);
}

TEST(TranslationQueue, ReleasedQueueReportsNothingAndDrainOfNothingReportsZero)
{
    auto engine = std::make_shared<SlowEngine>();
    Recorder recorder;
    {
        // The queue is destroyed right after submit, while its one segment is still running.
        auto queue = std::make_shared<TranslationQueue>(engine, L::spanish);
        recorder.attach(*queue);
        queue->submit("hello there", QStringLiteral("en"));
    }
    EXPECT_EQ(recorder.pending, (QList<int>{1}));
    // The started translation still runs to completion.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(200ms);
    // 200 ms leaves room for the 55 ms that "hello there" (11 characters) takes.
    QCoro::waitFor(qCoro(timer).waitForTimeout());
    EXPECT_EQ(engine->started, (QStringList{"hello there"}));
    // running back at 0 shows the orphaned translation finished without any callback firing.
    EXPECT_EQ(engine->running, 0);
    EXPECT_TRUE(recorder.events.isEmpty());

    // Released while draining: the drain ends without touching it.
    auto released = std::make_shared<TranslationQueue>(engine, L::spanish);
    released->submit("one more", QStringLiteral("en"));
    QCoro::Task<> draining = released->drain();
    // The queue is released while drain is still awaiting, and drain must still complete.
    released.reset();
    TestSupport::blockingWait(std::move(draining));
    EXPECT_EQ(engine->started.last(), QStringLiteral("one more"));

    auto idle = std::make_shared<TranslationQueue>(engine, L::spanish);
    Recorder idleRecorder;
    idleRecorder.attach(*idle);
    TestSupport::blockingWait(idle->drain());
    // Draining an empty queue reports 0 exactly once.
    EXPECT_EQ(idleRecorder.pending, (QList<int>{0}));
}
