// The rows of the "Messages" page's list: a copy of the message log's texts,
// newest first, that stays put while the operator holds a row selected.
//
// Copying a 200,000-entry log costs some 20 ms on every cycle, so a
// reload copies only what is new. Between two reloads the log changes in two
// ways: the document puts new entries at its head, and the page edits it
// together with these rows. As long as every page edit touched the log entry
// that its row mirrors, the rows are the log's tail, i.e.
//     log = [entries added since the last reload] + rows,
// and a reload only prepends the new head. Any other edit (several entries
// with the same text, or no entry with it) marks the rows out of step, and the
// next reload copies the whole log again.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <cstddef>
#include <deque>
#include <string>

class MessageListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using Log = std::deque<std::u16string>;

    explicit MessageListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Makes the rows equal to `log`, head first. The caller holds the log's lock.
    void Reload(const Log& log);

    // The log position that `row` mirrors when the log holds logSize entries,
    // or -1 when the rows are out of step with the log.
    std::ptrdiff_t MirroredPosition(int row, size_t logSize) const;
    // The next reload copies the whole log.
    void MarkOutOfStep() { m_inStep = false; }

    // Row edits, as a list box makes them.
    QString RowText(int row) const { return m_rows.at(row); }
    void AppendRow(const QString& text);
    void InsertRow(int row, const QString& text);
    void RemoveRow(int row);
    void RemoveAllRows();

    // How the last reload went (for the benchmark and the tests).
    enum class ReloadKind { Full, NewHeadOnly };
    ReloadKind LastReloadKind() const { return m_lastReload; }

private:
    bool TailMatches(const Log& log) const;

    QList<QString> m_rows;     // newest first
    bool m_inStep = false;     // log = [new head] + m_rows (see above)
    ReloadKind m_lastReload = ReloadKind::Full;
};
