#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

// The newest release as the update feed announces it. The feed is a JSON object:
//   {"version": "0.2.0", "downloadURL": "https://...", "notes": "optional text"}
struct UpdateFeed {
    QVersionNumber version;
    QUrl downloadURL;
    QString notes;

    // Throws UpdateError (malformedFeed) naming what is wrong: not JSON, no dotted numeric
    // version, or a download address that is not https.
    static UpdateFeed parse(const QByteArray& json);
    // A dotted numeric version ("1.2.10"); a null version when the text is anything else.
    static QVersionNumber parseVersion(const QString& text);
};
