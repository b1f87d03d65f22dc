/*
 * Presents the last m_count entries of the shared message log as list rows, newest first, and
 * reads the log under the shared mutex only when a row's text is asked for. ShowNewHead and the
 * Row* calls are the only places that change m_count. Each wraps its change in the matching
 * begin/end notification so that attached views stay in step.
 */
#include "MessageListModel.h"

namespace {

QString ToQString(std::u16string_view text)
{
    // The UTF-16 code units are taken as QChar with no conversion; QString copies them.
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

}  // namespace

MessageListModel::MessageListModel(const Log& log, std::mutex& lock, QObject* parent)
    : QAbstractListModel(parent), m_log(log), m_lock(lock)
{
}

int MessageListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_count; }

QVariant MessageListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_count)
        return {};
    return RowText(index.row());
}

QString MessageListModel::RowText(int row) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A log shorter than the announced rows, cleared behind the model, yields empty text until
    // ShowNewHead resets the rows.
    if (row < 0 || row >= m_count || m_log.size() < static_cast<size_t>(m_count))
        return {};
    return ToQString(m_log[PositionOf(row, m_log.size())]);
}

int MessageListModel::RowOf(size_t pos, size_t logSize) const
{
    const size_t firstShown = logSize - static_cast<size_t>(m_count);
    if (logSize < static_cast<size_t>(m_count) || pos < firstShown || pos > logSize)
        return -1;
    // With logSize 10 and 4 rows, firstShown is 6: position 6 is row 0, 9 is row 3, and an
    // insertion at 10 takes row 4.
    return static_cast<int>(pos - firstShown);
}

void MessageListModel::ShowNewHead()
{
    size_t size;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        size = m_log.size();
    }
    if (size < static_cast<size_t>(m_count)) {
        beginResetModel();
        m_count = static_cast<int>(size);
        endResetModel();
        return;
    }
    const size_t added = size - static_cast<size_t>(m_count);
    if (added == 0)
        return;
    // New entries sit at the head, which is the top, so 3 added entries are announced as rows 0 to
    // 2.
    beginInsertRows(QModelIndex(), 0, static_cast<int>(added) - 1);
    m_count = static_cast<int>(size);
    endInsertRows();
}

void MessageListModel::RowInserted(int row)
{
    beginInsertRows(QModelIndex(), row, row);
    ++m_count;
    endInsertRows();
}

void MessageListModel::RowChanged(int row)
{
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
}

void MessageListModel::RowRemoved(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
    --m_count;
    endRemoveRows();
}

void MessageListModel::AllRowsRemoved()
{
    beginResetModel();
    m_count = 0;
    endResetModel();
}
