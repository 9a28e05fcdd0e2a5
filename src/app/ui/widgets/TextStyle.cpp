#include "app/ui/widgets/TextStyle.h"

#include "app/ui/widgets/ScaledFont.h"

namespace {

// Sizes in interface points. The smallest styles stay a little larger than their usual size,
// as small text renders less legibly on the desktop.
double size(TextStyle::Style style)
{
    switch (style) {
    case TextStyle::title2: return 17;
    case TextStyle::title3: return 15;
    case TextStyle::headline: return 13;
    case TextStyle::body: return 13;
    case TextStyle::callout: return 12;
    case TextStyle::subheadline: return 11.5;
    case TextStyle::footnote: return 11;
    case TextStyle::caption: return 11;
    case TextStyle::caption2: return 10.5;
    }
    return 13;
}

} // namespace

QFont TextStyle::font(Style style)
{
    return font(style, style == headline ? QFont::DemiBold : QFont::Normal);
}

QFont TextStyle::font(Style style, QFont::Weight weight)
{
    return ScaledFont::font(size(style), weight);
}
