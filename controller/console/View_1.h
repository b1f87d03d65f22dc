// The "Trends" page: the last 600 samples of the seven measured outputs in
// the top band of a strip chart and of the five inputs in its bottom band,
// each series between its own plot limits, with the limits, tag names and
// newest values in the label panel. A click on a series' upper label (limit
// and name) opens its trend-label dialog.
#pragma once


#include "ChartFrame.h"
#include "PaintReader.h"

#include <QPoint>
#include <QWidget>

#include <memory>

class CTarvoDoc;

class View_1 : public QWidget {
    Q_OBJECT

public:
    explicit View_1(CTarvoDoc* doc, QWidget* parent = nullptr);
    ~View_1() override;

    CTarvoDoc* GetDocument() const { return m_doc; }

    // Update-all-views: marks the page for repainting.
    void OnUpdate();

    // The frame set-up for the page's current client size.
    void OnInitialUpdate();

    // Label hit test of a left click at client `point`: an output's upper
    // label opens EditYTrend, an input's EditUTrend; anything else nothing.
    void OnLButtonDown(const QPoint& point);

    // Edits the tag name and plot limits of output i (0..6) with CyInputs /
    // of input j (0..4) with CuInputs; a greater or negative index does
    // nothing.
    void EditYTrend(int i);
    void EditUTrend(int j);

    const tarvo::ui::ChartFrame& Frame() const { return m_frame; }

    // Label offsets of the blocks: seven outputs (value block c, lower block
    // d) and five inputs.
    static constexpr int kOutputValueOffset = 36;
    static constexpr int kOutputLowerOffset = 84;
    static constexpr int kInputValueOffset = 24;
    static constexpr int kInputLowerOffset = 60;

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
