// The "Trends" page: the last 600 samples of the seven measured outputs in
// the top band of a strip chart and of the five inputs in its bottom band,
// each series between its own plot limits, with the limits, tag names and
// newest values in the label panel. A click on a series' upper label (limit
// and name) opens its trend-label dialog.
#pragma once

#include "ChartPage.h"

#include <memory>

class View_1 : public ChartPage {
    Q_OBJECT

public:
    explicit View_1(CTarvoDoc* doc, QWidget* parent = nullptr);
    ~View_1() override;

    // Label hit test of a left click at client `point`: an output's upper
    // label opens EditYTrend, an input's EditUTrend; anything else nothing.
    void OnLButtonDown(const QPoint& point) override;

    // Edits the tag name and plot limits of input j (0..4) with CuInputs; a
    // greater or negative index does nothing.
    void EditUTrend(int j);

    // Label offsets of the blocks: seven outputs (value block c, lower block
    // d) and five inputs.
    static constexpr int kOutputValueOffset = 36;
    static constexpr int kOutputLowerOffset = 84;
    static constexpr int kInputValueOffset = 24;
    static constexpr int kInputLowerOffset = 60;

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
