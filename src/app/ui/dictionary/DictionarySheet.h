#pragma once

#include "app/ui/dictionary/DictionaryDraft.h"

#include <QDialog>

#include <functional>
#include <optional>

class AppModel;
class DictionaryEntryRow;
class DictionaryRowList;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class RoundedPanel;

// The sheet in which the user edits the replacement dictionary: a row per pair in view bound to
// the controller's list, an add row, a preview of a sample sentence and import and export of JSON
// files. Every change goes straight to the controller, which saves it; the sheet keeps only
// its draft.
class DictionarySheet : public QDialog {
    Q_OBJECT
public:
    explicit DictionarySheet(AppModel& model, QWidget* parent = nullptr);

    // The file panels; tests put their own answers here.
    std::function<std::optional<QString>()> chooseImportFile;
    std::function<std::optional<QString>()> chooseExportFile;

    DictionaryDraft& draft() { return draft_; }

    // Open…, Save… and Done.
    void importDictionary();
    void exportDictionary();

    // The rows in view, top to bottom.
    QList<DictionaryEntryRow*> rows() const;
    bool showsEmptyState() const;
    QLineEdit* newFromField() const { return newFrom_; }
    QLineEdit* newToField() const { return newTo_; }
    QPushButton* addButton() const { return add_; }
    QLineEdit* previewField() const { return preview_; }
    // The preview sentence through the dictionary; hidden while the sentence is blank.
    QLabel* previewResult() const { return previewResult_; }
    // The status line's text; hidden while there is no message.
    QLabel* messageLabel() const { return messageText_; }
    QPushButton* openButton() const { return open_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* doneButton() const { return done_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildContent();
    QWidget* buildFooter();
    void syncRows();
    void syncDraft();
    void editEntry(const DictionaryEntry& entry);
    DictionaryDraft::ImportChoice askImport(const QString& fileName, int count);

    AppModel& model_;
    DictionaryDraft draft_;
    QStackedWidget* content_ = nullptr;
    QWidget* emptyState_ = nullptr;
    DictionaryRowList* list_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* done_ = nullptr;
    QLineEdit* newFrom_ = nullptr;
    QLineEdit* newTo_ = nullptr;
    QPushButton* add_ = nullptr;
    QLineEdit* preview_ = nullptr;
    RoundedPanel* previewPanel_ = nullptr;
    QLabel* previewResult_ = nullptr;
    QWidget* messageRow_ = nullptr;
    QLabel* messageIcon_ = nullptr;
    QLabel* messageText_ = nullptr;
};
