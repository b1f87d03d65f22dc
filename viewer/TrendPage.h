// One page of the viewer's trend family: a two-band strip chart of up to 600
// records ending at the document's m_nLast, with the panel's labels printing
// each series' scale and its value in the cursor record m_nCursor.
//
// Left click: scroll the window of records by 200 (left of half the plot
// width back, right of it forward). Right click: move the cursor record and
// place a grey marker line where the click was. A double click counts as
// its first press only. Both indexes belong to the
// document and are shared by the three pages; the marker belongs to the
// page. The page keeps nothing between paints but the frame geometry and the
// marker point: every paint erases and draws everything from the document.
#pragma once

#include "ChartFrame.h"
#include "TrendSeries.h"

#include <QPoint>
#include <QWidget>

#include <vector>

class CPendrelDoc;
class QPainter;

namespace tarvo::viewer {

class TrendPage : public QWidget {
    Q_OBJECT
public:
    CPendrelDoc* GetDocument() const { return m_doc; }

    // Frame set-up for the present client size (also run on every resize;
    // the main window has a fixed size, so in practice once).
    void OnInitialUpdate();

    // Mouse handlers, `point` in client pixels; both repaint the page at once.
    void OnLButtonDown(const QPoint& point);
    void OnRButtonDown(const QPoint& point);

    const tarvo::ui::ChartFrame& Frame() const { return m_frame; }
    // The client point of the last right click, (0, 0) before the first.
    QPoint CursorPoint() const { return m_ptCursor; }

    // The page's series in drawing order, from the document as it is now.
    virtual std::vector<TrendSeries> Series() const = 0;

protected:
    TrendPage(CPendrelDoc* doc, QWidget* parent);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void OnEraseBkgnd(QPainter& painter);
    void OnDraw(QPainter& painter);
    void DrawSeries(QPainter& painter, const TrendSeries& series, int last, int cursor);

    CPendrelDoc* m_doc;
    tarvo::ui::ChartFrame m_frame;  // geometry and colours, set at the initial update
    QPoint m_ptCursor;              // last right click on this page; only x is used
};

}  // namespace tarvo::viewer
