// The "Estimate" page: for each of the seven outputs the measured ring and
// the estimator's estimated ring drawn over each other in one full-height
// strip chart, both between the output's plot limits, and the estimator's
// status of every cycle as a white trace near the bottom. The label panel
// holds per output its limits, tag name, newest measured and estimated
// value, and the newest status (see EstimateLayout.h). A click on an
// output's name opens its trend-label dialog.
#pragma once

#include "ChartPage.h"

#include <memory>

class View_5 : public ChartPage {
    Q_OBJECT

public:
    explicit View_5(CTarvoDoc* doc, QWidget* parent = nullptr);
    ~View_5() override;

    // Name hit test of a left click at client `point`: a click on output i's
    // name in the panel opens EditYTrend(i); anything else nothing.
    void OnLButtonDown(const QPoint& point) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Snapshot;
    const Snapshot* ReadDocument();

    // The document's values as last read whole. A paint that finds the
    // cycle holding the document draws these and tries again shortly, so the
    // window never waits for a running cycle.
    std::unique_ptr<Snapshot> m_snapshot;
};
