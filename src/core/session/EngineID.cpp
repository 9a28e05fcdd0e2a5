/*
 * Gives each speech engine its persisted raw value and display strings through a two-way choice on
 * value_, and decides which engines a machine may offer. The overloads without a flag ask
 * AppleSpeechAvailability::isSupported and forward to the versions that take the flag. resolve
 * combines the two: a saved raw value survives only if it parses and is still selectable.
 */
#include "core/session/EngineID.h"

#include "core/session/AppleSpeechAvailability.h"

const QList<EngineID>& EngineID::allCases()
{
    static const QList<EngineID> cases{appleSpeech, whisperTurbo};
    return cases;
}

std::optional<EngineID> EngineID::fromRawValue(const QString& rawValue)
{
    for (EngineID id : allCases()) {
        if (id.rawValue() == rawValue) return id;
    }
    return std::nullopt;
}

QString EngineID::rawValue() const
{
    // Any value other than appleSpeech gets the whisperTurbo strings; each accessor below follows
    // the same rule.
    return value_ == appleSpeech ? QStringLiteral("appleSpeech") : QStringLiteral("whisperTurbo");
}

QString EngineID::displayName() const
{
    return value_ == appleSpeech ? QStringLiteral("Apple Speech")
                                 : QStringLiteral("Whisper large-v3 Turbo");
}

QString EngineID::shortName() const
{
    return value_ == appleSpeech ? QStringLiteral("Apple") : QStringLiteral("Whisper Turbo");
}

QString EngineID::pickerTag() const
{
    return value_ == appleSpeech ? QStringLiteral("Apple") : QStringLiteral("Whisper");
}

QString EngineID::approximateSize() const
{
    return value_ == appleSpeech ? QStringLiteral("0 MB") : QStringLiteral("~1.5 GB");
}

bool EngineID::isSystemProvided() const
{
    return value_ == appleSpeech;
}

QString EngineID::detail() const
{
    return value_ == appleSpeech ? QStringLiteral("8 languages \u00B7 built into the system \u00B7 no download")
                                 : QStringLiteral("99 languages \u00B7 ~1.5 GB");
}

QString EngineID::downloadMessage() const
{
    return value_ == appleSpeech ? QStringLiteral("Preparing Apple Speech\u2026")
                                 : QStringLiteral("Downloading Whisper large-v3 Turbo\u2026");
}

QString EngineID::loadingMessage() const
{
    // shortName followed by a U+2026 ellipsis, such as "Loading Whisper Turbo…".
    return QStringLiteral("Loading ") + shortName() + QChar(0x2026);
}

QList<EngineID> EngineID::selectable(bool isAppleSupported)
{
    if (isAppleSupported) return {appleSpeech, whisperTurbo};
    return {whisperTurbo};
}

QList<EngineID> EngineID::selectable()
{
    return selectable(AppleSpeechAvailability::isSupported());
}

EngineID EngineID::defaultEngine(bool isAppleSupported)
{
    // For either flag the default is the first entry selectable returns.
    return isAppleSupported ? appleSpeech : whisperTurbo;
}

EngineID EngineID::defaultEngine()
{
    return defaultEngine(AppleSpeechAvailability::isSupported());
}

EngineID EngineID::resolve(const std::optional<QString>& saved, bool appleSupported)
{
    if (saved) {
        const std::optional<EngineID> id = fromRawValue(*saved);
        // A saved "appleSpeech" on a machine without Apple support is not selectable, so
        // whisperTurbo comes back. An unknown string also falls through to the default.
        if (id && selectable(appleSupported).contains(*id)) return *id;
    }
    return defaultEngine(appleSupported);
}

EngineID EngineID::resolve(const std::optional<QString>& saved)
{
    return resolve(saved, AppleSpeechAvailability::isSupported());
}
