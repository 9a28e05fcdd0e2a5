/*
 * Formats download progress as text. An instance remembers the fraction and the time of its first
 * call, so the static formatters can work out a rate from this run's bytes alone. describe() leads
 * with a floored percentage and transferred() with the megabytes done. Both add the rate and the
 * time left only once those figures mean something.
 */
#include "core/support/DownloadProgressText.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

DownloadProgressText::DownloadProgressText(qint64 totalBytes) : total_(totalBytes) {}

// The first call fixes the start fraction and starts the clock. Later calls' fractions do not
// change either.
double DownloadProgressText::elapsedSeconds(double fraction)
{
    if (!start_) {
        start_ = fraction;
        clock_.start();
    }
    return double(clock_.elapsed()) / 1000.0;
}

QString DownloadProgressText::describe(double fraction)
{
    const double seconds = elapsedSeconds(fraction);
    return describe(fraction, *start_, total_, seconds);
}

QString DownloadProgressText::transferred(double fraction)
{
    const double seconds = elapsedSeconds(fraction);
    return transferred(fraction, *start_, total_, seconds);
}

QString DownloadProgressText::describe(double fraction, double startFraction, qint64 totalBytes,
                                       double seconds)
{
    // Flooring keeps 99.9% from reading 100% before the download is done.
    const int percent = int(std::floor(std::clamp(fraction, 0.0, 1.0) * 100));
    return QStringLiteral("%1% of %2").arg(percent).arg(megabytes(totalBytes))
        + rateAndTimeLeft(fraction, startFraction, totalBytes, seconds);
}

QString DownloadProgressText::transferred(double fraction, double startFraction, qint64 totalBytes,
                                          double seconds)
{
    // "0.4 of 0.8 MB" and "132 of 315 MB": the done part in the total's own style, one unit.
    const double done = std::clamp(fraction, 0.0, 1.0) * double(totalBytes);
    const QString total = megabytes(totalBytes);
    // The done part follows the total's style. A total of 800000 bytes prints "0.8 MB", so half of
    // it reads "0.4". A total of 315 MB at 0.42 gives floor(132.3), which reads "132".
    const QString doneText = total.contains(u'.')
        ? QLocale(QLocale::English).toString(done / 1e6, 'f', 1)
        : QLocale(QLocale::English).toString(qint64(std::floor(done / 1e6)));
    return QStringLiteral("%1 of %2").arg(doneText, total)
        + rateAndTimeLeft(fraction, startFraction, totalBytes, seconds);
}

QString DownloadProgressText::rateAndTimeLeft(double fraction, double startFraction, qint64 totalBytes,
                                              double seconds)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    const double bytes = (fraction - std::clamp(startFraction, 0.0, fraction)) * double(totalBytes);
    // Nothing is added within the first second, when no bytes came in this run, or once the
    // download is finished. This also keeps the rate from being zero in the division below.
    if (seconds < 1 || bytes <= 0 || fraction >= 1) return {};
    const double rate = bytes / seconds;
    // Whole seconds, rounded up, but not for the last bit of floating-point error.
    const qint64 left = qint64(std::ceil((1 - fraction) * double(totalBytes) / rate - 1e-6));
    // Example: with a start of 0, at 0.5 of 100 MB after 10 s the rate is 5.0 MB/s. That leaves
    // ceil(50e6 / 5e6) = 10 s, shown as "0:10".
    return QStringLiteral(", %1 MB/s, %2 left").arg(rate / 1e6, 0, 'f', 1).arg(clock(left));
}

QString DownloadProgressText::clock(qint64 seconds)
{
    // Example: 3725 s gives "1:02:05" and 65 s gives "1:05".
    return seconds >= 3600
        ? QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
              .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        : QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString DownloadProgressText::megabytes(qint64 bytes)
{
    const double value = double(bytes) / 1e6;
    const QLocale english(QLocale::English);
    // Below one megabyte a whole number would read "0 MB".
    if (value > 0 && value < 1) return english.toString(value, 'f', 1) + QStringLiteral(" MB");
    // Whole megabytes are rounded to the nearest, with English thousands grouping: 314.6e6 bytes
    // reads "315 MB" and zero reads "0 MB".
    return english.toString(qint64(std::llround(value))) + QStringLiteral(" MB");
}
