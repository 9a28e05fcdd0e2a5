/*
 * Runs each translation on the engine's serial executor: translate hands translateNow to the
 * worker thread and awaits its future, where worker exceptions are rethrown. translateNow trims
 * the text, maps both languages to service identifiers, calls the shared service, converts its
 * failures into translation errors naming the pair, then tidies spacing for Japanese and
 * Simplified Chinese. load and unload have nothing to do.
 */
#include "core/translation/AppleTranslationEngine.h"

#include "core/session/ChineseText.h"
#include "core/session/JapaneseText.h"
#include "core/translation/AppleTranslationLanguage.h"
#include "core/translation/TranslationError.h"

#include <QCoroFuture>

AppleTranslationEngine::AppleTranslationEngine(std::shared_ptr<SystemTranslationService> service)
    : service_(std::move(service))
{
}

// executor_ is declared after service_, so it is destroyed first; its destructor waits for queued
// translations, which use this and service_, before service_ is released.
AppleTranslationEngine::~AppleTranslationEngine() = default;

QCoro::Task<> AppleTranslationEngine::load()
{
    co_return;
}

QCoro::Task<> AppleTranslationEngine::unload()
{
    co_return;
}

QCoro::Task<QString> AppleTranslationEngine::translate(QString text, TranslationLanguage source,
                                                       TranslationLanguage target)
{
    // Named before it is awaited: GCC 12 mishandles temporaries inside a co_await expression.
    QFuture<QString> result = executor_.submit(
        [this, text, source, target] { return translateNow(text, source, target); });
    co_return co_await result;
}

QString AppleTranslationEngine::translateNow(const QString& text, TranslationLanguage source,
                                             TranslationLanguage target)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return QString();
    // For the same language, the trimmed text comes back without calling the service.
    if (source == target) return trimmed;
    const QString pair = TranslationError::pairName(source, target);
    const auto sourceLanguage = AppleTranslationLanguage::language(source);
    const auto targetLanguage = AppleTranslationLanguage::language(target);
    // Checked before the service is called, so a language without an identifier never reaches the
    // service.
    if (!sourceLanguage || !targetLanguage) throw TranslationError::unsupportedPair(pair);
    QString translated;
    try {
        translated = service_->translate(trimmed, *sourceLanguage, *targetLanguage);
    } catch (const DescribedError& error) {
        throw TranslationError::appleTranslationFailed(pair + QStringLiteral(": ")
                                                       + error.description());
    } catch (const std::exception& error) {
        throw TranslationError::appleTranslationFailed(pair + QStringLiteral(": ")
                                                       + QString::fromUtf8(error.what()));
    }
    // The service's output gets the same spacing clean-up as local model output.
    if (target == TranslationLanguage::japanese) return JapaneseText::normalizeSpacing(translated);
    if (target == TranslationLanguage::chineseSimplified)
        return ChineseText::normalizeSpacing(translated);
    return translated;
}
