#include "core/session/ChineseText.h"

#include "core/session/CjkSpacing.h"

namespace ChineseText {

QString normalizeSpacing(const QString& text)
{
    // An ideograph joins a mark before it, ASCII included, but only full-width marks join the
    // ideograph before them: a space before ".NET" or an ASCII ellipsis stays.
    thread_local const CjkSpacing spacing(
        QStringLiteral("\\x{4E00}-\\x{9FFF}"),
        QStringLiteral("\uFF0C\u3002\uFF01\uFF1F\uFF1B\uFF1A\u3001,.;:!?"),
        QStringLiteral("\uFF0C\u3002\uFF01\uFF1F\uFF1B\uFF1A\u3001"));
    return spacing.apply(text);
}

} // namespace ChineseText
