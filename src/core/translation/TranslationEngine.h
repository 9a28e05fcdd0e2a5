#pragma once

#include "core/translation/TranslationLanguage.h"

#include <QCoroTask>
#include <QString>

// The contract of every translation back end. Operations are awaited on the UI thread; the
// work itself runs on the engine's own executor. Failures are TranslationError exceptions.
class TranslationEngine {
public:
    virtual ~TranslationEngine() = default;

    virtual QCoro::Task<> load() = 0;
    virtual QCoro::Task<> unload() = 0;
    virtual QCoro::Task<QString> translate(QString text, TranslationLanguage source,
                                           TranslationLanguage target) = 0;
};
