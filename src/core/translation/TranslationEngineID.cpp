/*
 * Lists the two translation engines with their stored raw values and display texts, and decides
 * which engine to use from a saved choice. marian is the fallback throughout: it is selectable in
 * every case, and resolve returns it when nothing is saved, the saved value is unknown, or the
 * saved engine is not selectable on this system. The overloads without a flag ask
 * AppleTranslationAvailability.
 */
#include "core/translation/TranslationEngineID.h"

#include "core/translation/AppleTranslationAvailability.h"

const std::array<TranslationEngineID, 2>& TranslationEngineID::allCases()
{
    static const std::array<TranslationEngineID, 2> cases{apple, marian};
    return cases;
}

std::optional<TranslationEngineID> TranslationEngineID::fromRawValue(const QString& raw)
{
    for (TranslationEngineID engine : allCases()) {
        if (engine.rawValue() == raw) return engine;
    }
    return std::nullopt;
}

QList<TranslationEngineID> TranslationEngineID::selectable(bool appleSupported)
{
    // apple comes first when offered; marian is in every result.
    if (appleSupported) return {apple, marian};
    return {marian};
}

QList<TranslationEngineID> TranslationEngineID::selectable()
{
    return selectable(AppleTranslationAvailability::isSupported());
}

TranslationEngineID TranslationEngineID::resolve(const std::optional<QString>& saved,
                                                 bool appleSupported)
{
    // Example: a saved "apple" on a system without support resolves to marian, and so does any
    // unrecognised string.
    if (!saved) return marian;
    const auto engine = fromRawValue(*saved);
    if (!engine || !selectable(appleSupported).contains(*engine)) return marian;
    return *engine;
}

TranslationEngineID TranslationEngineID::resolve(const std::optional<QString>& saved)
{
    return resolve(saved, AppleTranslationAvailability::isSupported());
}

QString TranslationEngineID::rawValue() const
{
    // Each text method is a two-way choice, so any case other than apple reads as marian.
    return value_ == apple ? QStringLiteral("apple") : QStringLiteral("marian");
}

QString TranslationEngineID::title() const
{
    return value_ == apple ? QStringLiteral("Apple Translation")
                           : QStringLiteral("Local translation models");
}

QString TranslationEngineID::shortName() const
{
    return value_ == apple ? QStringLiteral("Apple") : QStringLiteral("Local");
}

QString TranslationEngineID::detail() const
{
    return value_ == apple ? QStringLiteral("Built into the system · 8 languages · no download")
                           : QStringLiteral("Marian OPUS-MT + M2M100 · on-device");
}

QString TranslationEngineID::approximateSize() const
{
    return value_ == apple ? QStringLiteral("0 MB") : QStringLiteral("~4.4 GB");
}
