#include "app/ui/models/ModelAction.h"

namespace {

ModelAction use() { return {ModelAction::button, QStringLiteral("Use"), {}}; }

// What a card of the chosen engine says once its model is on disk or in memory.
ModelAction selectedLabel(const ModelState& state, bool systemProvided)
{
    if (state.kind == ModelState::ready)
        return {ModelAction::doneLabel, QStringLiteral("Loaded"),
                QStringLiteral("checkmark.circle.fill")};
    return {ModelAction::doneLabel,
            systemProvided ? QStringLiteral("Built in") : QStringLiteral("Downloaded"),
            QStringLiteral("checkmark")};
}

// The part both engine cards share: installing, loading, installed and ready.
ModelAction engineCard(const ModelState& state, bool selected, bool systemProvided)
{
    switch (state.kind) {
    case ModelState::installing: return {ModelAction::spinner, {}, {}};
    case ModelState::loading: return {ModelAction::loading, QStringLiteral("Loading…"), {}};
    case ModelState::installed:
    case ModelState::ready: return selected ? selectedLabel(state, systemProvided) : use();
    case ModelState::notInstalled:
    case ModelState::failed: break;
    }
    return {};
}

} // namespace

ModelAction ModelAction::forSpeechCard(const ModelState& state, bool selected, bool systemProvided)
{
    if (state.kind == ModelState::failed) return {button, QStringLiteral("Retry"), {}};
    if (state.kind == ModelState::notInstalled)
        return {prominentButton, QStringLiteral("Download"), {}};
    // A download of more than a gigabyte can always be stopped.
    if (state.kind == ModelState::installing && !systemProvided)
        return {button, QStringLiteral("Cancel"), {}};
    return engineCard(state, selected, systemProvided);
}

ModelAction ModelAction::forTranslationCard(const ModelState& state, bool selected,
                                            bool systemProvided)
{
    // Local models are downloaded per direction, and a failure is told by the card's message.
    return engineCard(state, selected, systemProvided);
}

ModelAction ModelAction::forDirection(const ModelState& state)
{
    switch (state.kind) {
    case ModelState::failed: return {button, QStringLiteral("Retry"), {}};
    case ModelState::installing:
    case ModelState::loading: return {spinner, {}, {}};
    case ModelState::notInstalled: return {button, QStringLiteral("Download"), {}};
    case ModelState::installed:
    case ModelState::ready:
        return {doneLabel, QStringLiteral("Installed"), QStringLiteral("checkmark")};
    }
    return {};
}
