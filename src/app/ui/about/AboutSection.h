#pragma once

#include <QList>
#include <QString>

// One titled block of name/value rows with a note, as the about sheet lists them.
struct AboutSection {
    struct Row {
        QString name;
        QString value;
    };

    QString title;
    QList<Row> rows;
    QString note;

    // The speech engines this machine offers, the system's own first. installedBytes: what the
    // installed models take on disk, 0 when none is installed (their download size shows then).
    static AboutSection speech(bool appleSupported, qint64 installedBytes);
    static AboutSection translation(bool appleSupported, qint64 installedBytes);
    // "1.6 GB installed", "315 MB installed".
    static QString installedText(qint64 bytes);
    // Typical memory and processor use, from the project's own measurements.
    static AboutSection resourceUse();
};
