/*
 * Parses the feed's JSON into an UpdateFeed, checking syntax, then the version, then the download
 * address, then the notes. It throws malformedFeed for the first problem it finds. Versions go
 * through parseVersion, which accepts only dotted numbers.
 */
#include "app/ui/update/UpdateFeed.h"

#include "app/ui/update/UpdateError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

QVersionNumber UpdateFeed::parseVersion(const QString& text)
{
    // Accepts one to four numeric parts of at most nine digits each, which keeps every part within
    // int. "1.2.10" passes, while "v1.2", "1.2-beta" and "1.2.3.4.5" give a null version.
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,9}(\\.\\d{1,9}){0,3}$"));
    return dotted.match(text).hasMatch() ? QVersionNumber::fromString(text) : QVersionNumber();
}

UpdateFeed UpdateFeed::parse(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw UpdateError::malformedFeed(error.errorString() + QStringLiteral(" at offset ")
                                         + QString::number(error.offset) + QStringLiteral("."));
    if (!document.isObject()) throw UpdateError::malformedFeed(QStringLiteral("it is not an object."));
    const QJsonObject object = document.object();

    UpdateFeed feed;
    const QJsonValue version = object.value(QStringLiteral("version"));
    // A missing or non-string version becomes empty text, which gives a null version and the error
    // below.
    feed.version = parseVersion(version.toString());
    if (feed.version.isNull())
        throw UpdateError::malformedFeed(QStringLiteral("\"version\" is not a version number."));

    const QJsonValue address = object.value(QStringLiteral("downloadURL"));
    // StrictMode makes malformed addresses invalid instead of being corrected.
    feed.downloadURL = QUrl(address.toString(), QUrl::StrictMode);
    // The address is offered as a link to open, so only a web page over https will do.
    if (!address.isString() || !feed.downloadURL.isValid()
        || feed.downloadURL.scheme() != QLatin1String("https") || feed.downloadURL.host().isEmpty())
        throw UpdateError::malformedFeed(QStringLiteral("\"downloadURL\" is not an https address."));

    const QJsonValue notes = object.value(QStringLiteral("notes"));
    // Absent notes give empty text, but a JSON null or a number is rejected.
    if (!notes.isUndefined() && !notes.isString())
        throw UpdateError::malformedFeed(QStringLiteral("\"notes\" is not text."));
    feed.notes = notes.toString();
    return feed;
}
