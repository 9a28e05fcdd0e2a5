#pragma once

#include <QString>

#include <optional>

// What an empty pane shows instead of text, top to bottom. Colours are named by role, so the
// content stays a plain value the panes compute from the controller's state.
struct PlaceholderContent {
    enum class Tone { secondary, tertiary, warning };

    QString symbol;
    int symbolSize = 24;
    Tone symbolTone = Tone::tertiary;
    // A bar with this fraction above the title.
    std::optional<double> progress;
    // A spinner beside the title.
    bool spinner = false;
    QString title;
    double titleSize = 14;
    QString detail;
    // A button below the texts; empty for none.
    QString button;

    bool operator==(const PlaceholderContent&) const = default;
};
