#pragma once

#include "core/support/SerialExecutor.h"
#include "core/translation/MarianDirection.h"
#include "core/translation/MarianModel.h"
#include "core/translation/TranslationEngine.h"

#include <QString>

#include <memory>
#include <unordered_map>

// The local translation back end: one or two models in sequence (through English when no
// direct model exists), sentence by sentence, greedy decoding. Models load on first use and
// stay until unload(). Every operation runs on the translator's own executor, in call order.
class MarianTranslator : public TranslationEngine {
public:
    static inline const QString approximateDownloadSize = QStringLiteral("~4.4 GB");
    static QString defaultModelDirectory();

    // The folder of a direction is the subfolder of directory named after its raw value.
    MarianTranslator(QString directory, int maxNewTokens);
    ~MarianTranslator() override;

    // A direction's folder holds the tokenizer files and both network files.
    static bool isInstalled(MarianDirection direction, const QString& root);
    static bool isInstalled(const QString& root);

    // Fails with modelNotInstalled when no direction at all is installed.
    QCoro::Task<> load() override;
    QCoro::Task<> unload() override;
    QCoro::Task<QString> translate(QString text, TranslationLanguage source,
                                   TranslationLanguage target) override;

    const QString& directory() const { return directory_; }

private:
    // These run on the executor.
    QString translateNow(const QString& text, TranslationLanguage source,
                         TranslationLanguage target);
    QString translateStage(const QString& text, MarianDirection direction);
    QString translateSingle(const QString& text, MarianDirection direction);
    // The sentence itself when the model takes it whole, else pieces that each fit.
    QStringList unitsOf(const QString& sentence, MarianDirection direction);
    MarianModel& model(MarianDirection direction);

    QString directory_;
    int maxNewTokens_;
    std::unordered_map<MarianDirection, std::unique_ptr<MarianModel>> models_;
    // Last, so it finishes running work before the models go.
    SerialExecutor executor_;
};
