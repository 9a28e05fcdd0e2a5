#pragma once

#include <QString>
#include <QStringList>

// Cuts a text into its sentences, each trimmed; blank text gives none.
namespace SentenceSplitter {

QStringList split(const QString& text);

} // namespace SentenceSplitter
