/*
 * Builds one row widget for a dictionary entry and reports the user's changes back as whole
 * entries. The row keeps the entry's id; an edit in either field or a click on the check box emits
 * edited with an entry rebuilt from what the widgets now show, and delete emits only the id.
 * setEntry can be called again to make the row show a different entry, which lets a list reuse
 * rows. Switched-off entries get a lighter fill and a partial-opacity effect.
 */
#include "app/ui/dictionary/DictionaryEntryRow.h"

#include "app/ui/widgets/SymbolIcon.h"
#include "app/ui/widgets/SystemColor.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace {

// Writing only on a difference keeps the cursor and selection of a field whose text already
// matches, as when the model echoes back the user's own keystroke.
void setText(QLineEdit* field, const QString& text)
{
    if (field->text() != text) field->setText(text);
}

} // namespace

DictionaryEntryRow::DictionaryEntryRow(const DictionaryEntry& entry, QWidget* parent)
    : RoundedPanel(8, parent)
    , id_(entry.id)
    , from_(new QLineEdit(this))
    , to_(new QLineEdit(this))
    , enabled_(new QCheckBox(this))
    , delete_(new QToolButton(this))
    , fade_(new QGraphicsOpacityEffect(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);

    from_->setPlaceholderText(QStringLiteral("dachini"));
    to_->setPlaceholderText(QStringLiteral("dakini"));
    auto* arrow = new QLabel(this);
    arrow->setPixmap(SymbolIcon::pixmap(QStringLiteral("arrow.right"), 14,
                                        SystemColor::secondary(palette()), devicePixelRatioF()));
    enabled_->setToolTip(QStringLiteral("Use this replacement"));
    delete_->setAutoRaise(true);
    delete_->setIcon(SymbolIcon::tinted(QStringLiteral("trash"), SystemColor::secondary(palette())));
    delete_->setToolTip(QStringLiteral("Delete"));
    delete_->setCursor(Qt::PointingHandCursor);

    row->addWidget(from_, 1);
    row->addWidget(arrow);
    row->addWidget(to_, 1);
    row->addWidget(enabled_);
    row->addWidget(delete_);
    setGraphicsEffect(fade_);

    setEntry(entry);
    // textEdited and clicked fire only on user action, not on setText or setChecked, so setEntry
    // never emits edited.
    connect(from_, &QLineEdit::textEdited, this, [this] { emit edited(shown()); });
    connect(to_, &QLineEdit::textEdited, this, [this] { emit edited(shown()); });
    connect(enabled_, &QCheckBox::clicked, this, [this] { emit edited(shown()); });
    connect(delete_, &QToolButton::clicked, this, [this] { emit deleteRequested(id_); });
}

void DictionaryEntryRow::setEntry(const DictionaryEntry& entry)
{
    id_ = entry.id;
    setText(from_, entry.from);
    setText(to_, entry.to);
    enabled_->setChecked(entry.isEnabled);
    // The fill is 0.035 of the primary tint when enabled and 0.012 when switched off.
    setFill({Tint::primary, entry.isEnabled ? 0.035 : 0.012});
    fade_->setOpacity(entry.isEnabled ? 1.0 : 0.55);
    // An enabled row needs no off-screen pass.
    fade_->setEnabled(!entry.isEnabled);
}

// Reads 1.0 whenever the effect is off, so the answer matches what is drawn rather than the
// effect's stored value.
double DictionaryEntryRow::opacity() const
{
    return fade_->isEnabled() ? fade_->opacity() : 1.0;
}

// Carries id_, so the receiver can replace the entry with that id.
DictionaryEntry DictionaryEntryRow::shown() const
{
    return DictionaryEntry(from_->text(), to_->text(), enabled_->isChecked(), id_);
}
