#pragma once

#include <QRegularExpression>
#include <QString>

// The spacing clean-up shared by the Chinese and Japanese normalisers. With C the script's
// characters and P its punctuation (regular-expression class contents), it removes white space
// between C and C, after C or P before C, and between C and P, then trims.
class CjkSpacing {
public:
    CjkSpacing(const QString& characterClass, const QString& punctuationClass);

    QString apply(const QString& text) const;

private:
    QRegularExpression patterns_[3];
};
