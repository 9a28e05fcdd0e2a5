#pragma once

#include "app/ui/models/ModelAction.h"
#include "app/ui/widgets/TextStyle.h"

#include <QWidget>

class QHBoxLayout;

// Shows one ModelAction as a small control and rebuilds it only when the action changes, so a
// progress update does not replace a button under the pointer.
class ModelActionSlot : public QWidget {
    Q_OBJECT
public:
    // labelStyle: the text style of the done label ("Installed" is smaller than "Loaded").
    explicit ModelActionSlot(TextStyle::Style labelStyle, QWidget* parent = nullptr);

    const ModelAction& action() const { return action_; }
    void setAction(const ModelAction& action);

signals:
    // The button was pressed.
    void triggered();

private:
    void rebuild();

    TextStyle::Style labelStyle_;
    ModelAction action_;
    QHBoxLayout* layout_;
};
