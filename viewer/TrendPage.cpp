#include "TrendPage.h"

#include "CPendrelDoc.h"
#include "TrendPageRules.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <optional>

namespace tarvo::viewer {
namespace {

constexpr QRgb kMarkerRgb = qRgb(66, 66, 66);  // the cursor marker line

}  // namespace

TrendPage::TrendPage(CPendrelDoc* doc, QWidget* parent) : QWidget(parent), m_doc(doc)
{
    // The page paints every pixel itself (plot, separator, panel).
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TrendPage::OnInitialUpdate()
{
    m_frame.SetUp(width(), height());
    update();
}

void TrendPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    OnInitialUpdate();
}

void TrendPage::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(point);
    else if (event->button() == Qt::RightButton)
        OnRButtonDown(point);
    QWidget::mousePressEvent(event);
}

void TrendPage::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The pages answer single presses only: the second press of a double
    // click comes as this event (QWidget's default would treat it as one
    // more press and scroll or move the cursor again).
    event->accept();
}

void TrendPage::OnLButtonDown(const QPoint& point)
{
    if (m_doc == nullptr)
        return;
    const int last = ScrolledLast(m_doc->m_nLast, m_doc->m_nPoints, point.x(), m_frame.m_plotWidth);
    m_doc->m_nLast = static_cast<uint16_t>(last);
    m_doc->m_nCursor = m_doc->m_nLast;
    repaint();
}

void TrendPage::OnRButtonDown(const QPoint& point)
{
    if (m_doc == nullptr)
        return;
    const int cursor = MovedCursor(m_doc->m_nCursor, m_doc->m_nLast, point.x(),
                                   m_frame.m_plotWidth, m_frame.m_step);
    m_doc->m_nCursor = static_cast<uint16_t>(cursor);
    m_ptCursor = point;
    repaint();
}

void TrendPage::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    OnEraseBkgnd(painter);
    OnDraw(painter);
}

void TrendPage::OnEraseBkgnd(QPainter& painter)
{
    tarvo::ui::EraseChart(painter, m_frame, width(), palette().color(QPalette::Window));
}

void TrendPage::OnDraw(QPainter& painter)
{
    const QPen saved = painter.pen();

    // Mid-line between the bands, across plot and panel, in white.
    tarvo::ui::DrawMidLine(painter, m_frame);

    // Marker of the last right click, under the traces: the column x from
    // row 0 to row H - 1 (a one-pixel line down to H, H itself left out).
    if (MarkerShown(m_ptCursor.x(), m_frame.m_plotWidth) && m_frame.Height() > 0)
        painter.fillRect(QRect(m_ptCursor.x(), 0, 1, m_frame.Height()), QColor::fromRgb(kMarkerRgb));

    painter.setFont(tarvo::ui::MakeChartLabelFont());
    painter.setBackgroundMode(Qt::TransparentMode);

    // The indexes are kept in range by the mouse handlers; a paint never
    // reads past the records even when they are not.
    const int count = m_doc != nullptr ? m_doc->m_nPoints : 0;
    if (count > 0) {
        const int last = std::min<int>(m_doc->m_nLast, count - 1);
        const int cursor = std::min<int>(m_doc->m_nCursor, count - 1);
        for (const TrendSeries& series : Series())
            DrawSeries(painter, series, last, cursor);
    }

    painter.setPen(saved);
}

void TrendPage::DrawSeries(QPainter& painter, const TrendSeries& series, int last, int cursor)
{
    if (series.records == nullptr)
        return;
    const tarvo::ui::ChartBand band =
        series.band == TrendBand::Top ? m_frame.TopBand() : m_frame.BottomBand();

    tarvo::ui::SelectSeriesPen(painter, m_frame.Color(series.color));

    const int x = m_frame.TextColumn();
    const int k = series.k;
    tarvo::ui::DrawLabel(painter, x, tarvo::ui::UpperLabelY(band, k), series.upperLabel);
    tarvo::ui::DrawLabel(painter, x, tarvo::ui::ValueLabelY(band, k, series.valueOffset),
                         ValueLabel(series, cursor));
    if (!series.lowerLabel.isEmpty())
        tarvo::ui::DrawLabel(painter, x, tarvo::ui::LowerLabelY(band, k, series.lowerOffset),
                             series.lowerLabel);

    // Trace from record `last` back; records below 0 end it. A missing
    // record, a value that is not a number, or a series whose scale has no
    // span has no row and leaves a gap (the frame's row rule).
    const auto sample = [&series, last](int point) -> std::optional<double> {
        const int record = RecordOfPoint(last, point);
        if (record < 0)
            return std::nullopt;
        return SeriesValue(series, record);
    };
    tarvo::ui::DrawTrace(painter,
                         tarvo::ui::WalkTrace(m_frame, band, series.upper, series.lower, sample));
}

}  // namespace tarvo::viewer
