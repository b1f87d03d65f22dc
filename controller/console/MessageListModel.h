// The rows of the "Messages" page's list: a view onto the document's message
// log itself, newest first, that keeps no copy of it.
//
// The log gains entries at its head from the cycle's thread at any time, but
// the rows may change only on the user-interface thread, when the page says
// so (the page holds them still while the operator has a row selected). So
// the model counts the rows it has announced to the list, and those rows are
// the last `count` entries of the log:
//     log = [entries not shown yet] + [row 0, row 1, ..., row count-1]
// Entries put at the head do not move them, and showing them is one insertion
// of rows at the top; the page's own edits of the log are passed on as the
// insertion, change or removal of the one row they touched (or of none, when
// they touched an entry not shown yet). Nothing here is proportional to the
// log's length: a cycle's update costs the same with a thousand lines or a
// million.
//
// Locking: the log is guarded by CTarvoDoc::m_messagesLock. data() and
// RowText() take it; the functions marked "the caller holds the lock" must be
// called inside the caller's hold; the row changes must be called without it
// (the list reads rows while they are announced).
#pragma once

#include "MessageLog.h"

#include <QAbstractListModel>
#include <QString>

#include <cstddef>
#include <mutex>
#include <string>

class MessageListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using Log = tarvo::MessageLog;

    MessageListModel(const Log& log, std::mutex& lock, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The text of a row (takes the lock).
    QString RowText(int row) const;

    // The caller holds the lock. The log position of `row` when the log holds
    // logSize entries.
    size_t PositionOf(int row, size_t logSize) const { return logSize - static_cast<size_t>(m_count) + static_cast<size_t>(row); }
    // The caller holds the lock. The row that shows log position `pos` of a
    // log of logSize entries, or -1 for an entry not shown yet. An entry
    // inserted at `pos` (logSize counted before the insertion) takes this row.
    int RowOf(size_t pos, size_t logSize) const;

    // Shows the entries added at the head since the last call, as rows
    // inserted at the top (takes the lock). A log that has fewer entries than
    // rows was changed behind the page's back: its rows are set anew.
    void ShowNewHead();

    // Row changes after the page's own edit of the log (the caller no longer
    // holds the lock).
    void RowInserted(int row);  // row == rowCount(): a new last row
    void RowChanged(int row);
    void RowRemoved(int row);
    void AllRowsRemoved();

private:
    const Log& m_log;
    std::mutex& m_lock;
    int m_count = 0;  // rows announced: the log's last m_count entries
};
