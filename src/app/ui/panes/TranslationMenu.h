#pragma once

#include "app/ui/controls/CapsuleButton.h"

class AppModel;
class QLabel;
class QMenu;

// The transcript pane's translation control: the target language, the translation engine and,
// when the models are missing or installing, a line about them. Disabled while listening.
class TranslationMenu : public CapsuleButton {
    Q_OBJECT
public:
    TranslationMenu(AppModel& model, QWidget* parent = nullptr);

    QMenu* menu() const { return menu_; }
    // Rebuilds the items from the controller's state (also done each time the menu opens).
    void rebuild();

signals:
    void manageModelsRequested();

private:
    void refresh();

    AppModel& model_;
    QLabel* title_;
    QMenu* menu_;
};
