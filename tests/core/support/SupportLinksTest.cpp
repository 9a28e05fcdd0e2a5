/*
 * Checks the support links. Built-in pages must use https on a trusted host. A contact address
 * read from an info map replaces the built-in fallback only when it passes the same test.
 */
#include "core/support/SupportLinks.h"

#include <gtest/gtest.h>

TEST(SupportLinks, ProjectPagesAreHttpsOnTrustedHosts)
{
    for (const QUrl& url : {SupportLinks::donate(), SupportLinks::contact()}) {
        EXPECT_EQ(url.scheme(), QStringLiteral("https"));
        EXPECT_TRUE(SupportLinks::trustedHosts().contains(url.host())) << url.toString().toStdString();
    }
}

TEST(SupportLinks, OverrideOnlyForHttpsOnTrustedHosts)
{
    const QUrl fallback(QString::fromLatin1(SupportLinks::contactFallback));
    const QString key = QString::fromLatin1(SupportLinks::contactInfoKey);
    // Rejected: plain http, a host that merely starts with a trusted name, a trusted name only in
    // the query, unparsable text, an empty string and non-string values. An uppercase scheme is
    // accepted and comes back in lowercase.
    const std::vector<std::pair<QVariant, QUrl>> cases{
        {QStringLiteral("https://www.orvane.app/help"), QUrl(QStringLiteral("https://www.orvane.app/help"))},
        {QStringLiteral("http://orvane.app/help"), fallback},
        {QStringLiteral("https://orvane.app.evil.example/help"), fallback},
        {QStringLiteral("https://evil.example/?orvane.app"), fallback},
        {QStringLiteral("HTTPS://orvane.app/help"), QUrl(QStringLiteral("https://orvane.app/help"))},
        {QStringLiteral("not a url at all ::"), fallback},
        {QStringLiteral(""), fallback},
        {QVariant(42), fallback},
        {QVariant(), fallback},
    };
    for (const auto& [value, expected] : cases) {
        QVariantMap info;
        // An invalid QVariant stands for a missing key, so nothing is inserted.
        if (value.isValid()) info.insert(key, value);
        EXPECT_EQ(SupportLinks::contactURL(info), expected) << value.toString().toStdString();
    }
}
