#include "core/support/DownloadProgressText.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

DownloadProgressText::DownloadProgressText(qint64 totalBytes) : total_(totalBytes) {}

QString DownloadProgressText::describe(double fraction)
{
    if (!start_) {
        start_ = fraction;
        clock_.start();
    }
    return describe(fraction, *start_, total_, double(clock_.elapsed()) / 1000.0);
}

QString DownloadProgressText::describe(double fraction, double startFraction, qint64 totalBytes,
                                       double seconds)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    const int percent = int(std::floor(fraction * 100));
    QString text = QStringLiteral("%1% of %2").arg(percent).arg(megabytes(totalBytes));
    const double bytes = (fraction - std::clamp(startFraction, 0.0, fraction)) * double(totalBytes);
    if (seconds < 1 || bytes <= 0 || fraction >= 1) return text;
    const double rate = bytes / seconds;
    // Whole seconds, rounded up, but not for the last bit of floating-point error.
    const qint64 left = qint64(std::ceil((1 - fraction) * double(totalBytes) / rate - 1e-6));
    const QString clock = left >= 3600
        ? QStringLiteral("%1:%2:%3").arg(left / 3600).arg(left / 60 % 60, 2, 10, QLatin1Char('0'))
              .arg(left % 60, 2, 10, QLatin1Char('0'))
        : QStringLiteral("%1:%2").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
    return text + QStringLiteral(", %1 MB/s, %2 left").arg(rate / 1e6, 0, 'f', 1).arg(clock);
}

QString DownloadProgressText::megabytes(qint64 bytes)
{
    const double value = double(bytes) / 1e6;
    const QLocale english(QLocale::English);
    // Below one megabyte a whole number would read "0 MB".
    if (value > 0 && value < 1) return english.toString(value, 'f', 1) + QStringLiteral(" MB");
    return english.toString(qint64(std::llround(value))) + QStringLiteral(" MB");
}
