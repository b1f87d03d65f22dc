#include "MessageListModel.h"

namespace {

QString ToQString(const std::u16string& text)
{
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

bool SameText(const QString& row, const std::u16string& entry)
{
    return row.size() == static_cast<qsizetype>(entry.size())
        && std::char_traits<char16_t>::compare(reinterpret_cast<const char16_t*>(row.utf16()), entry.data(),
                                               entry.size()) == 0;
}

}  // namespace

MessageListModel::MessageListModel(QObject* parent) : QAbstractListModel(parent) {}

int MessageListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_rows.size())
        return {};
    return m_rows.at(index.row());
}

bool MessageListModel::TailMatches(const Log& log) const
{
    // The ends of the mirrored part guard against an edit of the log that
    // did not come through this page.
    if (log.size() < static_cast<size_t>(m_rows.size()))
        return false;
    if (m_rows.isEmpty())
        return true;
    const size_t offset = log.size() - static_cast<size_t>(m_rows.size());
    return SameText(m_rows.front(), log[offset]) && SameText(m_rows.back(), log.back());
}

void MessageListModel::Reload(const Log& log)
{
    if (m_inStep && TailMatches(log)) {
        m_lastReload = ReloadKind::NewHeadOnly;
        const size_t added = log.size() - static_cast<size_t>(m_rows.size());
        if (added > 0) {
            beginInsertRows(QModelIndex(), 0, static_cast<int>(added) - 1);
            // QList keeps spare room in front, so this costs the new rows only.
            for (size_t p = added; p-- > 0;)
                m_rows.prepend(ToQString(log[p]));
            endInsertRows();
        }
        return;
    }
    m_lastReload = ReloadKind::Full;
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(static_cast<qsizetype>(log.size()));
    for (const std::u16string& entry : log)
        m_rows.append(ToQString(entry));
    endResetModel();
    m_inStep = true;
}

std::ptrdiff_t MessageListModel::MirroredPosition(int row, size_t logSize) const
{
    if (!m_inStep || row < 0 || row >= m_rows.size() || logSize < static_cast<size_t>(m_rows.size()))
        return -1;
    return static_cast<std::ptrdiff_t>(logSize - static_cast<size_t>(m_rows.size())) + row;
}

void MessageListModel::AppendRow(const QString& text)
{
    const int row = static_cast<int>(m_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    m_rows.append(text);
    endInsertRows();
}

void MessageListModel::InsertRow(int row, const QString& text)
{
    beginInsertRows(QModelIndex(), row, row);
    m_rows.insert(row, text);
    endInsertRows();
}

void MessageListModel::RemoveRow(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    endRemoveRows();
}

void MessageListModel::RemoveAllRows()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}
