#pragma once

#include "app/session/ModelState.h"

#include <QString>

// The control a model card or direction row shows next to its title, chosen from the model's
// state and whether it is the selected engine.
struct ModelAction {
    enum Kind {
        none,
        spinner,
        // A spinner with "Loading…".
        loading,
        button,
        prominentButton,
        // A green label with a symbol: "Downloaded", "Loaded", "Installed".
        doneLabel,
    };

    Kind kind = none;
    QString text;
    QString symbol;

    // systemProvided: an engine that comes with the system and needs no download.
    static ModelAction forSpeechCard(const ModelState& state, bool selected, bool systemProvided);
    static ModelAction forTranslationCard(const ModelState& state, bool selected,
                                          bool systemProvided);
    static ModelAction forDirection(const ModelState& state);

    bool operator==(const ModelAction&) const = default;
};
