#pragma once

#include <QString>
#include <QVariantMap>

// The application's information entries (version strings, optional support page), taken from
// the build settings.
namespace ApplicationInfo {

inline constexpr const char* shortVersionKey = "CFBundleShortVersionString";
inline constexpr const char* buildVersionKey = "CFBundleVersion";

QVariantMap information();
// "Version <short> (build <build>)"; entries that are missing or not text read as 0.5.0 and 6.
QString versionText(const QVariantMap& information);

} // namespace ApplicationInfo
