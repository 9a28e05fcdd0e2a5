#pragma once

#include <QElapsedTimer>
#include <QString>

#include <optional>

// How far a download has come, in words people know from file transfers:
// "42% of 315 MB, 3.1 MB/s, 1:20 left", or beside a bar that shows the percentage,
// "132 of 315 MB, 3.1 MB/s, 1:20 left". The rate counts only the bytes of this run (a resumed
// download starts part way) and shows once a second has passed, so a first burst promises
// nothing.
class DownloadProgressText {
public:
    explicit DownloadProgressText(qint64 totalBytes);

    // Each starts the clock at the first call.
    QString describe(double fraction);
    QString transferred(double fraction);

    static QString describe(double fraction, double startFraction, qint64 totalBytes, double seconds);
    static QString transferred(double fraction, double startFraction, qint64 totalBytes, double seconds);
    // Decimal megabytes: "315 MB", "0.4 MB" below one.
    static QString megabytes(qint64 bytes);
    // A duration as a clock shows it: "0:58", "2:45:00".
    static QString clock(qint64 seconds);

private:
    static QString rateAndTimeLeft(double fraction, double startFraction, qint64 totalBytes, double seconds);
    double elapsedSeconds(double fraction);

    qint64 total_;
    QElapsedTimer clock_;
    std::optional<double> start_;
};
