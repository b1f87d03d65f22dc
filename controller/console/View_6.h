// The "Models" page: the impulse-response model of the document drawn as a
// grid of seven rows (outputs) by five columns (inputs); each cell holds the
// pair's step response in per cent of its gain, its dead time and its gain
// (see ModelGrid.h). Until a model has been read completely the page shows
// one line of text instead. The page only reads the document.
#pragma once

#include "PaintReader.h"


#include <QBrush>
#include <QRect>
#include <QWidget>

#include <memory>

class CTarvoDoc;

class View_6 : public QWidget {
    Q_OBJECT
public:
    explicit View_6(CTarvoDoc* doc, QWidget* parent = nullptr);
    ~View_6() override;

    CTarvoDoc* GetDocument() const { return m_doc; }

    // Update-all-views: the page is marked for repainting.
    void OnUpdate();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Snapshot;
    const Snapshot* ReadDocument();

    CTarvoDoc* m_doc;
    QBrush m_brush;       // solid RGB(150,150,150): the page's ground
    QRect m_clientRect;   // read again at every paint
    // The model as last read whole. A paint that finds the cycle holding the
    // document draws this and tries again shortly, so the window never waits
    // for a running cycle.
    std::unique_ptr<Snapshot> m_snapshot;
    PaintReader m_reader{this};
};
