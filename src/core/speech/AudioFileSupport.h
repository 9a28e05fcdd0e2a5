#pragma once

#include <QSet>
#include <QString>

// Which audio files the application offers to transcribe. Only the name is judged.
namespace AudioFileSupport {

const QSet<QString>& supportedExtensions();
// True when the file's extension, lower-cased, is one of the supported ones.
bool isSupported(const QString& path);

} // namespace AudioFileSupport
