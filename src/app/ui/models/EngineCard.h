#pragma once

#include "app/session/ModelState.h"
#include "app/ui/models/ModelAction.h"
#include "app/ui/models/RoundedPanel.h"

class QLabel;
class ModelActionSlot;
class ModelProgressLine;

// One engine in the models popover, speech or translation: its name and detail, the control
// its state asks for, the download progress and the reason of a failure. The chosen engine's
// card is tinted with the accent colour.
class EngineCard : public RoundedPanel {
    Q_OBJECT
public:
    // size: a third line with the download size; empty for none.
    EngineCard(const QString& name, const QString& detail, const QString& size,
               QWidget* parent = nullptr);

    void setState(const ModelState& state, bool selected, const ModelAction& action);
    void setName(const QString& name);
    QString name() const;

    const ModelAction& action() const;
    bool isSelected() const { return selected_; }
    // Shown while installing; hidden otherwise.
    ModelProgressLine* progressLine() const { return progress_; }
    // The failure message; hidden unless failed.
    QLabel* failureLabel() const { return failure_; }

signals:
    void actionTriggered();

private:
    QLabel* name_;
    ModelActionSlot* action_;
    ModelProgressLine* progress_;
    QLabel* failure_;
    bool selected_ = false;
};
