// The "Estimate" page: for each of the seven outputs the measured ring and
// the estimator's estimated ring drawn over each other in one full-height
// strip chart, both between the output's plot limits, and the estimator's
// status of every cycle as a white trace near the bottom. The label panel
// holds per output its limits, tag name, newest measured and estimated
// value, and the newest status (see EstimateLayout.h). A click on an
// output's name opens its trend-label dialog.
#pragma once


#include "ChartFrame.h"
#include "PaintReader.h"

#include <QPoint>
#include <QWidget>

#include <memory>

class CTarvoDoc;

class View_5 : public QWidget {
    Q_OBJECT

public:
    explicit View_5(CTarvoDoc* doc, QWidget* parent = nullptr);
    ~View_5() override;

    CTarvoDoc* GetDocument() const { return m_doc; }

    // Update-all-views: marks the page for repainting.
    void OnUpdate();

    // The frame set-up for the page's current client size.
    void OnInitialUpdate();

    // Name hit test of a left click at client `point`: a click on output i's
    // name in the panel opens EditYTrend(i); anything else nothing.
    void OnLButtonDown(const QPoint& point);

    // Edits the tag name and plot limits of output i (0..6) with CyInputs; a
    // greater or negative index does nothing.
    void EditYTrend(int i);

    const tarvo::ui::ChartFrame& Frame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Snapshot;
    const Snapshot* ReadDocument();

    CTarvoDoc* m_doc;
    tarvo::ui::ChartFrame m_frame;
    // The document's values as last read whole. A paint that finds the
    // cycle holding the document draws these and tries again shortly, so the
    // window never waits for a running cycle.
    std::unique_ptr<Snapshot> m_snapshot;
    PaintReader m_reader{this};
};
