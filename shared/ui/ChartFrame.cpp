/*
 * Implements the strip-chart frame. SetUp derives the step, the plot rectangle and the panel
 * rectangle from the client size. ValueToRow, RingSlot, WalkTrace and TraceSegments turn samples
 * into 600 points and joined segments without needing a window. EraseChart, DrawMidLine, DrawLabel
 * and DrawTrace then paint on a QPainter, and DrawTrace clips each segment with ClipSegment. The
 * ChartFrame filled by SetUp is the only state these functions read, so SetUp must run before any
 * of them.
 */
#include "ChartFrame.h"

#include "FormLook.h"

#include <QFontMetrics>
#include <QLineF>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>

#include <cmath>
#include <limits>

namespace tarvo::ui {

// Its order fixes the indices used by Color and by constants such as kPlotBackgroundColor.
const std::array<ColorRef, kChartColorCount> kChartColorTable = {
    0x000000, 0xFFFFFF, 0xC0C0C0, 0x0000FF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFF7F3F,
    0xFF00FF, 0xFF7FFF, 0x007F7F, 0x7FFF7F, 0x7F7F00, 0xFF7F7F, 0x7F007F, 0x3F3F7F,
    0x3F7F7F, 0x7FFF7F, 0xFFFF7F, 0x7F0000, 0x00007F, 0x7F7FFF, 0x7FFFFF, 0x3F7F3F,
    0x7F7F3F, 0x7F3F3F, 0x7F3F7F, 0x00007F, 0x3F3F7F, 0x7F7F7F, 0x262626, 0x303030,
};

QColor ColorFromColorRef(ColorRef value)
{
    // Red comes from the low byte, green from the next and blue from the third; the top byte is
    // ignored. For example, 0x0000FF becomes (255, 0, 0).
    return QColor(static_cast<int>(value & 0xFFu), static_cast<int>((value >> 8) & 0xFFu),
                  static_cast<int>((value >> 16) & 0xFFu));
}

QRect ChartRect::ToQRect() const
{
    // A default QRect is empty, so Qt paints nothing for it.
    if (right <= left || bottom <= top) return QRect();
    return QRect(left, top, right - left, bottom - top);
}

void ChartFrame::SetUp(int clientWidth, int clientHeight)
{
    m_colors = kChartColorTable;
    m_plotRect = {0, 0, clientWidth, clientHeight};
    // Integer division: a 700-pixel width gives step 1 and plot width 600, so the plot right edge
    // is 601 and the panel left edge is 602.
    m_step = m_plotRect.right / kChartSamples;
    m_plotWidth = m_step * kChartSamples;
    // The panel is copied before the plot's right edge is narrowed, so it keeps the client's right
    // and bottom edges.
    m_panelRect = m_plotRect;
    m_plotRect.right = m_plotWidth + 1;
    m_panelRect.left = m_plotWidth + 2;
}

QColor ChartFrame::Color(int index) const
{
    // An index outside 0..31 gives an invalid QColor instead of reading past the table.
    if (index < 0 || index >= kChartColorCount) return QColor();
    return ColorFromColorRef(m_colors[static_cast<std::size_t>(index)]);
}

std::optional<int> ValueToRow(double v, double hi, double lo, const ChartBand& band)
{
    const double span = hi - lo;
    // An infinite v passes this check, but its row comes out infinite and fails the range check
    // below.
    if (!std::isfinite(span) || span == 0.0 || std::isnan(v)) return std::nullopt;
    const double offset = (hi - v) / span * static_cast<double>(band.height);
    // For hi 100, lo 0, band (0, 300) and v 50.5, the offset is 49.5 / 100 * 300 = 148.5, which
    // rounds to row 149.
    const double row = static_cast<double>(band.top) + std::round(offset);
    // std::round rounds halves away from zero, as lround does, without
    // lround's undefined result for offsets beyond long.
    if (!(row >= static_cast<double>(std::numeric_limits<int>::min()) &&
          row <= static_cast<double>(std::numeric_limits<int>::max())))
        return std::nullopt;
    return static_cast<int>(row);
}

int RingSlot(int newestSlot, int k)
{
    // C++ % keeps the sign of the dividend, so newest slot 0 with k 1 gives -1, which wraps to
    // 599.
    int slot = (newestSlot - k) % kChartSamples;
    if (slot < 0) slot += kChartSamples;
    return slot;
}

std::vector<TracePoint> WalkTrace(const ChartFrame& frame, const ChartBand& band, double hi,
                                  double lo, const ChartSampleSource& sample)
{
    // All 600 points start with no row.
    std::vector<TracePoint> points(static_cast<std::size_t>(kChartSamples));
    for (int k = 0; k < kChartSamples; ++k) {
        TracePoint& p = points[static_cast<std::size_t>(k)];
        p.x = frame.PointX(k);
        // A sample with no value still gets its x, but its row stays empty.
        if (const std::optional<double> v = sample(k)) p.row = ValueToRow(*v, hi, lo, band);
    }
    return points;
}

std::vector<TracePoint> WalkRingTrace(const ChartFrame& frame, const ChartBand& band, double hi,
                                      double lo, const double* ring, int columns, int column,
                                      int newestSlot)
{
    return WalkTrace(frame, band, hi, lo, [&](int k) -> std::optional<double> {
        // The index is computed in size_t so that slot * columns cannot overflow int.
        const std::size_t index = static_cast<std::size_t>(RingSlot(newestSlot, k)) *
                                      static_cast<std::size_t>(columns) +
                                  static_cast<std::size_t>(column);
        return ring[index];
    });
}

std::vector<TraceSegment> TraceSegments(const std::vector<TracePoint>& points)
{
    std::vector<TraceSegment> segments;
    segments.reserve(points.size());
    for (std::size_t k = 1; k < points.size(); ++k) {
        const TracePoint& a = points[k - 1];
        const TracePoint& b = points[k];
        // A point without a row drops both segments that touch it. With no row at point 4,
        // segments 3-4 and 4-5 are missing.
        if (a.row && b.row) segments.push_back({a.x, *a.row, b.x, *b.row});
    }
    return segments;
}

int UpperLabelY(const ChartBand& band, int k) { return band.top + kLabelRowPitch * k; }

int ValueLabelY(const ChartBand& band, int k, int c)
{
    // Band (0, 350), k 2, c 36: 0 + 175 + 24 - 36 = 163.
    return band.top + band.height / 2 + kLabelRowPitch * k - c;
}

int LowerLabelY(const ChartBand& band, int k, int d)
{
    return band.top + band.height + kLabelRowPitch * k - d;
}

std::optional<int> LabelBlockHit(int y, int blockTop, int count)
{
    if (count <= 0) return std::nullopt;
    // long long keeps y - blockTop from overflowing.
    const long long offset = static_cast<long long>(y) - blockTop;
    // blockTop 100 with count 3: y 100 is no hit, y 113 hits series 1, and y 136 is past the block
    // (36 >= 36).
    if (offset <= 0 || offset >= static_cast<long long>(kLabelRowPitch) * count)
        return std::nullopt;
    return static_cast<int>(offset / kLabelRowPitch);
}

QFont MakeChartLabelFont()
{
    return MakeRowFont(QStringLiteral("Lucida Console"), kLabelFontPointSize, kLabelRowPitch);
}

void EraseChart(QPainter& painter, const ChartFrame& frame, int clientWidth,
                const QColor& windowColor)
{
    // The window colour goes down first; the plot and panel fills then cover all but the separator
    // column.
    painter.fillRect(QRect(0, 0, clientWidth, frame.Height()), windowColor);
    painter.fillRect(frame.m_plotRect.ToQRect(), frame.Color(kPlotBackgroundColor));
    painter.fillRect(frame.m_panelRect.ToQRect(), frame.Color(kPanelBackgroundColor));
}

void DrawMidLine(QPainter& painter, const ChartFrame& frame)
{
    const int y = frame.HalfHeight();
    const int xEnd = frame.m_panelRect.right - 1;  // the end point itself is not drawn
    // In a frame that was never set up, the panel's right edge is 0, so nothing is drawn.
    if (xEnd < 0) return;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::white, 1, Qt::SolidLine, Qt::SquareCap));
    painter.drawLine(0, y, xEnd, y);
}

