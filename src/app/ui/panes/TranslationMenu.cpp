/*
 * Provides the capsule button in the transcript pane's title bar and the popup menu behind it.
 * refresh keeps the button's label and enabled state in step with the model on every change
 * signal. rebuild tears down the menu's items and creates them again from the model each time the
 * menu is about to show, so the checks and install progress match the model when it opens.
 * Choosing an item writes straight back to the model, and the models line re-emits
 * manageModelsRequested for the owner to handle.
 */
#include "app/ui/panes/TranslationMenu.h"

#include "app/session/AppModel.h"
#include "app/ui/controls/SymbolLabel.h"
#include "app/ui/controls/PercentProgress.h"
#include "app/ui/widgets/ScaledFont.h"
#include "app/ui/widgets/SystemColor.h"

#include <QActionGroup>
#include <QLabel>
#include <QMenu>

TranslationMenu::TranslationMenu(AppModel& model, QWidget* parent)
    : CapsuleButton(8, 4, 5, parent)
    , model_(model)
    , title_(new QLabel(this))
    , menu_(new QMenu(this))
{
    setObjectName(QStringLiteral("translationMenu"));
    setToolTip(QStringLiteral("Translate the transcript"));
    // A fixed size: the pane's title bar keeps its height at every text scale.
    title_->setFont(ScaledFont::font(11, QFont::Medium));
    addPart(new SymbolLabel(QStringLiteral("character.bubble"), 13,
                            SystemColor::primary(palette()), this));
    addPart(title_);
    // Items are rebuilt only when the menu opens, not on every model change; the constructor also
    // calls rebuild so the menu has items before it first opens.
    connect(menu_, &QMenu::aboutToShow, this, &TranslationMenu::rebuild);
    connect(this, &QAbstractButton::clicked, this,
            [this] { menu_->popup(mapToGlobal(QPoint(0, height()))); });
    connect(&model_, &AppModel::changed, this, &TranslationMenu::refresh);
    refresh();
    rebuild();
}

void TranslationMenu::refresh()
{
    const TranslationTarget target = model_.translationTarget();
    // While translation is off the label reads "Translate"; otherwise it shows the target's short
    // code.
    const QString title =
        target == TranslationTarget::off ? QStringLiteral("Translate") : target.shortCode();
    // The capsule's width depends on the label, so the geometry is updated only when the text
    // really changes.
    if (title != title_->text()) {
        title_->setText(title);
        updateGeometry();
    }
    // The button is disabled whenever the model reports it is active, and an open menu is closed
    // as well so that no choice can be made meanwhile.
    setEnabled(!model_.isActive());
    if (!isEnabled()) menu_->close();
}

void TranslationMenu::rebuild()
{
    menu_->clear();
    // An exclusive action group, so at most one target shows a check: the one equal to the model's
    // current target.
    auto* targets = new QActionGroup(menu_);
    for (const TranslationTarget& target : TranslationTarget::menuCases()) {
        QAction* action = menu_->addAction(target.title());
        action->setCheckable(true);
        action->setChecked(target == model_.translationTarget());
        targets->addAction(action);
        // Each lambda captures its own target by value. The model is the context object, so the
        // connection ends when the model goes away.
        connect(action, &QAction::triggered, &model_,
                [this, target] { model_.setTranslationTarget(target); });
    }
    menu_->addSeparator();

    const TranslationEngineID current = model_.translationEngine();
    // The submenu's title carries the current engine's short name, so the choice is visible
    // without opening it.
    QMenu* engines = menu_->addMenu(QStringLiteral("Model: ") + current.shortName());
    auto* engineGroup = new QActionGroup(engines);
    for (const TranslationEngineID& engine : TranslationEngineID::selectable()) {
        QAction* action = engines->addAction(engine.title());
        action->setCheckable(true);
        action->setChecked(engine == current);
        engineGroup->addAction(action);
        connect(action, &QAction::triggered, &model_,
                [this, engine] { model_.setTranslationEngine(engine); });
    }

    const AppModel::TranslationModelState state = model_.translationModelState();
    // Only two kinds of state add a line. Installing adds a disabled progress line, and failed or
    // not installed adds the manage entry. Installed, loading and ready add nothing.
    switch (state.kind) {
    case ModelState::installing: {
        QAction* progress = menu_->addAction(QStringLiteral("Installing ") + current.shortName() +
                                             QLatin1Char(' ') +
                                             PercentProgress::format(state.fraction) +
                                             QChar(0x2026));
        // Disabled so it reads as status rather than as a command.
        progress->setEnabled(false);
        break;
    }
    case ModelState::failed:
    case ModelState::notInstalled:
        // The action is connected straight to the signal, so triggering it forwards
        // manageModelsRequested.
        connect(menu_->addAction(QStringLiteral("Manage translation models\u2026")),
                &QAction::triggered, this, &TranslationMenu::manageModelsRequested);
        break;
    case ModelState::installed:
    case ModelState::loading:
    case ModelState::ready:
        break;
    }
}
