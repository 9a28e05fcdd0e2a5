#pragma once

#include <QString>

// Japanese is written without spaces: removes those a translator puts between kana and kanji and
// around Japanese punctuation.
namespace JapaneseText {

QString normalizeSpacing(const QString& text);

} // namespace JapaneseText
