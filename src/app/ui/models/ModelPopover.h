#pragma once

#include "app/session/ModelState.h"
#include "core/session/EngineID.h"
#include "core/translation/MarianDirection.h"
#include "core/translation/TranslationEngineID.h"

#include <QFrame>

#include <map>

class AppModel;
class DirectionRow;
class EngineCard;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The popover where the user downloads, chooses and frees models: a card per speech engine and
// per translation engine, and every local translation model grouped by the language it
// translates into. It keeps no state of its own; every control calls one controller operation
// and everything shown is read back from the controller.
class ModelPopover : public QFrame {
    Q_OBJECT
public:
    explicit ModelPopover(AppModel& model, QWidget* parent = nullptr);

    // Opens below the anchor, its left edge on the anchor's, kept on the anchor's screen.
    void showBelow(QWidget* anchor);

    EngineCard* speechCard(EngineID engine) const;
    EngineCard* translationCard(TranslationEngineID engine) const;
    DirectionRow* directionRow(MarianDirection direction) const;
    QPushButton* unloadButton() const { return unload_; }
    QLabel* speechNote() const { return speechNote_; }
    QLabel* modelsNote() const { return modelsNote_; }
    // "N of M installed".
    QLabel* installedCount() const { return installedCount_; }
    // The target-language headings of the local models, top to bottom.
    QList<QLabel*> groupHeadings() const { return groupHeadings_; }

signals:
    // The popover closed: an outside click, a chosen speech engine, or close().
    void dismissed();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildLocalModels();
    void refresh();
    void fitHeight();
    void speechAction(EngineID engine);
    void translationAction(TranslationEngineID engine);

    AppModel& model_;
    QScrollArea* scroll_;
    QWidget* content_;
    QPushButton* unload_ = nullptr;
    QLabel* speechNote_ = nullptr;
    QLabel* modelsNote_ = nullptr;
    QLabel* installedCount_ = nullptr;
    QList<QLabel*> groupHeadings_;
    std::map<EngineID, EngineCard*> speechCards_;
    // The state each speech card's name was read in: an installed model is named from its
    // files, once per change of state rather than at every refresh.
    std::map<EngineID, ModelState::Kind> namedIn_;
    std::map<TranslationEngineID, EngineCard*> translationCards_;
    std::map<MarianDirection, DirectionRow*> directionRows_;
};
