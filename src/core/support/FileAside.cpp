/*
 * Finds the first unused dated name beside a file, then renames or copies the file to that name
 * and returns it.
 */
#include "core/support/FileAside.h"

#include <QDateTime>
#include <QFile>

namespace FileAside {

namespace {

QString freeName(const QString& file, const QString& label)
{
    const QString stem = file + QLatin1Char('.') + label + QLatin1Char('-')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = stem;
    // The time is counted to the second, so two set-asides of one file within the same second get
    // the suffixes -2, -3 and so on.
    for (int n = 2; QFile::exists(name); ++n) name = stem + QLatin1Char('-') + QString::number(n);
    return name;
}

} // namespace

std::optional<QString> move(const QString& file, const QString& label)
{
    const QString aside = freeName(file, label);
    // When the rename fails, the caller gets nothing back and must treat the file as still in its
    // old place.
    if (!QFile::rename(file, aside)) return std::nullopt;
    return aside;
}

std::optional<QString> copy(const QString& file, const QString& label)
{
    const QString aside = freeName(file, label);
    if (!QFile::copy(file, aside)) return std::nullopt;
    return aside;
}

} // namespace FileAside
