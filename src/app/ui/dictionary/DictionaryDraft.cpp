/*
 * Holds the dictionary sheet's editable state (the add row's two fields, the preview sentence and
 * a status message) and turns the sheet's actions into calls on the model. The field setters emit
 * changed only when a value differs, while setMessage always emits, so the sheet can redraw from
 * the getters on every signal. Adding, importing and exporting report their outcome through
 * setMessage instead of throwing. The model's file note is checked again each time the model's
 * error banner changes, and each distinct note is shown once.
 */
#include "app/ui/dictionary/DictionaryDraft.h"

#include "app/session/AppModel.h"
#include "core/dictionary/DictionaryImport.h"
#include "core/dictionary/DictionaryStore.h"
#include "core/dictionary/TranscriptDictionary.h"
#include "core/support/DescribedError.h"

#include <QFileInfo>

DictionaryDraft::DictionaryDraft(AppModel& model, QObject* parent)
    : QObject(parent)
    , model_(model)
{
    // The sheet covers the window's banner, and its list alone would look merely empty.
    showFileNote();
    connect(&model, &AppModel::errorBannerChanged, this, &DictionaryDraft::showFileNote);
}

// An absent note, or one equal to the last shown, leaves the status line alone. A banner change
// that keeps the same note therefore cannot overwrite a message set since, such as an import
// result.
void DictionaryDraft::showFileNote()
{
    const std::optional<QString>& note = model_.dictionaryFileNote();
    if (!note || note == noteShown_) return;
    noteShown_ = note;
    setMessage(note, true);
}

// Unchanged text emits nothing, which spares the sheet a redraw.
void DictionaryDraft::setNewFrom(const QString& text)
{
    if (text == newFrom_) return;
    newFrom_ = text;
    emit changed();
}

void DictionaryDraft::setNewTo(const QString& text)
{
    if (text == newTo_) return;
    newTo_ = text;
    emit changed();
}

void DictionaryDraft::setPreview(const QString& text)
{
    if (text == preview_) return;
    preview_ = text;
    emit changed();
}

// Always emits, even for the same message; the sheet reads isError to choose the icon and its
// colour.
void DictionaryDraft::setMessage(std::optional<QString> message, bool isError)
{
    message_ = std::move(message);
    isError_ = isError;
    emit changed();
}

// " x " can be added, "   " cannot. The target may be empty.
bool DictionaryDraft::canAdd() const
{
    return !newFrom_.trimmed().isEmpty();
}

// The fields are cleared without an emit of their own; the changed signal from setMessage is what
// makes the sheet show them empty.
void DictionaryDraft::add()
{
    if (!canAdd()) return;
    if (model_.addDictionaryEntry(newFrom_, newTo_)) {
        newFrom_.clear();
        newTo_.clear();
        setMessage(std::nullopt, false);
    } else {
        // The model refused the pair, which is reported as a duplicate source; both fields keep
        // their text so the user can correct it.
        setMessage(QStringLiteral("That source is already in the dictionary."), true);
    }
}

// Builds a TranscriptDictionary from the current entries on every call and keeps only the text of
// applyWithCount's result.
std::optional<QString> DictionaryDraft::previewResult() const
{
    if (preview_.trimmed().isEmpty()) return std::nullopt;
    return TranscriptDictionary(model_.dictionaryEntries()).applyWithCount(preview_).text;
}

// The steps run in order: read and normalize, reject an empty result, take the file silently into
// an empty dictionary, and only otherwise ask. For example, a merge that reports added 3 and
// skipped 2 shows "Merged 3 new entries, skipped 2 already present."
void DictionaryDraft::importFile(const QString& path, const ImportQuestion& ask)
{
    QList<DictionaryEntry> normalized;
    try {
        // A DescribedError from reading or normalizing ends here, before the model's list is
        // touched.
        normalized = DictionaryImport::normalize(DictionaryStore::importEntries(path));
    } catch (const DescribedError& error) {
        setMessage(QStringLiteral("Could not open the file: ") + error.description(), true);
        return;
    }
    // The count after normalizing is the number both the question and the messages show.
    const int count = int(normalized.size());
    if (normalized.isEmpty()) {
        setMessage(QStringLiteral("The file contains no usable entries."), true);
        return;
    }
    // An empty dictionary has nothing to merge with or to lose, so there is no question.
    if (model_.dictionaryEntries().isEmpty()) {
        model_.setDictionaryEntries(normalized);
        setMessage(QStringLiteral("Imported %1 entries").arg(count), false);
        return;
    }

    // The question gets only the file's name, not its folder.
    switch (ask(QFileInfo(path).fileName(), count)) {
    case ImportChoice::replace:
        model_.setDictionaryEntries(normalized);
        setMessage(QStringLiteral("Replaced the dictionary with %1 entries").arg(count), false);
        return;
    case ImportChoice::merge: {
        const DictionaryImportResult result =
            DictionaryImport::merge(model_.dictionaryEntries(), normalized);
        // Nothing new: the list is left alone, so nothing is recompiled or rewritten.
        if (result.added > 0) model_.setDictionaryEntries(result.entries);
        if (result.added == 0)
            setMessage(QStringLiteral("No new entries — %1 already in the dictionary.")
                           .arg(result.skipped),
                       false);
        else if (result.skipped == 0)
            setMessage(QStringLiteral("Merged %1 new entries.").arg(result.added), false);
        else
            setMessage(QStringLiteral("Merged %1 new entries, skipped %2 already present.")
                           .arg(result.added)
                           .arg(result.skipped),
                       false);
        return;
    }
    // Cancel leaves both the list and the status line as they were.
    case ImportChoice::cancel: return;
    }
}

// On failure the status line shows the error and no "Saved" message follows; on success it names
// only the file, not its folder.
void DictionaryDraft::exportFile(const QString& path)
{
    try {
        DictionaryStore::write(model_.dictionaryEntries(), path);
    } catch (const DescribedError& error) {
        setMessage(QStringLiteral("Could not save: ") + error.description(), true);
        return;
    }
    setMessage(QStringLiteral("Saved ") + QFileInfo(path).fileName(), false);
}
