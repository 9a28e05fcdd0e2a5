/*
 * Shows the models popover, a popup frame whose scroll area holds a header with Unload all, one
 * card per selectable speech engine, one card per translation engine, and the local translation
 * models grouped by target language. The constructor builds every widget once and keys cards and
 * rows by engine or direction. refresh runs on each AppModel::changed, pulls states from the model
 * and pushes them into those widgets. User actions go the other way, from card and row signals
 * straight into AppModel calls. The height follows the content up to a cap, and showBelow keeps
 * the popup on screen.
 */
#include "app/ui/models/ModelPopover.h"

#include "app/session/AppModel.h"
#include "app/ui/models/DirectionRow.h"
#include "app/ui/models/EngineCard.h"
#include "app/ui/models/ModelAction.h"
#include "app/ui/models/ModelLabels.h"
#include "app/ui/widgets/Divider.h"
#include "app/ui/widgets/SymbolIcon.h"
#include "app/ui/widgets/SystemColor.h"
#include "app/ui/widgets/TextStyle.h"
#include "core/translationmodels/MarianModelCatalog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The width is fixed; fitHeight measures the content at this width less the two 1-pixel frame
// margins.
constexpr int popoverWidth = 380;
// Beyond this height the popover stops growing and the scroll area scrolls.
constexpr int maxHeight = 700;
constexpr int padding = 16;

// A key the model has no entry for reads as a default-constructed ModelState, so cards and rows
// need no missing-state branch.
template <typename Map, typename Key>
ModelState stateOf(const Map& states, const Key& key)
{
    const auto found = states.find(key);
    return found == states.end() ? ModelState{} : found->second;
}

// Every engine other than Whisper Turbo gets the Apple Speech text.
QString speechNoteText(EngineID selected)
{
    if (selected == EngineID::whisperTurbo)
        return QStringLiteral("Whisper large-v3 Turbo runs locally on this computer. MIT licence.");
    return QStringLiteral("Apple Speech runs on-device for its 8 languages. The system "
                          "downloads and updates its own language asset; Romanian and other "
                          "languages use Whisper.");
}

// Every translation engine other than Marian gets the Apple Translation text.
QString modelsNoteText(TranslationEngineID engine)
{
    if (engine == TranslationEngineID::marian)
        return QStringLiteral("Pinned Hugging Face releases, verified with SHA-256. Installed "
                              "models never use the network.");
    return QStringLiteral("Apple Translation uses the system's own models. The packages below "
                          "are only needed for Romanian pairs.");
}

} // namespace

