#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// The panel that asks where to export the transcript: plain text only, the name preset.
namespace SavePanel {

// The chosen location, or none when the user cancels.
QCoro::Task<std::optional<QString>> chooseURL(QString suggestedName);

} // namespace SavePanel
