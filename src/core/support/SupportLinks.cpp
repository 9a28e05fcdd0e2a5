/*
 * Builds the donation and contact addresses. contactURL falls back to the fixed contact page when
 * the entry is missing, is not a string, does not parse strictly, is not https, or names a host
 * outside the trusted list.
 */
#include "core/support/SupportLinks.h"

namespace SupportLinks {

QUrl donate()
{
    return QUrl(QString::fromLatin1(donatePage));
}

const QStringList& trustedHosts()
{
    static const QStringList hosts{QStringLiteral("orvane.app"), QStringLiteral("www.orvane.app")};
    return hosts;
}

QUrl contactURL(const QVariantMap& info)
{
    const QUrl fallback(QString::fromLatin1(contactFallback));
    const QVariant entry = info.value(QString::fromLatin1(contactInfoKey));
    if (entry.typeId() != QMetaType::QString) return fallback;
    const QUrl url(entry.toString(), QUrl::StrictMode);
    // The host is compared in its encoded form, so a Unicode host must match a listed entry
    // exactly as encoded.
    if (!url.isValid() || url.scheme() != QLatin1String("https")
        || !trustedHosts().contains(url.host(QUrl::FullyEncoded)))
        return fallback;
    return url;
}

QUrl contact()
{
    // An empty map has no entry, so this always gives the fallback.
    return contactURL({});
}

} // namespace SupportLinks
