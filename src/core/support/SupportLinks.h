#pragma once

#include <QStringList>
#include <QUrl>
#include <QVariantMap>

// The project's own web pages. An address handed in from outside (the application's information
// entries) is used only when it points at one of the project's hosts over https.
namespace SupportLinks {

inline constexpr const char* donatePage = "https://orvane.app/support";
inline constexpr const char* contactFallback = "https://orvane.app/contact";
// Information entry that may name another support page.
inline constexpr const char* contactInfoKey = "OrvaneSupportURL";
// The site name the "Support" button's tooltip mentions.
inline constexpr const char* siteName = "orvane.app";

QUrl donate();
const QStringList& trustedHosts();
QUrl contactURL(const QVariantMap& info);
// The application carries no information entries on Linux, so this is the fallback page.
QUrl contact();

} // namespace SupportLinks
