#pragma once

#include "core/translation/TranslationTarget.h"

#include <QDateTime>
#include <QString>

// What an exported transcript is called and what it holds. Shared by the controller's export
// and the window's save panel.
namespace TranscriptExport {

// "Orvane 2025-03-07 14-05.txt", in local time.
QString suggestedName(const QDateTime& now = QDateTime::currentDateTime());

// The transcript alone, or, when a target is chosen and there is a translation, both under
// headings. The texts are taken as they are (the caller trims them); no final line feed.
QString fileText(const QString& transcript, const QString& translation, TranslationTarget target);

} // namespace TranscriptExport
