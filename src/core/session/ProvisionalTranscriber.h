#pragma once

#include "core/session/LanguageChoice.h"
#include "core/session/SpeechEngine.h"

#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SpeechSegmenter;

// Reads the utterance still being spoken again and again, so that its words show before the
// pause that ends it. One reading at a time, on the engine's actor behind the final ones and
// only while none is waiting; the next starts no sooner than a second after the last one
// ended, nor sooner than 1.5 times what the last one cost, so a slow CPU gets fewer updates
// instead of a backlog. A reading that costs more than tooSlow turns the whole thing off.
// Every call and callback is on the UI thread. Create it with std::make_shared.
class ProvisionalTranscriber : public std::enable_shared_from_this<ProvisionalTranscriber> {
public:
    // Monotonic seconds.
    using Clock = std::function<double()>;
    // Voiced seconds an utterance needs before it is read: a word or two, so that the first
    // text shows about a second and a half after speech starts on a bfloat16 CPU.
    static constexpr double minimumSpeech = 0.9;
    static constexpr double minimumInterval = 1.0;
    static constexpr double costFactor = 1.5;
    // Updates further apart than about twice this help nobody.
    static constexpr double tooSlow = 3.0;

    ProvisionalTranscriber(std::shared_ptr<SpeechEngine> engine, LanguageChoice language,
                           Clock clock = steadySeconds);

    // The cleaned text of the open utterance so far. It stands until its owner replaces it:
    // the utterance's final text is the one to take its place.
    std::function<void(const QString& text)> onText;
    // Once, when a reading cost more than tooSlow (its text is not given): no reading starts
    // after it.
    std::function<void(double seconds)> onTooSlow;

    // After audio reached the segmenter. finalsPending: final transcriptions not yet done.
    void update(const SpeechSegmenter& segmenter, bool finalsPending);
    // The open utterance ended, or listening stops: a reading under way is forgotten.
    void close();
    bool isOff() const { return isOff_; }
    // Finishes when no reading is under way.
    QFuture<void> idle() const;

    static double steadySeconds();

private:
    static QCoro::Task<> read(std::weak_ptr<ProvisionalTranscriber> owner,
                              std::shared_ptr<SpeechEngine> engine, std::vector<float> samples,
                              LanguageChoice language, int generation,
                              std::shared_ptr<QPromise<void>> done);
    void finished(const std::optional<QString>& text, int generation, double cost);

    std::shared_ptr<SpeechEngine> engine_;
    LanguageChoice language_;
    Clock clock_;
    int generation_ = 0;
    QFuture<void> running_;
    double startedAt_ = 0;
    double nextAllowed_ = 0;
    bool isOff_ = false;
};
