/*
 * Shows a long entry list by placing a small pool of row widgets over the viewport instead of one
 * widget per entry. The scroll bar's range comes from the entry count and the fixed row step.
 * placeRows maps the scroll value to the first entry in view, gives the pool's rows consecutive
 * entries, positions them and hides the rows left over. setEntries, resizing and scrolling each
 * rerun this, and the rows' edit and delete signals are forwarded unchanged.
 */
#include "app/ui/dictionary/DictionaryRowList.h"

#include "app/ui/dictionary/DictionaryEntryRow.h"

#include <QApplication>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace {

constexpr int margin = 16;
constexpr int spacing = 8;

} // namespace

DictionaryRowList::DictionaryRowList(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Every row is as tall as any other: one made now gives the height.
    rowHeight_ = DictionaryEntryRow(DictionaryEntry(QString(), QString()), nullptr).sizeHint().height();
}

void DictionaryRowList::setEntries(const QList<DictionaryEntry>& entries)
{
    entries_ = entries;
    updateScrollRange();
    placeRows();
}

QList<DictionaryEntryRow*> DictionaryRowList::rows() const
{
    QList<DictionaryEntryRow*> shown;
    for (DictionaryEntryRow* row : pool_)
        if (!row->isHidden()) shown.append(row);
    return shown;
}

void DictionaryRowList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    placeRows();
}

void DictionaryRowList::scrollContentsBy(int, int)
{
    placeRows();
}

int DictionaryRowList::rowStep() const
{
    return rowHeight_ + spacing;
}

void DictionaryRowList::updateScrollRange()
{
    // Example with a row height of 40 (step 48): 3 entries give 32 + 144 - 8 = 168, and a 100-high
    // viewport gives the range 0–68. The sum is done in qint64 and clamped, so a huge count cannot
    // overflow int.
    const qint64 content = entries_.isEmpty() ? 0 : 2 * margin + entries_.size() * rowStep() - spacing;
    const int page = viewport()->height();
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setSingleStep(rowStep() / 2);
    verticalScrollBar()->setRange(0, int(std::clamp<qint64>(content - page, 0, INT_MAX)));
}

void DictionaryRowList::placeRows()
{
    const int top = verticalScrollBar()->value();
    // Example: scroll value 200 gives (200 - 16) / 48 = 3 as the first entry. A 300-high viewport
    // gives 300 / 48 + 2 = 8 rows, which covers partly shown rows at both edges.
    const qsizetype first = std::max(0, top - margin) / rowStep();
    const qsizetype inView = viewport()->height() / rowStep() + 2;
    // Near the end fewer rows are needed, and the count never goes below 0.
    const qsizetype count = std::clamp<qsizetype>(entries_.size() - first, 0, inView);
    // The pool only grows; its spare rows are hidden, not deleted.
    while (pool_.size() < count) {
        auto* row = new DictionaryEntryRow(DictionaryEntry(QString(), QString()), viewport());
        connect(row, &DictionaryEntryRow::edited, this, &DictionaryRowList::edited);
        connect(row, &DictionaryEntryRow::deleteRequested, this, &DictionaryRowList::deleteRequested);
        pool_.append(row);
    }
    const int width = viewport()->width() - 2 * margin;
    for (qsizetype i = 0; i < pool_.size(); ++i) {
        DictionaryEntryRow* row = pool_[i];
        if (i >= count) {
            row->hide();
            continue;
        }
        const DictionaryEntry& entry = entries_[first + i];
        // A field being typed in must not carry on into another entry's row.
        if (row->id() != entry.id && row->isAncestorOf(QApplication::focusWidget())) viewport()->setFocus();
        row->setEntry(entry);
        // Continuing the example, entry 3 sits at 16 + 144 - 200 = -40, partly above the
        // viewport's top.
        row->setGeometry(margin, margin + int((first + i) * rowStep()) - top, width, rowHeight_);
        row->show();
    }
}
