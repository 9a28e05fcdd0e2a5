#pragma once

#include "core/support/SerialExecutor.h"
#include "core/translation/SystemTranslationService.h"
#include "core/translation/TranslationEngine.h"

#include <memory>

// The system translation back end: a thin adapter over the operating system's service with
// the same Japanese and Chinese clean-up as the local models. Calls run one at a time on the
// engine's own executor.
class AppleTranslationEngine : public TranslationEngine {
public:
    explicit AppleTranslationEngine(std::shared_ptr<SystemTranslationService> service);
    ~AppleTranslationEngine() override;

    QCoro::Task<> load() override;
    QCoro::Task<> unload() override;
    QCoro::Task<QString> translate(QString text, TranslationLanguage source,
                                   TranslationLanguage target) override;

private:
    QString translateNow(const QString& text, TranslationLanguage source,
                         TranslationLanguage target);

    std::shared_ptr<SystemTranslationService> service_;
    SerialExecutor executor_;
};
