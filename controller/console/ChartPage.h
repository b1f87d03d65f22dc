// What the controller's two strip-chart pages ("Trends", "Estimate") share:
// the frame state, set up again for every client size; the paint reader that
// never waits for a running cycle; a left click handed to the page's label
// hit test; and the trend-label edit of an output.
#pragma once

#include "ChartFrame.h"
#include "PaintReader.h"

#include <QPoint>
#include <QWidget>

class CTarvoDoc;

class ChartPage : public QWidget {
    Q_OBJECT

public:
    CTarvoDoc* GetDocument() const { return m_doc; }

    // Update-all-views: marks the page for repainting.
    void OnUpdate();

    // The frame set-up for the page's current client size.
    void OnInitialUpdate();

    // Label hit test of a left click at client `point`.
    virtual void OnLButtonDown(const QPoint& point) = 0;

    // Edits the tag name and plot limits of output i (0..6) with CyInputs; a
    // greater or negative index does nothing.
    void EditYTrend(int i);

    const tarvo::ui::ChartFrame& Frame() const { return m_frame; }

protected:
    explicit ChartPage(CTarvoDoc* doc, QWidget* parent);

    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

    CTarvoDoc* m_doc;
    tarvo::ui::ChartFrame m_frame;
    PaintReader m_reader{this};
};
