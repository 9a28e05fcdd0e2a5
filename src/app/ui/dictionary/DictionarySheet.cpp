/*
 * Builds the dictionary dialog and keeps it in step with two sources. syncRows draws the model's
 * entry list into the row list or the empty state, and syncDraft copies the DictionaryDraft's
 * fields, preview and status line into the footer. Row edits and deletes go straight to the model,
 * typing in the add and preview fields goes to the draft, and the sheet then redraws from their
 * signals instead of editing its own widgets. File choosing goes through replaceable function
 * members. The constructor must build every widget before the first sync, because both sync
 * methods use them.
 */
#include "app/ui/dictionary/DictionarySheet.h"

#include "app/session/AppModel.h"
#include "app/ui/dictionary/DictionaryFileChooser.h"
#include "app/ui/dictionary/DictionaryRowList.h"
#include "app/ui/models/ModelLabels.h"
#include "app/ui/models/RoundedPanel.h"
#include "app/ui/widgets/Divider.h"
#include "app/ui/widgets/SymbolIcon.h"
#include "app/ui/widgets/SystemColor.h"
#include "app/ui/widgets/TextStyle.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Turning off autoDefault keeps a focused header button from taking Return, which leaves Done as
// the only default.
QPushButton* headerButton(const QString& text, const QString& symbol, const QString& tip,
                          QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    if (!symbol.isEmpty())
        button->setIcon(SymbolIcon::tinted(symbol, parent->palette().color(QPalette::ButtonText)));
    button->setToolTip(tip);
    button->setAutoDefault(false);
    return button;
}

QLabel* symbolLabel(const QString& symbol, int size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(SymbolIcon::pixmap(symbol, size, color, parent->devicePixelRatioF()));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

DictionarySheet::DictionarySheet(AppModel& model, QWidget* parent)
    : QDialog(parent)
    , model_(model)
    , draft_(model)
{
    // The defaults capture this; assigning either member afterwards replaces the real dialog.
    chooseImportFile = [this] { return DictionaryFileChooser::chooseImportFile(this); };
    chooseExportFile = [this] { return DictionaryFileChooser::chooseExportFile(this); };

    setWindowTitle(QStringLiteral("Dictionary"));
    // Window-modal blocks only the parent window, not the whole application.
    setWindowModality(Qt::WindowModal);
    setFixedSize(620, 620);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(Divider::make(this));
    column->addWidget(buildContent(), 1);
    column->addWidget(Divider::make(this));
    column->addWidget(buildFooter());

    // The preview depends on the entries, so a list change redraws the draft as well as the rows.
    connect(&model_, &AppModel::dictionaryEntriesChanged, this, [this] {
        syncRows();
        syncDraft();
    });
    connect(&draft_, &DictionaryDraft::changed, this, &DictionarySheet::syncDraft);
    // The first sync fills the widgets built above; the signals cover every later change.
    syncRows();
    syncDraft();
}

QWidget* DictionarySheet::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(8);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(ModelLabels::make(QStringLiteral("Dictionary"),
                                        TextStyle::font(TextStyle::title3, QFont::DemiBold),
                                        header));
    titles->addWidget(ModelLabels::wrapping(
        QStringLiteral("Replace words after transcription. Whole-word, case-insensitive; "
                       "capitalization is preserved."),
        TextStyle::font(TextStyle::caption), SystemColor::secondary(palette()), header));
    titles->addWidget(ModelLabels::wrapping(
        QStringLiteral("Changes are saved automatically. Open/Save exchange JSON files."),
        TextStyle::font(TextStyle::caption2), SystemColor::tertiary(palette()), header));
    row->addLayout(titles, 1);

    open_ = headerButton(QStringLiteral("Open…"), QStringLiteral("folder"),
                         QStringLiteral("Import a dictionary from a JSON file"), header);
    save_ = headerButton(QStringLiteral("Save…"), QStringLiteral("square.and.arrow.down"),
                         QStringLiteral("Export the dictionary to a JSON file"), header);
    done_ = headerButton(QStringLiteral("Done"), {}, {}, header);
    done_->setDefault(true);
    // Top alignment keeps the buttons level with the title instead of centring them on the wrapped
    // captions.
    for (QPushButton* button : {open_, save_, done_}) row->addWidget(button, 0, Qt::AlignTop);

    connect(open_, &QPushButton::clicked, this, &DictionarySheet::importDictionary);
    connect(save_, &QPushButton::clicked, this, &DictionarySheet::exportDictionary);
    // Accept only closes the dialog; every change has already gone to the model.
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    return header;
}

