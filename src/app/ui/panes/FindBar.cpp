/*
 * Implements a find bar over a QTextEdit. Each change to the field reruns a full search of the
 * document, which collects every match as a text cursor, and the matches are painted as extra
 * selections with the current one in a stronger colour. Return moves the current index through the
 * list and puts the view's cursor there. The count label reports either the total or the position.
 * The match list and the current index are the state that search, step and showMatches keep in
 * step, and dismiss clears both along with the highlights.
 */
#include "app/ui/panes/FindBar.h"

#include "app/ui/controls/Foreground.h"
#include "app/ui/widgets/ScaledFont.h"
#include "app/ui/widgets/SystemColor.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QTextEdit>
#include <QToolButton>

#include <functional>

namespace {

// Return and Enter step through the matches; with Shift, backwards.
class FindField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    // Set by FindBar's constructor; it receives true when Shift is held.
    std::function<void(bool backward)> onStep;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Return is handled here and not passed on to QLineEdit, so the field does not emit
        // returnPressed for it.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            onStep(event->modifiers().testFlag(Qt::ShiftModifier));
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

// Translucent highlight colours for the matches and for the selected match; they are fixed values
// and do not follow the palette.
const QColor matchColor(255, 214, 10, 110);
const QColor currentColor(255, 159, 10, 200);

} // namespace

FindBar::FindBar(QTextEdit* view, QWidget* parent)
    : QWidget(parent)
    , view_(view)
    , field_(new FindField(this))
    , count_(new QLabel(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    field_->setObjectName(QStringLiteral("findField"));
    field_->setPlaceholderText(QStringLiteral("Find in transcript"));
    field_->setClearButtonEnabled(true);
    ScaledFont::apply(field_, 13);
    ScaledFont::apply(count_, 12);
    Foreground::set(count_, SystemColor::secondary(palette()));
    auto* done = new QToolButton(this);
    done->setText(QStringLiteral("Done"));
    done->setAutoRaise(true);
    row->addWidget(field_, 1);
    row->addWidget(count_);
    row->addWidget(done);
    // Starts hidden; open() shows it.
    hide();

    // field_ is declared as a QLineEdit, so the cast is needed to reach onStep; it holds because
    // this constructor created a FindField.
    static_cast<FindField*>(field_)->onStep = [this](bool backward) { step(backward); };
    connect(field_, &QLineEdit::textChanged, this, &FindBar::search);
    connect(done, &QToolButton::clicked, this, &FindBar::dismiss);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works while the focus is anywhere inside the bar, not only in the field.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &FindBar::dismiss);
    // New text may hold new matches.
    connect(view_, &QTextEdit::textChanged, this, [this] {
        // A hidden bar skips the search, so a growing transcript costs nothing until the bar is
        // open.
        if (isVisible()) search();
    });
}

void FindBar::open()
{
    show();
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
    // Searches again on opening, because dismiss dropped the matches and the text may have changed
    // since.
    search();
}

void FindBar::dismiss()
{
    hide();
    matches_.clear();
    current_ = -1;
    // An empty list removes every highlight from the view.
    view_->setExtraSelections({});
    view_->setFocus(Qt::OtherFocusReason);
}

void FindBar::search()
{
    // The selected match stays selected while it is still there.
    const int selectedAt = current_ >= 0 ? matches_[current_].selectionStart() : -1;
    // The old match is found again by its start position: if a match still begins there, it
    // becomes current again, so typing that lengthens the selected match keeps it selected.
    matches_.clear();
    current_ = -1;
    const QString needle = field_->text();
    if (!needle.isEmpty()) {
        // Searching from position 0 and then from each previous match walks the matches in
        // document order.
        QTextCursor at = view_->document()->find(needle, 0);
        while (!at.isNull()) {
            if (at.selectionStart() == selectedAt) current_ = int(matches_.size());
            matches_.append(at);
            at = view_->document()->find(needle, at);
        }
    }
    showMatches();
}

void FindBar::step(bool backward)
{
    if (matches_.isEmpty()) return;
    const int count = int(matches_.size());
    // With no current match, forward picks the first match and backward the last.
    if (current_ < 0)
        current_ = backward ? count - 1 : 0;
    else
        current_ = (current_ + (backward ? count - 1 : 1)) % count;
    QTextCursor selected = matches_[current_];
    // Selecting the match in the view also lets ensureCursorVisible scroll it into sight.
    view_->setTextCursor(selected);
    view_->ensureCursorVisible();
    showMatches();
}

void FindBar::showMatches()
{
    QList<QTextEdit::ExtraSelection> highlights;
    for (int i = 0; i < matches_.size(); ++i) {
        QTextEdit::ExtraSelection highlight;
        highlight.cursor = matches_[i];
        highlight.format.setBackground(i == current_ ? currentColor : matchColor);
        highlights.append(highlight);
    }
    view_->setExtraSelections(highlights);
    // The label is blank with nothing typed; otherwise it shows no matches, a total before any
    // step, or a position such as 2 of 7 once Return has picked a match.
    if (field_->text().isEmpty())
        count_->clear();
    else if (matches_.isEmpty())
        count_->setText(QStringLiteral("No matches"));
    else if (current_ < 0)
        count_->setText(matches_.size() == 1 ? QStringLiteral("1 match")
                                             : QStringLiteral("%1 matches").arg(matches_.size()));
    else
        count_->setText(QStringLiteral("%1 of %2").arg(current_ + 1).arg(matches_.size()));
}
