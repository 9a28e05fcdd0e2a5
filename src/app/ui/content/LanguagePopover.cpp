/*
 * Provides a popup frame listing the picker's languages. popUp refreshes the model's states and
 * rebuilds the rows, then right-aligns the frame under the anchor, clamped to the screen. Each row
 * is a flat button holding the title (bold when current), an engine tag and a checkmark. Clicking
 * a row sets the language and closes the popup, and any hide emits closed.
 */
#include "app/ui/content/LanguagePopover.h"

#include "app/session/AppModel.h"
#include "app/ui/controls/Foreground.h"
#include "app/ui/controls/SymbolLabel.h"
#include "app/ui/widgets/SystemColor.h"
#include "app/ui/widgets/TextStyle.h"
#include "core/session/SourceLanguageMenu.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr int popoverWidth = 235;

QLabel* partLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // Clicks pass through the labels to the row button underneath.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

LanguagePopover::LanguagePopover(AppModel& model, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , model_(model)
    , rowsLayout_(new QVBoxLayout)
{
    setObjectName(QStringLiteral("languagePopover"));
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(popoverWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    rowsLayout_->setSpacing(2);
    column->addLayout(rowsLayout_);
    auto* note = new QLabel(
        QStringLiteral("The tag shows which speech engine transcribes that language."), this);
    note->setWordWrap(true);
    note->setFont(TextStyle::font(TextStyle::caption2));
    Foreground::set(note, SystemColor::secondary(palette()));
    column->addWidget(note);
}

void LanguagePopover::popUp(QWidget* anchor)
{
    model_.refreshModelStates();
    rebuild();
    // The frame is sized before placement so that width() and height() are final.
    adjustSize();
    // The popover's right edge lines up with the anchor's right edge, 4 px below it.
    QPoint place = anchor->mapToGlobal(QPoint(anchor->width() - width(), anchor->height() + 4));
    if (const QScreen* screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        // Example: a room from 0 to 1439 with width 235 allows x from 0 to 1204. qMax keeps the
        // upper bound from falling below the lower one on a screen narrower than the popover.
        place.setX(qBound(room.left(), place.x(), qMax(room.left(), room.right() - width())));
    }
    move(place);
    show();
}

void LanguagePopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // A Qt::Popup also hides on a click outside it, so closed fires for every dismissal, not only
    // after a pick.
    emit closed();
}

void LanguagePopover::rebuild()
{
    // The rows from the previous popUp are deleted, which also removes them from rowsLayout_.
    qDeleteAll(rows_);
    rows_.clear();
    const LanguageChoice current = model_.language();
    for (const LanguageChoice& language : SourceLanguageMenu::pickerLanguages()) {
        const bool isCurrent = language == current;
        auto* row = new QPushButton(this);
        row->setFlat(true);
        row->setObjectName(language.rawValue());
        row->setAccessibleName(language.menuTitle());
        auto* parts = new QHBoxLayout(row);
        parts->setContentsMargins(6, 4, 6, 4);
        parts->setSpacing(6);
        parts->addWidget(partLabel(language.menuTitle(),
                                   TextStyle::font(TextStyle::callout,
                                                   isCurrent ? QFont::DemiBold : QFont::Normal),
                                   row));
        parts->addStretch(1);
        // Any engine other than whisperTurbo is tagged "Apple".
        const bool whisper = model_.speechEngine(language) == EngineID::whisperTurbo;
        QLabel* tag = partLabel(whisper ? QStringLiteral("Whisper") : QStringLiteral("Apple"),
                                TextStyle::font(TextStyle::caption2), row);
        tag->setObjectName(QStringLiteral("engineTag"));
        // The fixed tag width and the retained checkmark slot together keep the columns aligned
        // from row to row.
        tag->setFixedWidth(52);
        tag->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Foreground::set(tag, SystemColor::tertiary(palette()));
        parts->addWidget(tag);
        auto* check = new SymbolLabel(QStringLiteral("checkmark"), 12,
                                      SystemColor::primary(palette()), row);
        check->setObjectName(QStringLiteral("checkmark"));
        check->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Keeps its slot when hidden, so the tags line up.
        QSizePolicy keep = check->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        check->setSizePolicy(keep);
        check->setVisible(isCurrent);
        parts->addWidget(check);
        // The row is at least as tall as its parts' layout asks.
        row->setMinimumHeight(parts->sizeHint().height());
        // The language is captured by value, so each row sets its own choice.
        connect(row, &QPushButton::clicked, this, [this, language] {
            model_.setLanguage(language);
            // close() hides the popup, which in turn emits closed through hideEvent.
            close();
        });
        rowsLayout_->addWidget(row);
        rows_.append(row);
    }
}
