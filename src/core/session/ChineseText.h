#pragma once

#include <QString>

// Chinese is written without spaces: removes those a translator puts between ideographs and
// around full-width punctuation.
namespace ChineseText {

QString normalizeSpacing(const QString& text);

} // namespace ChineseText
