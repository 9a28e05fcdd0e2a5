/*
 * Builds three lookaround expressions from the caller's class contents. apply then deletes the
 * white space each one matches, in turn.
 */
#include "core/session/CjkSpacing.h"

CjkSpacing::CjkSpacing(const QString& c, const QString& p, const QString& q)
    : patterns_{
        QRegularExpression(QStringLiteral("(?<=[%1])\\s+(?=[%1])").arg(c),
                           QRegularExpression::UseUnicodePropertiesOption),
        QRegularExpression(QStringLiteral("(?<=[%1%2])\\s+(?=[%1])").arg(c, p),
                           QRegularExpression::UseUnicodePropertiesOption),
        QRegularExpression(QStringLiteral("(?<=[%1])\\s+(?=[%2])").arg(c, q),
                           QRegularExpression::UseUnicodePropertiesOption),
    }
{
}

QString CjkSpacing::apply(const QString& text) const
{
    QString result = text;
    for (const QRegularExpression& pattern : patterns_) {
        // An expression that fails to compile, for example because of bad class contents, is
        // skipped instead of applied; the trim still happens.
        if (pattern.isValid()) result.remove(pattern);
    }
    return result.trimmed();
}
