#pragma once

#include "core/translation/SystemTranslationService.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <stdexcept>

// The operating system's translation service as a test sets it up: a status per language pair
// (installed unless set otherwise), a prepare step that installs the pair, leaves it unfinished
// or fails, and a translation that marks its input with the target. Calls arrive on worker
// threads, so every member is read and written under a lock.
class FakeSystemTranslation : public SystemTranslationService {
public:
    enum class Prepare { installs, leavesUnfinished, fails };

    void setStatus(const QString& source, const QString& target, PairStatus status)
    {
        QMutexLocker lock(&mutex_);
        statuses_[key(source, target)] = status;
    }
    void setPrepare(Prepare outcome)
    {
        QMutexLocker lock(&mutex_);
        prepare_ = outcome;
    }
    // "en>ja" for every prepare call, in order.
    QStringList prepared() const
    {
        QMutexLocker lock(&mutex_);
        return prepared_;
    }
    int translationCount() const
    {
        QMutexLocker lock(&mutex_);
        return translations_;
    }

    PairStatus status(const QString& source, const QString& target) override
    {
        QMutexLocker lock(&mutex_);
        return statuses_.value(key(source, target), PairStatus::installed);
    }

    void prepare(const QString& source, const QString& target) override
    {
        QMutexLocker lock(&mutex_);
        prepared_ << key(source, target);
        if (prepare_ == Prepare::fails) throw std::runtime_error("The download was declined.");
        if (prepare_ == Prepare::installs) statuses_[key(source, target)] = PairStatus::installed;
    }

    QString translate(const QString& text, const QString& source, const QString& target) override
    {
        QMutexLocker lock(&mutex_);
        ++translations_;
        if (statuses_.value(key(source, target), PairStatus::installed) != PairStatus::installed)
            throw std::runtime_error("the pair is not installed");
        return QLatin1Char('[') + target + QStringLiteral("] ") + text;
    }

private:
    static QString key(const QString& source, const QString& target)
    {
        return source + QLatin1Char('>') + target;
    }

    mutable QMutex mutex_;
    QHash<QString, PairStatus> statuses_;
    Prepare prepare_ = Prepare::installs;
    QStringList prepared_;
    int translations_ = 0;
};
