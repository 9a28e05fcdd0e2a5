#pragma once

#include <QRegularExpression>
#include <QString>

// The spacing clean-up shared by the Chinese and Japanese normalisers. With C the script's
// characters, P the punctuation a C may follow and Q the punctuation that sticks to a C before
// it (regular-expression class contents), it removes white space between C and C, after C or P
// before C, and between C and Q, then trims.
class CjkSpacing {
public:
    CjkSpacing(const QString& characterClass, const QString& precedingPunctuationClass,
               const QString& followingPunctuationClass);

    QString apply(const QString& text) const;

private:
    QRegularExpression patterns_[3];
};
