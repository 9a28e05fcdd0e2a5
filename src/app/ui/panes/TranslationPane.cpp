/*
 * Builds the translation pane inside a PaneFrame. Its title bar holds the target's title, a
 * spinner and a queue count while segments wait, and a Copy button; a tinted route note sits above
 * the divider, and a stack shows either the translated text or a placeholder. refresh redraws all
 * of it on each model change signal. The static placeholderContent decides what the placeholder
 * says. placeholderButtonClicked routes the placeholder's button either to manageModelsRequested
 * or to the model's install, matching the label placeholderContent chose.
 */
#include "app/ui/panes/TranslationPane.h"

#include "app/session/AppModel.h"
#include "app/ui/controls/Foreground.h"
#include "app/ui/controls/PercentProgress.h"
#include "app/ui/controls/Spinner.h"
#include "app/ui/panes/FollowingTextView.h"
#include "app/ui/panes/PaneFrame.h"
#include "app/ui/panes/PanePlaceholder.h"
#include "app/ui/widgets/ScaledFont.h"
#include "app/ui/widgets/SymbolIcon.h"
#include "app/ui/widgets/SystemColor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

TranslationPane::TranslationPane(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , title_(new QLabel(this))
    , spinner_(new Spinner(this))
    , queued_(new QLabel(this))
    , copy_(new QToolButton(this))
    , note_(new QLabel(this))
    , stack_(new QStackedWidget(this))
    , placeholder_(new PanePlaceholder(this))
    , text_(new FollowingTextView(this))
{
    auto* frame = new PaneFrame(SystemColor::accent(palette(), 0.04),
                                SystemColor::accent(palette(), 0.18), this);
    // With zero margins the frame fills the whole pane.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    setMinimumHeight(140);

    ScaledFont::apply(title_, 12, QFont::DemiBold);
    Foreground::set(title_, SystemColor::secondary(palette()));
    ScaledFont::apply(queued_, 11);
    Foreground::set(queued_, SystemColor::secondary(palette()));
    copy_->setObjectName(QStringLiteral("copyTranslation"));
    copy_->setText(QStringLiteral("Copy"));
    copy_->setIcon(SymbolIcon::tinted(QStringLiteral("doc.on.doc"), SystemColor::primary(palette())));
    copy_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    copy_->setAutoRaise(true);
    ScaledFont::apply(copy_, 11);
    frame->titleBar()->addWidget(title_);
    frame->titleBar()->addWidget(spinner_);
    frame->titleBar()->addWidget(queued_);
    frame->titleBar()->addStretch(1);
    frame->titleBar()->addWidget(copy_);

    note_->setObjectName(QStringLiteral("routeNote"));
    note_->setWordWrap(true);
    note_->setContentsMargins(12, 5, 12, 5);
    // A QLabel paints its background only with autoFillBackground set; the palette's Window role
    // carries the orange tint.
    note_->setAutoFillBackground(true);
    QPalette notePalette = note_->palette();
    notePalette.setColor(QPalette::Window, SystemColor::withOpacity(SystemColor::orange(), 0.06));
    note_->setPalette(notePalette);
    ScaledFont::apply(note_, 11);
    frame->aboveDivider()->addWidget(note_);

    text_->setObjectName(QStringLiteral("translationText"));
    ScaledFont::apply(text_, 14);
    // The placeholder and the text share one slot; refresh picks between them by widget, not by
    // index.
    stack_->addWidget(placeholder_);
    stack_->addWidget(text_);
    frame->body()->addWidget(stack_);

    // The model is the context object, so the connection ends with it.
    connect(copy_, &QToolButton::clicked, &model_, [this] { model_.copyTranslation(); });
    connect(placeholder_, &PanePlaceholder::buttonClicked, this,
            &TranslationPane::placeholderButtonClicked);
    connect(&model_, &AppModel::changed, this, &TranslationPane::refresh);
    refresh();
}

PlaceholderContent TranslationPane::placeholderContent(const AppModel& model)
{
    const TranslationEngineID engine = model.translationEngine();
    const AppModel::TranslationModelState state = model.translationModelState();
    PlaceholderContent content;
    // A skip message from the model takes precedence over every model state, including installing
    // or failed.
    if (const auto& skipped = model.translationSkippedMessage()) {
        content.symbol = QStringLiteral("checkmark.circle");
        content.title = *skipped;
        return content;
    }
    switch (state.kind) {
    case ModelState::installing:
        content.progress = state.fraction;
        content.title = QStringLiteral("Installing ") + engine.shortName() + QLatin1Char(' ') +
                        PercentProgress::format(state.fraction);
        content.titleSize = 12;
        break;
    case ModelState::failed:
        content.symbol = QStringLiteral("exclamationmark.triangle");
        content.symbolTone = PlaceholderContent::Tone::warning;
        content.title = engine.shortName() + QStringLiteral(" failed: ") + state.message;
        content.titleSize = 12;
        // This label has to agree with placeholderButtonClicked. For marian the button emits
        // manageModelsRequested; for any other engine it calls installTranslationModel.
        content.button = engine == TranslationEngineID::marian ? QStringLiteral("Manage models")
                                                               : QStringLiteral("Retry download");
        break;
    case ModelState::notInstalled:
        content.symbol = QStringLiteral("character.bubble");
        content.title = engine.title() + QStringLiteral(" not installed");
        content.detail =
            QStringLiteral("Download the directions you need from \u201cManage translation models\u2026\u201d "
                           "in the Translate menu above.");
        break;
    case ModelState::loading:
        content.spinner = true;
        content.title = QStringLiteral("Loading ") + engine.shortName() + QChar(0x2026);
        content.titleSize = 12;
        break;
    // Installed and ready share one placeholder; only loading shows the spinner.
    case ModelState::installed:
    case ModelState::ready:
        content.symbol = QStringLiteral("character.bubble");
        content.title = QStringLiteral("Translation will appear here");
        content.detail = QStringLiteral("Each finished segment is translated as it arrives.");
        break;
    }
    return content;
}

void TranslationPane::placeholderButtonClicked()
{
    // Follows the same engine test that chose the button's label in placeholderContent.
    if (model_.translationEngine() == TranslationEngineID::marian) emit manageModelsRequested();
    else model_.installTranslationModel();
}

void TranslationPane::refresh()
{
    title_->setText(QStringLiteral("Translation \u2192 ") + model_.translationTarget().title());
    const int pending = model_.translationPending();
    // The spinner and the count appear only while at least one segment waits. For example, a
    // pending count of 3 shows "3 queued", while 0 hides both even though the label text is still
    // updated.
    spinner_->setVisible(pending >= 1);
    queued_->setVisible(pending >= 1);
    queued_->setText(QString::number(pending) + QStringLiteral(" queued"));
    const QString& translated = model_.translatedTranscript();
    // Copy is available only when there is translated text to copy.
    copy_->setEnabled(!translated.isEmpty());
    const auto& note = model_.translationRouteNote();
    // With no note the label is hidden, and value_or also clears any earlier text.
    note_->setVisible(note.has_value());
    note_->setText(note.value_or(QString()));

    // An empty translation shows the placeholder. Its content is compared first, so unrelated
    // model changes don't reapply the same content.
    if (translated.isEmpty()) {
        const PlaceholderContent content = placeholderContent(model_);
        if (content != placeholder_->content()) placeholder_->setContent(content);
        stack_->setCurrentWidget(placeholder_);
    } else {
        stack_->setCurrentWidget(text_);
    }
    // Set even while the placeholder shows, so the hidden view is emptied when the translation
    // clears.
    text_->setText(translated);
    // Line spacing grows with the font scale: a scale of 1.5 gives 6.
    text_->setLineSpacing(model_.fontScale() * 4);
}