QWidget* DictionarySheet::buildContent()
{
    // Page 0 is the empty state and page 1 the list; syncRows relies on this order.
    content_ = new QStackedWidget(this);

    emptyState_ = new QWidget(content_);
    auto* empty = new QVBoxLayout(emptyState_);
    empty->setSpacing(8);
    empty->addStretch(1);
    empty->addWidget(symbolLabel(QStringLiteral("character.book.closed"), 30,
                                 SystemColor::tertiary(palette()), emptyState_));
    for (QLabel* label :
         {ModelLabels::make(QStringLiteral("No replacements yet"),
                            TextStyle::font(TextStyle::callout), SystemColor::secondary(palette()),
                            emptyState_),
          ModelLabels::make(QStringLiteral("Add a pair below, for example dachini → dakini."),
                            TextStyle::font(TextStyle::caption), SystemColor::tertiary(palette()),
                            emptyState_)}) {
        label->setAlignment(Qt::AlignCenter);
        empty->addWidget(label);
    }
    empty->addStretch(1);
    content_->addWidget(emptyState_);

    list_ = new DictionaryRowList(content_);
    connect(list_, &DictionaryRowList::edited, this, &DictionarySheet::editEntry);
    connect(list_, &DictionaryRowList::deleteRequested, this,
            [this](const QUuid& id) { model_.removeDictionaryEntry(id.toString()); });
    content_->addWidget(list_);
    return content_;
}

QWidget* DictionarySheet::buildFooter()
{
    auto* footer = new QWidget(this);
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    newFrom_ = new QLineEdit(footer);
    newFrom_->setPlaceholderText(QStringLiteral("dachini"));
    newTo_ = new QLineEdit(footer);
    newTo_->setPlaceholderText(QStringLiteral("dakini"));
    add_ = new QPushButton(QStringLiteral("Add"), footer);
    add_->setAutoDefault(false);
    // Accent-filled while it can be pressed; a disabled Add keeps the plain disabled look.
    QPalette prominent = add_->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        prominent.setColor(group, QPalette::Button, prominent.color(group, QPalette::Highlight));
        prominent.setColor(group, QPalette::ButtonText,
                           prominent.color(group, QPalette::HighlightedText));
    }
    add_->setPalette(prominent);
    addRow->addWidget(newFrom_, 1);
    addRow->addWidget(symbolLabel(QStringLiteral("arrow.right"), 14,
                                  SystemColor::secondary(palette()), footer));
    addRow->addWidget(newTo_, 1);
    addRow->addWidget(add_);
    column->addLayout(addRow);
    // Return in either add field adds the pair instead of closing the sheet.
    newFrom_->installEventFilter(this);
    newTo_->installEventFilter(this);
    // textEdited does not fire on setText, so syncDraft writing the draft's text back does not
    // feed into the draft again.
    connect(newFrom_, &QLineEdit::textEdited, &draft_, &DictionaryDraft::setNewFrom);
    connect(newTo_, &QLineEdit::textEdited, &draft_, &DictionaryDraft::setNewTo);
    connect(add_, &QPushButton::clicked, &draft_, &DictionaryDraft::add);

    auto* previewRow = new QHBoxLayout;
    previewRow->setSpacing(8);
    previewRow->addWidget(ModelLabels::make(QStringLiteral("Preview"),
                                            TextStyle::font(TextStyle::caption),
                                            SystemColor::secondary(palette()), footer));
    preview_ = new QLineEdit(footer);
    preview_->setPlaceholderText(QStringLiteral("Type a sentence that contains a dictionary word…"));
    previewRow->addWidget(preview_, 1);
    column->addLayout(previewRow);
    connect(preview_, &QLineEdit::textEdited, &draft_, &DictionaryDraft::setPreview);

    // Shown only while previewResult has a value, that is, while the preview sentence is not
    // blank.
    previewPanel_ = new RoundedPanel(7, footer);
    previewPanel_->setFill({RoundedPanel::Tint::primary, 0.04});
    auto* previewBox = new QVBoxLayout(previewPanel_);
    previewBox->setContentsMargins(8, 8, 8, 8);
    previewResult_ = ModelLabels::wrapping({}, TextStyle::font(TextStyle::callout),
                                           palette().color(QPalette::WindowText), previewPanel_);
    previewResult_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    previewBox->addWidget(previewResult_);
    column->addWidget(previewPanel_);

    messageRow_ = new QWidget(footer);
    auto* message = new QHBoxLayout(messageRow_);
    message->setContentsMargins(0, 0, 0, 0);
    message->setSpacing(6);
    messageIcon_ = new QLabel(messageRow_);
    messageText_ = ModelLabels::wrapping({}, TextStyle::font(TextStyle::caption),
                                         SystemColor::secondary(palette()), messageRow_);
    message->addWidget(messageIcon_, 0, Qt::AlignTop);
    message->addWidget(messageText_, 1, Qt::AlignTop);
    column->addWidget(messageRow_);
    return footer;
}

