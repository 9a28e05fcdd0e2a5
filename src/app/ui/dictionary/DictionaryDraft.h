#pragma once

#include "core/dictionary/DictionaryEntry.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class AppModel;

// The dictionary sheet's transient state (the add row, the preview sentence, the status line)
// and the sheet's operations on the controller's list. It lives as long as the sheet is open.
class DictionaryDraft : public QObject {
    Q_OBJECT
public:
    enum class ImportChoice { merge, replace, cancel };
    // Asked before an import into a non-empty dictionary: the file's name and the number of
    // usable entries it holds.
    using ImportQuestion = std::function<ImportChoice(const QString& fileName, int count)>;

    explicit DictionaryDraft(AppModel& model, QObject* parent = nullptr);

    const QString& newFrom() const { return newFrom_; }
    const QString& newTo() const { return newTo_; }
    const QString& preview() const { return preview_; }
    const std::optional<QString>& message() const { return message_; }
    bool isError() const { return isError_; }

    void setNewFrom(const QString& text);
    void setNewTo(const QString& text);
    void setPreview(const QString& text);

    // Whether the source typed into the add row holds more than white space.
    bool canAdd() const;
    void add();
    // The preview sentence through the current list; none while the sentence is blank.
    std::optional<QString> previewResult() const;

    // Reads a dictionary file and adds it to the list or replaces the list with it, as the
    // user answers; failures become the status line and leave the list unchanged.
    void importFile(const QString& path, const ImportQuestion& ask);
    // Writes the list to path as a dictionary document.
    void exportFile(const QString& path);

signals:
    void changed();

private:
    void setMessage(std::optional<QString> message, bool isError);
    // The controller's note on a dictionary file it could not read, once per note.
    void showFileNote();

    AppModel& model_;
    QString newFrom_;
    QString newTo_;
    QString preview_;
    std::optional<QString> message_;
    bool isError_ = false;
    std::optional<QString> noteShown_;
};
