/*
 * Paints the Models page: a grey ground, then either a boxed no-model line or the grid with each
 * pair's step curve, dead-time text and gain text. ReadDocument copies the read flag and, when it
 * is set, all NY × NU coefficient sets. It does this in one non-blocking try of the document lock
 * and keeps the previous snapshot when the lock is busy. paintEvent works only from that copy and
 * computes each pair's response from it at every paint.
 */
#include "View_6.h"

#include "CTarvoDoc.h"
#include "ChartFrame.h"
#include "ModelGrid.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <mutex>

namespace models = tarvo::console::models;

namespace {

constexpr QRgb kPageRgb = qRgb(150, 150, 150);
constexpr int kNoModelX = 10;    // top-left corner of the no-model text
constexpr int kNoModelY = 10;
constexpr int kTextDx = 10;      // texts of a cell, from its top-left corner
constexpr int kDeadTimeDy = 10;
constexpr int kGainDy = 20;

void DrawGrid(QPainter& painter)
{
    using models::kCellHeight;
    using models::kCellWidth;
    const int right = models::kGridWidth - 1;    // 910
    const int bottom = models::kGridHeight - 1;  // 721
    painter.drawRect(0, 0, right, bottom);       // rows 0 and 721, columns 0 and 910
    // NY + 1 horizontal and NU + 1 vertical lines bound NY rows and NU columns of kCellHeight by
    // kCellWidth cells.
    for (int r = 0; r <= CTarvoDoc::NY; ++r) painter.drawLine(0, kCellHeight * r, right, kCellHeight * r);
    for (int c = 0; c <= CTarvoDoc::NU; ++c) painter.drawLine(kCellWidth * c, 0, kCellWidth * c, bottom);
}

// The curve as runs of consecutive points with a defined row.
void DrawCurve(QPainter& painter, int i, int j, const models::PairResponse& response)
{
    QPolygon run;
    const auto flush = [&] {
        if (run.size() > 1) painter.drawPolyline(run);
        run.clear();
    };
    for (int t = 0; t < CTarvoDoc::NK; ++t) {
        const size_t k = static_cast<size_t>(t);
        // A sample without a defined row ends the current run, so the curve shows a gap instead of
        // joining across it. For valid flags 1,1,0,1,0 the segment t=0 to t=1 is drawn, and the
        // lone point at t=3 draws nothing, since flush needs two points.
        if (!response.valid[k]) {
            flush();
            continue;
        }
        run << models::CurvePoint(i, j, t, response.percent[k]);
    }
    // Draws the run that is still open at t = NK - 1.
    flush();
}

}  // namespace

// The model as one paint sees it, copied in one hold of the document lock.
struct View_6::Snapshot {
    bool read = false;
    // Pair (i, j) sits at i * NU + j; for example output 2 and input 3 at 2 * NU + 3. Both the
    // copy and the paint use this index.
    std::array<models::Coefficients, CTarvoDoc::NY * CTarvoDoc::NU> pairs{};  // [i * NU + j]
};

View_6::View_6(CTarvoDoc* doc, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_brush(QColor::fromRgb(kPageRgb))
{
}

View_6::~View_6() = default;

void View_6::OnUpdate() { update(); }

const View_6::Snapshot* View_6::ReadDocument()
{
    if (!m_doc) return m_snapshot.get();
    const auto lock = m_reader.TryLock(*m_doc);
    if (!lock.owns_lock())
        return m_snapshot.get();
    if (!m_snapshot) m_snapshot = std::make_unique<Snapshot>();
    Snapshot& s = *m_snapshot;
    // The flag is copied first. Without a model the coefficients are left untouched, because the
    // paint then shows only the text.
    s.read = m_doc->m_modelRead != 0;
    if (!s.read) return m_snapshot.get();
    for (int i = 0; i < CTarvoDoc::NY; ++i)
        for (int j = 0; j < CTarvoDoc::NU; ++j)
            std::copy(std::begin(m_doc->m_model[i][j]), std::end(m_doc->m_model[i][j]),
                      s.pairs[static_cast<size_t>(i * CTarvoDoc::NU + j)].begin());
    return m_snapshot.get();
}

void View_6::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_clientRect = rect();
    painter.fillRect(m_clientRect, m_brush);

    const Snapshot* model = ReadDocument();
    if (!model) return;
    // The white box is sized from the current font's metrics, so it covers exactly the text's
    // advance and height.
    if (!model->read) {
        // The window's own font, black on a white box.
        const QString text = QString::fromLatin1(models::kNoModelText);
        const QFontMetrics metrics(painter.font());
        painter.fillRect(QRect(kNoModelX, kNoModelY, metrics.horizontalAdvance(text), metrics.height()),
                         Qt::white);
        painter.setPen(Qt::black);
        tarvo::ui::DrawLabel(painter, kNoModelX, kNoModelY, text);
        return;
    }

    painter.setFont(tarvo::ui::MakeChartLabelFont());
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setPen(QPen(Qt::black, 1));
    DrawGrid(painter);
    for (int i = 0; i < CTarvoDoc::NY; ++i) {
        for (int j = 0; j < CTarvoDoc::NU; ++j) {
            const auto response =
                models::ComputeResponse(model->pairs[static_cast<size_t>(i * CTarvoDoc::NU + j)]);
            // A response that is not normalised draws no curve, but its dead-time and gain texts
            // are still written in the cell.
            if (response.normalised) DrawCurve(painter, i, j, response);
            const QPoint origin = models::CellOrigin(i, j);
            tarvo::ui::DrawLabel(painter, origin.x() + kTextDx, origin.y() + kDeadTimeDy, models::DeadTimeText(response));
            tarvo::ui::DrawLabel(painter, origin.x() + kTextDx, origin.y() + kGainDy, models::GainText(response.gain));
        }
    }
}
