#pragma once

#include <QString>

#include <optional>

class QWidget;

// The file panels of the dictionary sheet: JSON files only, one at a time. Both bring the
// window to the front first and answer none when the user cancels.
namespace DictionaryFileChooser {

std::optional<QString> chooseImportFile(QWidget* parent);
std::optional<QString> chooseExportFile(QWidget* parent);

} // namespace DictionaryFileChooser
