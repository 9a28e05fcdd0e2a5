#pragma once

#include "app/session/ModelState.h"
#include "app/ui/models/RoundedPanel.h"
#include "core/translationmodels/MarianModelArtifact.h"

class QLabel;
class QPushButton;
class ModelActionSlot;
class ModelProgressLine;

// One local translation model in the models popover: the language pair, its size and licence,
// the control its state asks for, and while it downloads the progress with a Cancel button.
class DirectionRow : public RoundedPanel {
    Q_OBJECT
public:
    explicit DirectionRow(const MarianModelArtifact& artifact, QWidget* parent = nullptr);

    MarianDirection direction() const { return direction_; }
    void setState(const ModelState& state);

    ModelActionSlot* actionSlot() const { return action_; }
    // Shown while installing, with the Cancel button.
    ModelProgressLine* progressLine() const { return progress_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* failureLabel() const { return failure_; }

signals:
    // Download or Retry.
    void startRequested();
    void cancelRequested();

private:
    MarianDirection direction_;
    ModelActionSlot* action_;
    QWidget* progressRow_;
    ModelProgressLine* progress_;
    QPushButton* cancel_;
    QLabel* failure_;
};
