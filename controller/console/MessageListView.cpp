/*
 * Draws a flat list of fixed-height rows from a list model, placing each row at its number times
 * m_rowHeight instead of laying out items. Model row signals and font changes go to RowsChanged,
 * which resizes the scroll range and repaints. visualRect, indexAt, setSelection and paintEvent
 * all map between pixels and rows with the same arithmetic, shifted by the vertical scroll bar's
 * value. MeasureRow runs in the constructor and again on every font change, because each of these
 * mappings multiplies or divides by the row height.
 */
#include "MessageListView.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <limits>

namespace {

constexpr int kRowMargin = 2;  // above and below a row's text, in pixels
constexpr int kTextIndent = 2;

}  // namespace

MessageListView::MessageListView(QWidget* parent) : QAbstractItemView(parent)
{
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollMode(ScrollPerPixel);
    MeasureRow();
}

void MessageListView::setModel(QAbstractItemModel* model)
{
    // Only this view's connections to the old model are dropped, so switching models leaves no
    // stale RowsChanged calls.
    if (QAbstractItemModel* old = this->model())
        disconnect(old, nullptr, this, nullptr);
    QAbstractItemView::setModel(model);
    if (!model)
        return;
    connect(model, &QAbstractItemModel::rowsInserted, this, &MessageListView::RowsChanged);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &MessageListView::RowsChanged);
    connect(model, &QAbstractItemModel::modelReset, this, &MessageListView::RowsChanged);
    connect(model, &QAbstractItemModel::layoutChanged, this, &MessageListView::RowsChanged);
    RowsChanged();
}

int MessageListView::RowCount() const { return model() ? model()->rowCount(rootIndex()) : 0; }

// A 13-pixel font gives 17-pixel rows; the floor of 1 keeps every division by the row height
// valid.
void MessageListView::MeasureRow() { m_rowHeight = std::max(1, fontMetrics().height() + 2 * kRowMargin); }

void MessageListView::RowsChanged()
{
    updateGeometries();
    viewport()->update();
}

QRect MessageListView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.parent() != rootIndex() || index.column() != 0)
        return {};
    // Rows span the full viewport width; the horizontal offset stays 0 because updateGeometries
    // sets that bar's range to 0.
    return QRect(-horizontalOffset(), index.row() * m_rowHeight - verticalOffset(), viewport()->width(),
                 m_rowHeight);
}

void MessageListView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    const int top = index.row() * m_rowHeight;
    const int height = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    int value = bar->value();
    switch (hint) {
    case PositionAtTop: value = top; break;
    // With 17-pixel rows and a 100-pixel viewport, putting row 10 at the bottom gives 170 + 17 -
    // 100 = 87.
    case PositionAtBottom: value = top + m_rowHeight - height; break;
    case PositionAtCenter: value = top - (height - m_rowHeight) / 2; break;
    case EnsureVisible:
        if (top < value)
            value = top;
        else if (top + m_rowHeight > value + height)
            value = top + m_rowHeight - height;
        break;
    }
    // The scroll bar clamps the value to its range, so negative results near the top land on 0.
    bar->setValue(value);
}

QModelIndex MessageListView::indexAt(const QPoint& point) const
{
    if (!model() || point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width())
        return {};
    // y = 40 with offset 87 and 17-pixel rows gives (40 + 87) / 17 = row 7.
    const int row = (point.y() + verticalOffset()) / m_rowHeight;
    if (row >= RowCount())
        return {};
    return model()->index(row, 0, rootIndex());
}

QModelIndex MessageListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int count = RowCount();
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return model()->index(0, 0, rootIndex());
    // A page is one row less than what fits, so the old current row stays on screen after paging;
    // it is never less than 1.
    const int page = std::max(1, viewport()->height() / m_rowHeight - 1);
    int row = current.row();
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious: --row; break;
    case MoveDown:
    case MoveNext: ++row; break;
    case MovePageUp: row -= page; break;
    case MovePageDown: row += page; break;
    case MoveHome: row = 0; break;
    case MoveEnd: row = count - 1; break;
    case MoveLeft:
    case MoveRight: break;
    }
    // Clamping stops stepping or paging past either end at the first or last row; left and right
    // leave the row as it is.
    return model()->index(std::clamp(row, 0, count - 1), 0, rootIndex());
}