ModelPopover::ModelPopover(AppModel& model, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , model_(model)
    , scroll_(new QScrollArea(this))
    , content_(new QWidget)
{
    setFrameShape(QFrame::StyledPanel);
    // The mouse press that closes the popup is not replayed to the widget beneath it, so a click
    // that dismisses the popover does not also act there.
    setAttribute(Qt::WA_NoMouseReplay);
    setFixedWidth(popoverWidth);

    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(1, 1, 1, 1);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content follows the viewport's width, so wrapping labels wrap at the popover's width
    // rather than at their own preferred width.
    scroll_->setWidgetResizable(true);
    scroll_->setWidget(content_);
    frame->addWidget(scroll_);

    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(14);
    column->addWidget(buildHeader());

    const bool appleSpeech = model_.services().appleSpeechSupported;
    // Only the engines selectable on this system get cards, and the Apple Speech card depends on
    // the service's support flag.
    for (EngineID engine : EngineID::selectable(appleSpeech)) {
        auto* card = new EngineCard(engine.displayName(), engine.detail(), {}, content_);
        connect(card, &EngineCard::actionTriggered, this, [this, engine] { speechAction(engine); });
        speechCards_.emplace(engine, card);
        column->addWidget(card);
    }
    speechNote_ = ModelLabels::wrapping({}, TextStyle::font(TextStyle::caption),
                                        SystemColor::secondary(palette()), content_);
    column->addWidget(speechNote_);

    column->addWidget(Divider::make(content_));
    column->addWidget(ModelLabels::make(QStringLiteral("Translation"),
                                        TextStyle::font(TextStyle::headline), content_));
    for (TranslationEngineID engine : TranslationEngineID::selectable()) {
        auto* card = new EngineCard(engine.title(), engine.detail(), engine.approximateSize(),
                                    content_);
        connect(card, &EngineCard::actionTriggered, this,
                [this, engine] { translationAction(engine); });
        translationCards_.emplace(engine, card);
        column->addWidget(card);
    }
    column->addWidget(buildLocalModels());
    column->addWidget(ModelLabels::wrapping(
        QStringLiteral("Marian OPUS-MT and M2M100; Apache-2.0, CC-BY-4.0 and MIT. See Licences "
                       "in About."),
        TextStyle::font(TextStyle::caption2), SystemColor::tertiary(palette()), content_));
    column->addStretch(1);

    // refresh must run after buildHeader and buildLocalModels, because it writes to the Unload
    // button, the counter and the notes that those methods create. This first call fills every
    // card before the popover is shown.
    connect(&model_, &AppModel::changed, this, &ModelPopover::refresh);
    refresh();
}

QWidget* ModelPopover::buildHeader()
{
    auto* header = new QWidget(content_);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(
        ModelLabels::make(QStringLiteral("Models"), TextStyle::font(TextStyle::headline), header));
    row->addStretch(1);
    unload_ = new QPushButton(SymbolIcon::tinted(QStringLiteral("eject"),
                                                 palette().color(QPalette::ButtonText)),
                              QStringLiteral("Unload all"), header);
    unload_->setFont(TextStyle::font(TextStyle::callout));
    unload_->setToolTip(QStringLiteral("Frees model memory. They reload on next Listen."));
    // The button only asks the model; refresh updates its enabled state from canUnloadModels.
    connect(unload_, &QPushButton::clicked, this, [this] { model_.unloadAllModels(); });
    row->addWidget(unload_);
    return header;
}

QWidget* ModelPopover::buildLocalModels()
{
    auto* section = new QWidget(content_);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* counter = new QHBoxLayout;
    counter->addWidget(ModelLabels::make(QStringLiteral("Translation models"),
                                         TextStyle::font(TextStyle::caption, QFont::DemiBold),
                                         section));
    counter->addStretch(1);
    installedCount_ = ModelLabels::make({}, TextStyle::font(TextStyle::caption2),
                                        SystemColor::secondary(palette()), section);
    counter->addWidget(installedCount_);
    column->addLayout(counter);

    // Each group gets a heading with 6 pixels of top margin, then one DirectionRow per artifact in
    // the catalogue's order.
    for (const MarianLanguageGroup& group : MarianModelCatalog::groupedByTargetLanguage()) {
        QLabel* heading = ModelLabels::make(group.language.displayName(),
                                            TextStyle::font(TextStyle::caption, QFont::DemiBold),
                                            SystemColor::secondary(palette()), section);
        heading->setContentsMargins(0, 6, 0, 0);
        groupHeadings_.append(heading);
        column->addWidget(heading);
        for (const MarianModelArtifact& artifact : group.models) {
            auto* row = new DirectionRow(artifact, section);
            const MarianDirection direction = artifact.direction;
            // Its progress reaches the row through the controller's published states.
            connect(row, &DirectionRow::startRequested, this,
                    [this, direction] { model_.downloadMarianModel(direction); });
            connect(row, &DirectionRow::cancelRequested, this,
                    [this, direction] { model_.cancelMarianModelDownload(direction); });
            directionRows_.emplace(direction, row);
            column->addWidget(row);
        }
    }
    modelsNote_ = ModelLabels::wrapping({}, TextStyle::font(TextStyle::caption2),
                                        SystemColor::tertiary(palette()), section);
    column->addWidget(modelsNote_);
    return section;
}

void ModelPopover::refresh()
{
    // A focused button that a state hides (a row's Cancel) hands focus to the next control, and
    // the scroll area scrolls to that one: the list stays where the user left it instead.
    QScrollBar* scrollBar = scroll_->verticalScrollBar();
    const int scrolledTo = scrollBar->value();
    const bool canUnload = model_.canUnloadModels();
    // A focused button that gets disabled hands focus to the next control, and the scroll area
    // would scroll to it: the popover keeps the focus itself instead.
    if (!canUnload && unload_->hasFocus()) setFocus(Qt::OtherFocusReason);
    unload_->setEnabled(canUnload);

    for (const auto& [engine, card] : speechCards_) {
        const ModelState state = stateOf(model_.engineStates(), engine);
        const bool selected = model_.selectedEngine() == engine;
        card->setState(state, selected,
                       ModelAction::forSpeechCard(state, selected, engine.isSystemProvided()));
        // namedIn_ remembers the state kind each card was last named for, so installedEngineName
        // is only consulted when that kind changes. For example, a move from installing to
        // installed queries it once, and later refreshes that stay installed skip it.
        if (const auto named = namedIn_.find(engine); named == namedIn_.end() || named->second != state.kind) {
            namedIn_[engine] = state.kind;
            const auto& nameOf = model_.services().installedEngineName;
            const bool present = state.kind == ModelState::installed || state.kind == ModelState::loading
                                 || state.kind == ModelState::ready;
            // The installed name is used only for an installed, loading or ready engine, and only
            // when the service provides a lookup that returns a value. Otherwise the card falls
            // back to the engine's display name.
            card->setName((present && nameOf ? nameOf(engine) : std::nullopt).value_or(engine.displayName()));
        }
    }
    speechNote_->setText(speechNoteText(model_.selectedEngine()));

    for (const auto& [engine, card] : translationCards_) {
        const ModelState state = stateOf(model_.translationStates(), engine);
        const bool selected = model_.translationEngine() == engine;
        card->setState(state, selected,
                       ModelAction::forTranslationCard(state, selected, engine.isSystemProvided()));
    }

    int installed = 0;
    for (const auto& [direction, row] : directionRows_) {
        const ModelState state = stateOf(model_.marianModelStates(), direction);
        // Installed and ready both count, but installing does not: with three rows, one ready and
        // one installing, the counter reads "1 of 3 installed".
        if (state.kind == ModelState::installed || state.kind == ModelState::ready) ++installed;
        row->setState(state);
    }
    installedCount_->setText(QStringLiteral("%1 of %2 installed")
                                 .arg(installed)
                                 .arg(qsizetype(directionRows_.size())));
    modelsNote_->setText(modelsNoteText(model_.translationEngine()));
    // A hidden popover is not resized here; showEvent fits its height when it opens.
    if (isVisible()) fitHeight();
    // setValue clamps to the new range, so a list that got shorter ends up at its new end instead.
    scrollBar->setValue(scrolledTo);
}

void ModelPopover::fitHeight()
{
    // The content's height at the popover's width, wrapped notes included.
    QLayout* layout = content_->layout();
    const int width = popoverWidth - 2;
    // With wrapped labels the layout reports a height for the given width, which a plain size hint
    // would get wrong.
    const int wanted = layout->hasHeightForWidth() ? layout->heightForWidth(width)
                                                   : layout->sizeHint().height();
    // For example, content wanting 500 pixels gives 502 with the frame, while 900 is capped at 700
    // and the rest scrolls.
    setFixedHeight(std::min(wanted + 2, maxHeight));
}

void ModelPopover::speechAction(EngineID engine)
{
    const ModelState state = stateOf(model_.engineStates(), engine);
    // The only button a speech card shows while installing is Cancel, so a trigger here cancels
    // the download.
    if (state.kind == ModelState::installing) {
        model_.cancelEngineInstall(engine);
        return;
    }
    // Use on an installed or ready engine selects it and closes the popover at once.
    if (state.kind == ModelState::installed || state.kind == ModelState::ready) {
        model_.setSelectedEngine(engine);
        close();
        return;
    }
    // Download and Retry, shown for not installed and failed, both start an install.
    model_.install(engine);
}

void ModelPopover::translationAction(TranslationEngineID engine)
{
    // The only button a translation card shows is Use, on an installed or ready engine that is not
    // selected, so a trigger only selects that engine.
    model_.setTranslationEngine(engine);
}

void ModelPopover::showBelow(QWidget* anchor)
{
    fitHeight();
    QPoint origin = anchor->mapToGlobal(QPoint(0, anchor->height() + 4));
    if (const QScreen* screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // The max keeps the upper bound from falling below the lower one, as std::clamp requires,
        // when the popover is larger than the area. On a 1920-pixel area starting at 0, x is
        // limited to 1919 − 380 = 1539.
        origin.setX(std::clamp(origin.x(), area.left(), std::max(area.left(),
                                                                 area.right() - width())));
        origin.setY(std::clamp(origin.y(), area.top(), std::max(area.top(),
                                                                area.bottom() - height())));
    }
    move(origin);
    show();
}

void ModelPopover::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Each opening asks the model to re-read model states, and fits the height now that the
    // popover is visible.
    model_.refreshModelStates();
    fitHeight();
}

void ModelPopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // Fires on every hide, including a popup closed by a click outside it or by speechAction.
    emit dismissed();
}

// An unknown key returns nullptr rather than inserting an entry.
EngineCard* ModelPopover::speechCard(EngineID engine) const
{
    const auto found = speechCards_.find(engine);
    return found == speechCards_.end() ? nullptr : found->second;
}

EngineCard* ModelPopover::translationCard(TranslationEngineID engine) const
{
    const auto found = translationCards_.find(engine);
    return found == translationCards_.end() ? nullptr : found->second;
}

DirectionRow* ModelPopover::directionRow(MarianDirection direction) const
{
    const auto found = directionRows_.find(direction);
    return found == directionRows_.end() ? nullptr : found->second;
}
