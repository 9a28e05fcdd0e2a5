/*
 * Converts authorization values to and from their persisted raw strings. fromRawValue searches
 * allCases() for the case whose rawValue() matches.
 */
#include "core/capture/MicrophoneAuthorization.h"

const QList<MicrophoneAuthorization>& MicrophoneAuthorization::allCases()
{
    // A function-local static, built once on the first call, in the enum's order.
    static const QList<MicrophoneAuthorization> cases{notDetermined, restricted, denied, authorized};
    return cases;
}

std::optional<MicrophoneAuthorization> MicrophoneAuthorization::fromRawValue(const QString& rawValue)
{
    for (MicrophoneAuthorization value : allCases()) {
        // The comparison is exact and case-sensitive, so "Denied" gives nullopt.
        if (value.rawValue() == rawValue) return value;
    }
    return std::nullopt;
}

QString MicrophoneAuthorization::rawValue() const
{
    switch (value_) {
    case notDetermined: return QStringLiteral("notDetermined");
    case restricted: return QStringLiteral("restricted");
    case denied: return QStringLiteral("denied");
    case authorized: return QStringLiteral("authorized");
    }
    return {};
}
