#pragma once

#include "core/translation/TranslationEngine.h"
#include "core/translation/TranslationLanguage.h"

#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Takes finished transcript segments on the UI thread without waiting and translates them one
// after another, in arrival order, into a fixed target. Each outcome is reported through the
// callbacks; no failure escapes. Work items hold the queue weakly: once it is released they run
// to completion but report nothing. Create it with std::make_shared.
class TranslationQueue : public std::enable_shared_from_this<TranslationQueue> {
public:
    TranslationQueue(std::shared_ptr<TranslationEngine> translator, TranslationLanguage target);

    // Run before each translation, e.g. to install missing models; a failure skips the segment.
    std::function<QCoro::Task<>(TranslationLanguage source, TranslationLanguage target)> prepare;
    std::function<void(const QString&)> onOutput;
    std::function<void(TranslationLanguage)> onSkipped;
    std::function<void(const QString&)> onError;
    std::function<void(int)> onPendingChange;

    // asrLanguage: the language code the speech engine reported, if any.
    void submit(const QString& text, const std::optional<QString>& asrLanguage);
    // Returns when all submitted work is done; pending is then 0.
    QCoro::Task<> drain();

    int pending() const { return pending_; }
    TranslationLanguage target() const { return target_; }

private:
    static QCoro::Task<> work(std::weak_ptr<TranslationQueue> queue, QFuture<void> predecessor,
                              std::shared_ptr<TranslationEngine> translator,
                              TranslationLanguage target, QString text,
                              std::optional<QString> asrLanguage,
                              std::shared_ptr<QPromise<void>> done);
    void finishOne();

    std::shared_ptr<TranslationEngine> translator_;
    TranslationLanguage target_;
    QFuture<void> tail_;
    int pending_ = 0;
};
