#pragma once

#include <QFont>

// The named text styles of sheets and popovers. They follow the desktop's font size but not
// the interface text scale.
class TextStyle {
public:
    enum Style { title2, title3, headline, body, callout, subheadline, footnote, caption, caption2 };

    static QFont font(Style style);
    static QFont font(Style style, QFont::Weight weight);
};