void SelectSeriesPen(QPainter& painter, const QColor& color)
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(color, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
}

void DrawLabel(QPainter& painter, int x, int y, const QString& text)
{
    const QFontMetrics metrics(painter.font());
    // drawText places the text on its baseline, so adding the ascent puts the text's top at y.
    painter.drawText(QPoint(x, y + metrics.ascent()), text);
}

bool ClipSegment(double& x1, double& y1, double& x2, double& y2, double xMin, double yMin,
                 double xMax, double yMax)
{
    // Liang-Barsky: the segment is P(t) = P1 + t (P2 - P1), 0 <= t <= 1; each
    // box edge i gives p_i t <= q_i and narrows [t0, t1].
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - xMin, xMax - x1, y1 - yMin, yMax - y1};
    double t0 = 0.0;
    double t1 = 1.0;
    for (int i = 0; i < 4; ++i) {
        // p = 0 means the segment is parallel to that edge.
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;  // parallel to and outside this edge
            continue;
        }
        const double t = q[i] / p[i];
        // A negative p marks an entering edge, which raises t0; a positive p marks a leaving edge,
        // which lowers t1. If the range empties, nothing is inside. For example, (0, -100)-(0,
        // 100) against yMin -16 gives t0 = -84 / -200 = 0.42, and so y1 = -16.
        if (p[i] < 0.0) {
            if (t > t1) return false;
            if (t > t0) t0 = t;
        } else {
            if (t < t0) return false;
            if (t < t1) t1 = t;
        }
    }
    // Both new end points are computed from the original x1 and y1 before either is overwritten.
    const double nx1 = x1 + t0 * dx, ny1 = y1 + t0 * dy;
    const double nx2 = x1 + t1 * dx, ny2 = y1 + t1 * dy;
    x1 = nx1;
    y1 = ny1;
    x2 = nx2;
    y2 = ny2;
    return true;
}

void DrawTrace(QPainter& painter, const std::vector<TracePoint>& points)
{
    // Rasterisers work in limited fixed-point ranges, so the part of each
    // segment that can be seen is cut out first; a margin keeps the cut
    // points off the visible edge.
    constexpr double kMargin = 16.0;
    const QPaintDevice* device = painter.device();
    // Without a device the box shrinks to the margin around the origin.
    const double w = device ? static_cast<double>(device->width()) : 0.0;
    const double h = device ? static_cast<double>(device->height()) : 0.0;
    for (const TraceSegment& s : TraceSegments(points)) {
        // A segment whose rows both lie within the margin is drawn unclipped in integers; only the
        // rows are tested here.
        if (s.y1 >= -kMargin && s.y1 <= h + kMargin && s.y2 >= -kMargin && s.y2 <= h + kMargin) {
            painter.drawLine(s.x1, s.y1, s.x2, s.y2);
            continue;
        }
        double x1 = s.x1, y1 = s.y1, x2 = s.x2, y2 = s.y2;
        if (ClipSegment(x1, y1, x2, y2, -kMargin, -kMargin, w + kMargin, h + kMargin))
            painter.drawLine(QLineF(x1, y1, x2, y2));
    }
}

}  // namespace tarvo::ui
