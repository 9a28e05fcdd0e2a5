#pragma once

#include <QString>

// Cleans a recogniser's raw text: a leading bracketed tag, known hallucinations of silence,
// white-space runs and repeated end marks.
namespace TranscriptSanitizer {

QString clean(const QString& text);

} // namespace TranscriptSanitizer
