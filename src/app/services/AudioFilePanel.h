#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// The panel that picks one audio file to transcribe.
namespace AudioFilePanel {

// The chosen file, or none when the user cancels.
QCoro::Task<std::optional<QString>> chooseAudioFile();

} // namespace AudioFilePanel
