#pragma once

#include "app/ui/models/RoundedPanel.h"
#include "core/dictionary/DictionaryEntry.h"

class QCheckBox;
class QGraphicsOpacityEffect;
class QLineEdit;
class QToolButton;

// One replacement pair of the dictionary sheet: source, arrow, target, a check box that
// switches it on or off and a delete button. A switched-off row is drawn faded.
class DictionaryEntryRow : public RoundedPanel {
    Q_OBJECT
public:
    explicit DictionaryEntryRow(const DictionaryEntry& entry, QWidget* parent = nullptr);

    QUuid id() const { return id_; }
    // Shows the entry; a field the user is typing in keeps its cursor.
    void setEntry(const DictionaryEntry& entry);

    QLineEdit* fromField() const { return from_; }
    QLineEdit* toField() const { return to_; }
    QCheckBox* enabledBox() const { return enabled_; }
    QToolButton* deleteButton() const { return delete_; }
    double opacity() const;

signals:
    // The user changed a field or the check box: the entry as the row now shows it.
    void edited(const DictionaryEntry& entry);
    void deleteRequested(const QUuid& id);

private:
    DictionaryEntry shown() const;

    QUuid id_;
    QLineEdit* from_;
    QLineEdit* to_;
    QCheckBox* enabled_;
    QToolButton* delete_;
    QGraphicsOpacityEffect* fade_;
};
