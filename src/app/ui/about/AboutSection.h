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

    // The speech engines this machine offers, the system's own first.
    static AboutSection speech(bool appleSupported);
    static AboutSection translation(bool appleSupported);
    // Typical memory and processor use, from the project's own measurements.
    static AboutSection resourceUse();
};
