/*
 * Draws the Estimate page from a private copy of the document. ReadDocument tries the document
 * lock without waiting. When it gets the lock it refreshes the snapshot; otherwise it returns the
 * previous snapshot. paintEvent first erases the chart and then draws only from that copy: per
 * output four labels and two ring traces, then the status label and trace. OnLButtonDown maps a
 * panel click to an output name and opens its trend dialog.
 */
#include "View_5.h"

#include "CTarvoDoc.h"
#include "EstimateLayout.h"

#include <QPainter>

#include <algorithm>

namespace ui = tarvo::ui;
namespace estimate = tarvo::console::estimate;

namespace {

constexpr int NY = CTarvoDoc::NY;
constexpr int NH = CTarvoDoc::NH;

}  // namespace

// What one drawing shows, copied from the document in one piece.
struct View_5::Snapshot {
    QString yName[NY];
    double ypltHI[NY] = {}, ypltLO[NY] = {}, yCur[NY] = {};
    double yHist[NH][NY] = {};
    double yEstHist[NH][NY] = {};
    int mheStatus[NH] = {};
    int histIndex = 0;
};

View_5::View_5(CTarvoDoc* doc, QWidget* parent) : ChartPage(doc, parent) {}

View_5::~View_5() = default;

const View_5::Snapshot* View_5::ReadDocument()
{
    // Without a document the last snapshot is returned; it is null if no read has ever succeeded.
    if (!m_doc) return m_snapshot.get();
    // The lock is only tried. A busy document makes this paint fall back to the older copy instead
    // of blocking the user-interface thread.
    const auto lock = m_reader.TryLock(*m_doc);
    if (!lock.owns_lock())
        return m_snapshot.get();
    // The snapshot is created on the first successful read only, so a null result means the
    // document has never been copied whole.
    if (!m_snapshot) m_snapshot = std::make_unique<Snapshot>();
    Snapshot& s = *m_snapshot;
    const CTarvoDoc& d = *m_doc;
    for (int i = 0; i < NY; ++i) s.yName[i] = QString::fromStdU16String(d.yName[i]);
    std::copy(std::begin(d.ypltHI), std::end(d.ypltHI), s.ypltHI);
    std::copy(std::begin(d.ypltLO), std::end(d.ypltLO), s.ypltLO);
    std::copy(std::begin(d.m_yCur), std::end(d.m_yCur), s.yCur);
    // Both rings are copied as flat blocks of NH * NY doubles, one row of NY outputs per history
    // slot. This matches the snapshot's [NH][NY] arrays.
    std::copy(&d.m_yHist[0][0], &d.m_yHist[0][0] + NH * NY, &s.yHist[0][0]);
    std::copy(&d.m_yEstHist[0][0], &d.m_yEstHist[0][0] + NH * NY, &s.yEstHist[0][0]);
    std::copy(std::begin(d.m_mheStatus), std::end(d.m_mheStatus), s.mheStatus);
    // The walks and the newest-value labels index the rings with it.
    s.histIndex = ui::RingSlot(d.m_histIndex, 0);
    return m_snapshot.get();
}

void View_5::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    ui::EraseChart(painter, m_frame, width(), palette().color(QPalette::Window));

    const Snapshot* s = ReadDocument();
    // Null only before the first successful read; the page then stays erased.
    if (!s) return;

    painter.setFont(ui::MakeChartLabelFont());
    const ui::ChartBand band = m_frame.FullBand();
    const int height = m_frame.Height();
    const int x = m_frame.TextColumn();
    const int newest = s->histIndex;

    for (int i = 0; i < NY; ++i) {
        ui::SelectSeriesPen(painter, m_frame.Color(ui::kFirstGroupColor + i));
        ui::DrawLabel(painter, x, ui::UpperLabelY(band, i), estimate::Fixed4(s->ypltHI[i]));
        ui::DrawLabel(painter, x, estimate::NameBlockTop(height) + ui::kLabelRowPitch * i, s->yName[i]);
        ui::DrawLabel(painter, x, ui::ValueLabelY(band, i, estimate::kValueOffset), estimate::Fixed4(s->yCur[i]));
        ui::DrawLabel(painter, x, ui::LowerLabelY(band, i, estimate::kLowerOffset), estimate::Fixed4(s->ypltLO[i]));
        // The measured ring goes in as a flat pointer with its row length NY and the column i, the
        // same layout the copy above keeps, starting at the newest slot.
        ui::DrawTrace(painter, ui::WalkRingTrace(m_frame, band, s->ypltHI[i], s->ypltLO[i], &s->yHist[0][0],
                                                 NY, i, newest));

        // The estimate: its newest value beside the measured one, its trace
        // over the measured trace, on the same scale.
        ui::SelectSeriesPen(painter, m_frame.Color(ui::kSecondGroupColor + i));
        // The estimate's newest value sits at the measured value's height but in its own column
        // right of the plot. It is drawn in the second group's color so the pair can be told
        // apart.
        ui::DrawLabel(painter, m_frame.m_plotWidth + estimate::kEstimateColumnOffset,
                      ui::ValueLabelY(band, i, estimate::kValueOffset), estimate::Fixed4(s->yEstHist[newest][i]));
        ui::DrawTrace(painter, ui::WalkRingTrace(m_frame, band, s->ypltHI[i], s->ypltLO[i], &s->yEstHist[0][0],
                                                 NY, i, newest));
    }

    ui::SelectSeriesPen(painter, m_frame.Color(ui::kStatusColor));
    ui::DrawLabel(painter, m_frame.m_plotWidth + estimate::kStatusColumnOffset, height - estimate::kStatusTextRise,
                  QString::number(s->mheStatus[newest]));
    // The status trace uses its own fixed range, kStatusTop to kStatusBottom, not an output's
    // limits. The lambda reads slot RingSlot(newest, k) for each k and never returns an empty
    // value, so this trace has no gaps.
    ui::DrawTrace(painter, ui::WalkTrace(m_frame, band, estimate::kStatusTop, estimate::kStatusBottom,
                                         [s, newest](int k) -> std::optional<double> {
                                             return static_cast<double>(s->mheStatus[ui::RingSlot(newest, k)]);
                                         }));
}

void View_5::OnLButtonDown(const QPoint& point)
{
    // Clicks outside the label panel are ignored. A panel click whose y falls on no name gives no
    // index and opens nothing.
    if (!m_frame.IsPanelClick(point.x())) return;
    if (const std::optional<int> i = estimate::NameHit(point.y(), m_frame.Height())) EditYTrend(*i);
}