int MessageListView::horizontalOffset() const { return horizontalScrollBar()->value(); }

int MessageListView::verticalOffset() const { return verticalScrollBar()->value(); }

bool MessageListView::isIndexHidden(const QModelIndex&) const { return false; }

void MessageListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    const int count = RowCount();
    if (!selectionModel() || count == 0)
        return;
    const QRect r = rect.normalized();
    // Coordinates above the viewport are clamped to 0, so a drag upward selects from the topmost
    // row on screen.
    const int first = (std::max(0, r.top()) + verticalOffset()) / m_rowHeight;
    const int last = (std::max(0, r.bottom()) + verticalOffset()) / m_rowHeight;
    // A rectangle below the last row selects nothing, but the command is still applied, so a
    // clearing flag still clears.
    if (first >= count) {
        selectionModel()->select(QItemSelection(), command);
        return;
    }
    const QItemSelection selection(model()->index(first, 0, rootIndex()),
                                   model()->index(std::min(last, count - 1), 0, rootIndex()));
    selectionModel()->select(selection, command);
}

QRegion MessageListView::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    const QRect shown = viewport()->rect();
    for (const QItemSelectionRange& range : selection) {
        if (range.parent() != rootIndex())
            continue;
        const QRect top = visualRect(model()->index(range.top(), 0, rootIndex()));
        const QRect bottom = visualRect(model()->index(range.bottom(), 0, rootIndex()));
        // Each selection range is contiguous, so the rectangle from its first to its last row
        // covers it, clipped to the visible area.
        region += top.united(bottom).intersected(shown);
    }
    return region;
}

void MessageListView::updateGeometries()
{
    const int height = viewport()->height();
    // The extent fits an int up to some 100 million rows.
    const qint64 extent = static_cast<qint64>(RowCount()) * m_rowHeight;
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(m_rowHeight);
    bar->setPageStep(std::max(1, height));
    // 500 rows of 17 pixels in a 100-pixel viewport give a range of 0 to 8400; when all rows fit,
    // the range is 0 to 0.
    bar->setRange(0, static_cast<int>(std::clamp<qint64>(extent - height, 0, std::numeric_limits<int>::max())));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void MessageListView::paintEvent(QPaintEvent* event)
{
    const int count = RowCount();
    if (count == 0)
        return;
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int offset = verticalOffset();
    // Only the rows the dirty rectangle touches are painted, so the cost does not grow with the
    // row count.
    const int first = std::max(0, (area.top() + offset) / m_rowHeight);
    const int last = std::min(count - 1, (area.bottom() + offset) / m_rowHeight);

    // Each row as a list box draws it: the text on the list's ground, or
    // highlighted when selected, and the focus frame on the current row.
    const QPalette& colours = palette();
    const QModelIndex current = currentIndex();
    const bool focused = hasFocus();
    const int width = viewport()->width();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        const QRect rect(0, row * m_rowHeight - offset, width, m_rowHeight);
        const bool selected = selectionModel() && selectionModel()->isSelected(index);
        if (selected)
            painter.fillRect(rect, colours.brush(QPalette::Highlight));
        painter.setPen(colours.color(selected ? QPalette::HighlightedText : QPalette::Text));
        // Each row's text is drawn on a single line, vertically centred and indented kTextIndent
        // pixels.
        painter.drawText(rect.adjusted(kTextIndent, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         index.data(Qt::DisplayRole).toString());
        if (focused && index == current) {
            QStyleOptionFocusRect frame;
            frame.initFrom(this);
            frame.rect = rect;
            // The focus frame's colour matches the ground the row was painted on, whether
            // highlight or base.
            frame.backgroundColor = colours.color(selected ? QPalette::Highlight : QPalette::Base);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, this);
        }
    }
}

void MessageListView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        // The row height follows the font, so it is measured again before the scroll range is
        // recomputed.
        MeasureRow();
        RowsChanged();
    }
    QAbstractItemView::changeEvent(event);
}

void MessageListView::resizeEvent(QResizeEvent* event)
{
    QAbstractItemView::resizeEvent(event);
    // A new viewport height changes both the page step and the scroll range.
    updateGeometries();
}
