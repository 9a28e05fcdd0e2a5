/*
 * Builds the version entries from build-time macros and formats them into one version line,
 * falling back to fixed text for each entry on its own.
 */
#include "app/ui/about/ApplicationInfo.h"

namespace {

QString text(const QVariantMap& information, const char* key, const char* fallback)
{
    const QVariant value = information.value(QString::fromLatin1(key));
    // An entry holding a number or any other non-string type also takes the fallback rather than
    // its converted value.
    return value.typeId() == QMetaType::QString ? value.toString() : QString::fromLatin1(fallback);
}

} // namespace

namespace ApplicationInfo {

QVariantMap information()
{
    return {{QString::fromLatin1(shortVersionKey), QStringLiteral(ORVANE_VERSION)},
            {QString::fromLatin1(buildVersionKey), QStringLiteral(ORVANE_BUILD_NUMBER)}};
}

QString versionText(const QVariantMap& information)
{
    return QStringLiteral("Version ") + text(information, shortVersionKey, "0.5.0")
        + QStringLiteral(" (build ") + text(information, buildVersionKey, "6") + QStringLiteral(")");
}

} // namespace ApplicationInfo
