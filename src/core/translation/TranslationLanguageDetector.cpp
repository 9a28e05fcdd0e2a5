/*
 * Guesses the language of a text with CLD2 and maps the guess onto the supported languages. detect
 * trims the text, recognise gathers CLD2's up to three guesses as fractions, and choose keeps the
 * best guess if it clears the threshold and maps to a supported language. resolveSource prefers
 * the speech engine's code and always returns some language.
 */
#include "core/translation/TranslationLanguageDetector.h"

#include "core/translation/TranslationTarget.h"

#include <cld2/public/compact_lang_det.h>

namespace {

// For example, 0.39 is rejected and 0.40 is accepted.
constexpr double acceptedProbability = 0.4;

// CLD2 reports up to three languages with the percentage of the text in each.
QList<TranslationLanguageDetector::Hypothesis> recognise(const QByteArray& utf8)
{
    CLD2::Language languages[3];
    int percents[3];
    int textBytes = 0;
    bool reliable = false;
    // The true argument tells CLD2 the input is plain text, not HTML.
    CLD2::DetectLanguageSummary(utf8.constData(), int(utf8.size()), true, languages, percents,
                                &textBytes, &reliable);
    QList<TranslationLanguageDetector::Hypothesis> hypotheses;
    for (int i = 0; i < 3; ++i) {
        // Empty slots come back as UNKNOWN_LANGUAGE or a zero percentage and are dropped, so the
        // list may hold fewer than three guesses or none.
        if (languages[i] == CLD2::UNKNOWN_LANGUAGE || percents[i] <= 0) continue;
        // A percentage of 62 becomes a probability of 0.62. The code CLD2 reports is later matched
        // against TranslationTarget's aliases.
        hypotheses.append({QString::fromLatin1(CLD2::LanguageCode(languages[i])),
                           percents[i] / 100.0});
    }
    return hypotheses;
}

} // namespace

std::optional<TranslationLanguage> TranslationLanguageDetector::detect(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return choose(recognise(trimmed.toUtf8()));
}

std::optional<TranslationLanguage>
TranslationLanguageDetector::choose(const QList<Hypothesis>& hypotheses)
{
    const Hypothesis* best = nullptr;
    for (const Hypothesis& hypothesis : hypotheses) {
        // The strict comparison keeps the earlier of two equal guesses.
        if (!best || hypothesis.probability > best->probability) best = &hypothesis;
    }
    // Only the best guess counts: if it maps to no supported language, the result is nullopt even
    // when a lower guess would map.
    if (!best || best->probability < acceptedProbability) return std::nullopt;
    return TranslationTarget::from(best->code);
}

TranslationLanguage TranslationLanguageDetector::resolveSource(
    const QString& text, const std::optional<QString>& asrLanguage, TranslationLanguage target)
{
    // A speech code that maps to no supported language falls through to detection instead of
    // failing.
    if (asrLanguage) {
        if (const auto language = TranslationTarget::from(*asrLanguage)) return *language;
    }
    if (const auto detected = detect(text)) return *detected;
    // The fallback always differs from the target: for an English target it is Romanian, and for
    // any other target it is English. A detected language can still equal the target.
    return target == TranslationLanguage::english ? TranslationLanguage::romanian
                                                  : TranslationLanguage::english;
}
