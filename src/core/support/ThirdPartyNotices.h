#pragma once

#include <QString>

// The licence notices of the models and libraries, shown as plain text.
namespace ThirdPartyNotices {

inline constexpr const char* resourcePath = ":/ThirdPartyNotices.md";

// The notices file read as UTF-8, or a short note naming the models' licences when the build
// carries no readable notices file.
QString text(const QString& path = QString::fromLatin1(resourcePath));
QString missingText();
// A minimal plain-text rendering of the Markdown: "**" removed, "# " and "## " headings in
// capitals without their markers.
QString displayText(const QString& markdown);

} // namespace ThirdPartyNotices
