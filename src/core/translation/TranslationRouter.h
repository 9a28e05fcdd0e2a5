#pragma once

#include "core/translation/TranslationEngine.h"
#include "core/translation/TranslationEngineID.h"

#include <memory>

// Sends each call to the back end the routing rule picks; a snapshot of the user's choice,
// rebuilt when it changes. Results and errors pass through unchanged, with no fallback.
class TranslationRouter : public TranslationEngine {
public:
    TranslationRouter(TranslationEngineID preferred, bool appleSupported,
                      std::shared_ptr<TranslationEngine> apple,
                      std::shared_ptr<TranslationEngine> marian);

    QCoro::Task<> load() override;
    QCoro::Task<> unload() override;
    QCoro::Task<QString> translate(QString text, TranslationLanguage source,
                                   TranslationLanguage target) override;

    TranslationEngineID preferred() const { return preferred_; }
    bool appleSupported() const { return appleSupported_; }

private:
    TranslationEngineID preferred_;
    bool appleSupported_;
    std::shared_ptr<TranslationEngine> apple_;
    std::shared_ptr<TranslationEngine> marian_;
};
