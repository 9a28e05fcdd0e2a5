#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Cuts a sentence too long for a model into consecutive pieces that each fit, so none of it is
// lost: after clause punctuation where it can, else between words, else between characters.
// Every piece is trimmed; together they hold all of the text.
namespace LongSentenceSplitter {

// length: the size of a text in the model's units; budget: the most a piece may have (a single
// character longer than that is still a piece of its own).
QStringList split(const QString& sentence, int budget, const std::function<int(const QString&)>& length);

} // namespace LongSentenceSplitter
