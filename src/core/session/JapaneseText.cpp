#include "core/session/JapaneseText.h"

#include "core/session/CjkSpacing.h"

namespace JapaneseText {

QString normalizeSpacing(const QString& text)
{
    // One compiled copy per thread; kana, CJK ideographs (extension A included) and half-width katakana; then the punctuation.
    const QString punctuation =
        QStringLiteral("\u3001\u3002\uFF01\uFF1F\u300C\u300D\u300E\u300F\uFF08\uFF09\uFF3B\uFF3D"
                       "\uFF5B\uFF5D\u30FB\u30FC\u2026");
    thread_local const CjkSpacing spacing(
        QStringLiteral("\u3040-\u30FF\u3400-\u9FFF\uFF66-\uFF9D"), punctuation, punctuation);
    return spacing.apply(text);
}

} // namespace JapaneseText
