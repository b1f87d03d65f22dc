// The list of the "Messages" page: one column of rows of one height, as a
// list box shows them. A list view lays out every row again whenever rows are
// added; with a log that is kept whole (millions of lines after some months)
// that is a pass over the whole log, and a large block reallocated, at every
// cycle. Here a row's place follows from its number, so adding rows, painting,
// scrolling and hit testing cost only the rows on screen.
#pragma once

#include <QAbstractItemView>

class MessageListView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit MessageListView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

    int RowHeight() const { return m_rowHeight; }

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int RowCount() const;
    void RowsChanged();
    void MeasureRow();

    int m_rowHeight = 1;
};
