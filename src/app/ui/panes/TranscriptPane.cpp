/*
 * Builds the transcript pane: a framed card titled Transcript with a translation menu, a find bar
 * under the title, and a stack that switches between a placeholder and the following text view.
 * refresh runs on every change of the application model and reads the shown transcript and the
 * provisional text from it. When both are empty the placeholder explains the next step; otherwise
 * the text view shows them. The placeholder's wording comes from static functions of the model
 * alone, so no pane is needed to work it out.
 */
#include "app/ui/panes/TranscriptPane.h"

#include "app/session/AppModel.h"
#include "app/ui/controls/Foreground.h"
#include "app/ui/panes/FindBar.h"
#include "app/ui/panes/FollowingTextView.h"
#include "app/ui/panes/PaneFrame.h"
#include "app/ui/panes/PanePlaceholder.h"
#include "app/ui/panes/TranslationMenu.h"
#include "app/ui/widgets/ScaledFont.h"
#include "app/ui/widgets/SystemColor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

TranscriptPane::TranscriptPane(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , menu_(new TranslationMenu(model, this))
    , stack_(new QStackedWidget(this))
    , placeholder_(new PanePlaceholder(this))
    , text_(new FollowingTextView(this))
    , find_(new FindBar(text_, this))
{
    // The title fill and the outline are the text colour at faint opacities, taken when the pane
    // is built.
    auto* frame = new PaneFrame(SystemColor::primary(palette(), 0.025),
                                SystemColor::primary(palette(), 0.08), this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    setMinimumHeight(150);

    auto* title = new QLabel(QStringLiteral("Transcript"), frame);
    ScaledFont::apply(title, 12, QFont::DemiBold);
    Foreground::set(title, SystemColor::secondary(palette()));
    frame->titleBar()->addWidget(title);
    frame->titleBar()->addStretch(1);
    frame->titleBar()->addWidget(menu_);
    // The find bar sits between the title and the divider and searches the same text view that the
    // body shows.
    frame->aboveDivider()->addWidget(find_);

    text_->setObjectName(QStringLiteral("transcriptText"));
    ScaledFont::apply(text_, 14);
    stack_->addWidget(placeholder_);
    stack_->addWidget(text_);
    frame->body()->addWidget(stack_);

    // Signal-to-signal forwarding, so the pane's owner handles the request.
    connect(menu_, &TranslationMenu::manageModelsRequested, this,
            &TranscriptPane::manageModelsRequested);
    connect(&model_, &AppModel::changed, this, &TranscriptPane::refresh);
    // Runs once so the pane shows the right content before the model first changes.
    refresh();
}

// What to do or wait for, true to the moment: "press Listen" only while pressing it is the
// next step.
QString TranscriptPane::detailText(const AppModel& model)
{
    // An audio file being transcribed comes before every phase and every model state.
    if (model.isTranscribingAudioFile())
        return QStringLiteral("The text appears here part by part as the file is transcribed.");
    // Each phase but idle has its own message; only idle goes on to the speech model's state.
    switch (model.phase()) {
    case AppModel::Phase::listening:
        return model.showsTextWhileSpeaking()
            ? QStringLiteral("Listening. Words appear in grey as they are spoken, then settle.")
            : QStringLiteral("Listening. Text appears after each pause in the speech.");
    case AppModel::Phase::paused: return QStringLiteral("Paused. Press Resume to go on listening.");
    case AppModel::Phase::finishing: return QStringLiteral("Finishing the last words\u2026");
    case AppModel::Phase::idle: break;
    }
    // When idle, a speech model that is not installed, still installing or failed is reported
    // before anything about the audio source; any other state falls through.
    switch (model.activeEngineState().kind) {
    case ModelState::notInstalled:
        return QStringLiteral("Download a speech model from the menu at the top right.");
    case ModelState::installing:
        return QStringLiteral("The speech model is downloading. Press Listen once it is ready.");
    case ModelState::failed:
        return QStringLiteral("The speech model could not be downloaded. Press Listen to try again.");
    default: break;
    }
    // Said for the source that will be heard.
    switch (model.audioSource()) {
    // Microphone and both have their own wording; system falls through to the line below, which
    // also covers any other value.
    case AudioSource::microphone: return QStringLiteral("Speak into the microphone, then press Listen.");
    case AudioSource::both:
        return QStringLiteral("Play something on this computer or speak, then press Listen.");
    case AudioSource::system: break;
    }
    return QStringLiteral("Play something on this computer, then press Listen.");
}

PlaceholderContent TranscriptPane::placeholderContent(const AppModel& model)
{
    PlaceholderContent content;
    content.symbol = QStringLiteral("text.bubble");
    content.symbolSize = 26;
    content.title = QStringLiteral("Your transcript will appear here");
    content.detail = detailText(model);
    return content;
}

void TranscriptPane::refresh()
{
    const QString& transcript = model_.shownTranscript();
    const QString& provisional = model_.provisionalText();
    // Only an empty string counts as empty: white space is still shown as text.
    if (transcript.isEmpty() && provisional.isEmpty()) {
        const PlaceholderContent content = placeholderContent(model_);
        // Setting the content only when it differs avoids redoing the labels on every model
        // change.
        if (content != placeholder_->content()) placeholder_->setContent(content);
        stack_->setCurrentWidget(placeholder_);
    } else {
        stack_->setCurrentWidget(text_);
    }
    // The text view is updated even while hidden, so it already holds the text when the stack
    // switches to it; two empty strings clear it, so that following starts again when text next
    // arrives.
    text_->setText(transcript);
    text_->setProvisional(provisional);
    // The spacing scales with the font: a scale of 1.5 gives 6 pixels between lines.
    text_->setLineSpacing(model_.fontScale() * 4);
}
