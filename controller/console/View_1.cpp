/*
 * Paints the Trends page from a copy of the document instead of from the document itself.
 * ReadDocument only tries the document lock; when it gets it, it refreshes m_snapshot with names,
 * limits, current values and both history rings, and otherwise paintEvent draws the previous copy.
 * paintEvent erases and frames the chart before reading, so the frame appears even before the
 * first copy exists. It then draws three labels and one trace for each output in the top band and
 * each input in the bottom band. A left click in the label panel is hit-tested against both label
 * blocks to open an edit dialog.
 */
#include "View_1.h"

#include "CTarvoDoc.h"
#include "CuInputs.h"
#include "ValueText.h"

#include <QPainter>

#include <algorithm>

namespace ui = tarvo::ui;

namespace {

constexpr int NY = CTarvoDoc::NY;
constexpr int NU = CTarvoDoc::NU;
constexpr int NH = CTarvoDoc::NH;

// "%.2f %s" of a limit and a name.
QString UpperLabel(double hi, const QString& name) { return QString::number(hi, 'f', 2) + u' ' + name; }

}  // namespace

// What one drawing shows, copied from the document in one piece.
struct View_1::Snapshot {
    QString yName[NY];
    double ypltHI[NY] = {}, ypltLO[NY] = {}, yCur[NY] = {};
    double yHist[NH][NY] = {};
    QString uName[NU];
    double upltHI[NU] = {}, upltLO[NU] = {}, uCur[NU] = {};
    double uHist[NH][NU] = {};
    int histIndex = 0;
};

View_1::View_1(CTarvoDoc* doc, QWidget* parent) : ChartPage(doc, parent) {}

View_1::~View_1() = default;

// Returns null only while no read has ever succeeded, which includes having no document.
const View_1::Snapshot* View_1::ReadDocument()
{
    if (!m_doc) return m_snapshot.get();
    const auto lock = m_reader.TryLock(*m_doc);
    if (!lock.owns_lock())
        return m_snapshot.get();
    // The snapshot is allocated on the first successful lock and reused after that.
    if (!m_snapshot) m_snapshot = std::make_unique<Snapshot>();
    Snapshot& s = *m_snapshot;
    const CTarvoDoc& d = *m_doc;
    for (int i = 0; i < NY; ++i) s.yName[i] = QString::fromStdU16String(d.yName[i]);
    for (int j = 0; j < NU; ++j) s.uName[j] = QString::fromStdU16String(d.uName[j]);
    std::copy(std::begin(d.ypltHI), std::end(d.ypltHI), s.ypltHI);
    std::copy(std::begin(d.ypltLO), std::end(d.ypltLO), s.ypltLO);
    std::copy(std::begin(d.m_yCur), std::end(d.m_yCur), s.yCur);
    // Each history ring is copied as one flat block of NH slots of NY values, keeping its slot
    // order.
    std::copy(&d.m_yHist[0][0], &d.m_yHist[0][0] + NH * NY, &s.yHist[0][0]);
    std::copy(std::begin(d.upltHI), std::end(d.upltHI), s.upltHI);
    std::copy(std::begin(d.upltLO), std::end(d.upltLO), s.upltLO);
    std::copy(std::begin(d.m_uCur), std::end(d.m_uCur), s.uCur);
    std::copy(&d.m_uHist[0][0], &d.m_uHist[0][0] + NH * NU, &s.uHist[0][0]);
    // The ring index is copied under the same lock as the rings, so the trace starts at the slot
    // that matches the copied data.
    s.histIndex = d.m_histIndex;
    return m_snapshot.get();
}

void View_1::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    ui::EraseChart(painter, m_frame, width(), palette().color(QPalette::Window));
    ui::DrawMidLine(painter, m_frame);

    const Snapshot* s = ReadDocument();
    // Nothing read yet: only the erased chart and its midline are shown.
    if (!s) return;

    painter.setFont(ui::MakeChartLabelFont());
    const int x = m_frame.TextColumn();

    const ui::ChartBand top = m_frame.TopBand();
    for (int i = 0; i < NY; ++i) {
        // Outputs take consecutive colors from the first group and inputs from the second, so each
        // series keeps one color.
        ui::SelectSeriesPen(painter, m_frame.Color(ui::kFirstGroupColor + i));
        ui::DrawLabel(painter, x, ui::UpperLabelY(top, i), UpperLabel(s->ypltHI[i], s->yName[i]));
        ui::DrawLabel(painter, x, ui::ValueLabelY(top, i, kOutputValueOffset), console::FormatFixed5(s->yCur[i]));
        ui::DrawLabel(painter, x, ui::LowerLabelY(top, i, kOutputLowerOffset),
                      QString::number(s->ypltLO[i], 'f', 2));
        // The flat history is passed with a stride of NY and column i, so the trace reads one
        // series out of the interleaved slots, starting from histIndex.
        ui::DrawTrace(painter, ui::WalkRingTrace(m_frame, top, s->ypltHI[i], s->ypltLO[i], &s->yHist[0][0],
                                                 NY, i, s->histIndex));
    }

    const ui::ChartBand bottom = m_frame.BottomBand();
    for (int j = 0; j < NU; ++j) {
        ui::SelectSeriesPen(painter, m_frame.Color(ui::kSecondGroupColor + j));
        ui::DrawLabel(painter, x, ui::UpperLabelY(bottom, j), UpperLabel(s->upltHI[j], s->uName[j]));
        ui::DrawLabel(painter, x, ui::ValueLabelY(bottom, j, kInputValueOffset), console::FormatFixed5(s->uCur[j]));
        ui::DrawLabel(painter, x, ui::LowerLabelY(bottom, j, kInputLowerOffset),
                      QString::number(s->upltLO[j], 'f', 2));
        ui::DrawTrace(painter, ui::WalkRingTrace(m_frame, bottom, s->upltHI[j], s->upltLO[j], &s->uHist[0][0],
                                                 NU, j, s->histIndex));
    }
}

void View_1::OnLButtonDown(const QPoint& point)
{
    // Both blocks are tested for the same click: outputs from y 0 and inputs from half the client
    // height.
    if (!m_frame.IsPanelClick(point.x())) return;
    if (const std::optional<int> i = ui::LabelBlockHit(point.y(), 0, NY)) EditYTrend(*i);
    const int h2 = m_frame.HalfHeight();
    if (const std::optional<int> j = ui::LabelBlockHit(point.y(), h2, NU)) EditUTrend(*j);
}

void View_1::EditUTrend(int j)
{
    // The index is checked again here because EditUTrend is also public.
    if (!m_doc || j < 0 || j >= NU) return;
    CuInputs dialog(window());
    EditTrendLabel(dialog, *m_doc, m_doc->uName[j], m_doc->upltHI[j], m_doc->upltLO[j]);
}
