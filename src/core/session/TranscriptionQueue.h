#pragma once

#include "core/session/EngineOutput.h"
#include "core/session/LanguageChoice.h"
#include "core/session/SpeechEngine.h"
#include "core/session/SegmentTime.h"

#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// Has the speech engine transcribe the segments of one listening session strictly one after
// another, in submission order, without blocking the UI thread. Every call and callback is on
// the UI thread. Work items hold the queue weakly and the engine strongly: a released queue's
// items still run to their end, but report nothing. Create it with std::make_shared.
class TranscriptionQueue : public std::enable_shared_from_this<TranscriptionQueue> {
public:
    TranscriptionQueue(std::shared_ptr<SpeechEngine> engine, LanguageChoice language);

    // Each result with non-empty text, with the time its segment was submitted with.
    std::function<void(const EngineOutput&, const SegmentTime&)> onOutput;
    // The user-facing description of each failed segment.
    std::function<void(const QString&)> onError;
    std::function<void(int pending)> onPendingChange;

    // Enqueues one segment (16 kHz mono) and where it lies on the session's timeline, and
    // returns at once.
    void submit(std::vector<float> samples, SegmentTime time = {});
    // Returns when every submitted segment has been transcribed and reported; pending is then 0.
    QCoro::Task<> drain();

    int pending() const { return pending_; }
    bool isIdle() const { return !tail_.isValid(); }
    LanguageChoice language() const { return language_; }

private:
    static QCoro::Task<> work(std::weak_ptr<TranscriptionQueue> queue, QFuture<void> predecessor,
                              std::shared_ptr<SpeechEngine> engine, LanguageChoice language,
                              std::vector<float> samples, SegmentTime time,
                              std::shared_ptr<QPromise<void>> done);

    std::shared_ptr<SpeechEngine> engine_;
    LanguageChoice language_;
    QFuture<void> tail_;
    int pending_ = 0;
};