void DictionarySheet::syncRows()
{
    const QList<DictionaryEntry>& entries = model_.dictionaryEntries();
    list_->setEntries(entries);
    // An empty list shows page 0.
    content_->setCurrentIndex(entries.isEmpty() ? 0 : 1);
}

void DictionarySheet::syncDraft()
{
    // Setting only on a difference keeps the cursor of the field being typed in. After an add, it
    // is what clears both fields.
    if (newFrom_->text() != draft_.newFrom()) newFrom_->setText(draft_.newFrom());
    if (newTo_->text() != draft_.newTo()) newTo_->setText(draft_.newTo());
    if (preview_->text() != draft_.preview()) preview_->setText(draft_.preview());
    add_->setEnabled(draft_.canAdd());

    const std::optional<QString> result = draft_.previewResult();
    previewResult_->setText(result.value_or(QString()));
    previewPanel_->setVisible(result.has_value());

    const std::optional<QString>& message = draft_.message();
    // With no message the icon and text keep their old contents, but the whole row is hidden.
    if (message) {
        messageText_->setText(*message);
        const QFont caption = TextStyle::font(TextStyle::caption);
        // The icon is as tall as a caption line, so it lines up with the message text.
        messageIcon_->setPixmap(SymbolIcon::pixmap(
            draft_.isError() ? QStringLiteral("exclamationmark.triangle.fill")
                             : QStringLiteral("checkmark.circle.fill"),
            QFontMetrics(caption).height(),
            draft_.isError() ? SystemColor::red() : SystemColor::green(), devicePixelRatioF()));
    }
    messageRow_->setVisible(message.has_value());
}

// Copies the whole list and replaces the entry with the matching id, so each keystroke in a row
// rewrites the list through the model. An id not in the list sends the unchanged copy.
void DictionarySheet::editEntry(const DictionaryEntry& entry)
{
    QList<DictionaryEntry> entries = model_.dictionaryEntries();
    for (DictionaryEntry& existing : entries)
        if (existing.id == entry.id) existing = entry;
    model_.setDictionaryEntries(entries);
}

void DictionarySheet::importDictionary()
{
    // Cancelling the chooser leaves the draft and its status line untouched.
    const std::optional<QString> path = chooseImportFile();
    if (!path) return;
    // The draft calls this question only when the dictionary already has entries.
    draft_.importFile(*path, [this](const QString& fileName, int count) {
        return askImport(fileName, count);
    });
}

void DictionarySheet::exportDictionary()
{
    const std::optional<QString> path = chooseExportFile();
    if (!path) return;
    draft_.exportFile(*path);
}

DictionaryDraft::ImportChoice DictionarySheet::askImport(const QString& fileName, int count)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Import ") + fileName,
                    QStringLiteral("The file contains %1 entries. Merge them with the current "
                                   "dictionary, or replace it?")
                        .arg(count),
                    QMessageBox::NoButton, this);
    box.setWindowModality(Qt::WindowModal);
    // One role for all three keeps them in this order on every desktop.
    QPushButton* merge = box.addButton(QStringLiteral("Merge"), QMessageBox::ActionRole);
    QPushButton* replace = box.addButton(QStringLiteral("Replace"), QMessageBox::ActionRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::ActionRole);
    // Return chooses Merge and Escape chooses Cancel.
    box.setDefaultButton(merge);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == merge) return DictionaryDraft::ImportChoice::merge;
    if (box.clickedButton() == replace) return DictionaryDraft::ImportChoice::replace;
    // Closing the box without pressing any of the three buttons counts as Cancel.
    return DictionaryDraft::ImportChoice::cancel;
}

// Returning true consumes the key, so the dialog never treats it as a press of Done. Other keys
// and other objects go to the base class. A blank source makes add do nothing, but the key is
// still consumed.
bool DictionarySheet::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == newFrom_ || watched == newTo_) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            draft_.add();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QList<DictionaryEntryRow*> DictionarySheet::rows() const
{
    return list_->rows();
}

bool DictionarySheet::showsEmptyState() const
{
    // True while the model's list is empty, as set by syncRows.
    return content_->currentWidget() == emptyState_;
}
