#pragma once

#include "core/dictionary/DictionaryEntry.h"

#include <QAbstractScrollArea>
#include <QList>

class DictionaryEntryRow;

// The dictionary sheet's scrolling list of pairs. Rows are made only for the entries in view and
// show other entries as the list scrolls, so a dictionary of tens of thousands of entries opens
// at once in little memory.
class DictionaryRowList : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit DictionaryRowList(QWidget* parent = nullptr);

    void setEntries(const QList<DictionaryEntry>& entries);
    // The rows in view, top to bottom.
    QList<DictionaryEntryRow*> rows() const;

signals:
    void edited(const DictionaryEntry& entry);
    void deleteRequested(const QUuid& id);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int rowStep() const;
    void updateScrollRange();
    void placeRows();

    QList<DictionaryEntry> entries_;
    // Made as the view needs them; those past the entries in view are hidden.
    QList<DictionaryEntryRow*> pool_;
    int rowHeight_ = 0;
};
