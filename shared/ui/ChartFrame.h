// The strip-chart frame shared by every trend page of both programs.
//
// A page is split into a dark plot area on the left, 600 sample columns of
// `m_step` whole pixels each, and a slightly lighter label panel on the
// right, with a one-pixel separator column between them:
//
//   x = 0 .. m_plotWidth            plot area  (colour 30, RGB(38,38,38))
//   x = m_plotWidth + 1             separator  (the window colour)
//   x = m_plotWidth + 2 .. W - 1    label panel (colour 31, RGB(48,48,48))
//
// Everything that can be computed without a window is a pure function here
// (geometry, the value-to-row rule, the trace walk, label rows, the label
// hit test) and is tested with table rows. The few drawing helpers at the
// end only put the results on a QPainter; a page creates its pens and font
// inside one paint and keeps nothing but the ChartFrame between paints.
//
// Rectangles follow the convention of the chart's maths: `right` and
// `bottom` are exclusive, so width = right - left (ChartRect::ToQRect gives
// the Qt rectangle covering the same pixels).
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QRgb>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QPainter;

namespace tarvo::ui {

constexpr int kChartSamples = 600;       // sample columns of every chart
constexpr int kChartColorCount = 32;     // entries of the colour table
constexpr int kFirstGroupColor = 2;      // series k of the first group: colour 2 + k
constexpr int kSecondGroupColor = 9;     // series k of the second group: colour 9 + k
constexpr int kStatusColor = 1;          // white status trace/text of the estimate page
constexpr int kPlotBackgroundColor = 30; // RGB(38,38,38)
constexpr int kPanelBackgroundColor = 31;// RGB(48,48,48)
constexpr int kLabelRowPitch = 12;       // pixels between the rows of a label block
constexpr int kLabelColumnOffset = 4;    // text column x = m_plotWidth + 4
constexpr int kLabelFontPointSize = 10;  // label font "Lucida Console" 10 pt

// A Windows-style colour value 0x00BBGGRR (red in the low byte).
using ColorRef = std::uint32_t;

// The 32 colours of every chart page, as 0x00BBGGRR values.
extern const std::array<ColorRef, kChartColorCount> kChartColorTable;

// 0x00BBGGRR -> QColor (0x0000FF is pure red).
QColor ColorFromColorRef(ColorRef value);

// A rectangle with exclusive right and bottom edges.
struct ChartRect {
    int left = 0;
    int top = 0;
    int right = 0;   // exclusive
    int bottom = 0;  // exclusive

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    // The same pixels as a QRect (QRect's right() is inclusive). An empty or
    // inverted rectangle gives an empty QRect.
    QRect ToQRect() const;
    bool operator==(const ChartRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const ChartRect& o) const { return !(*this == o); }
};

// A horizontal band of the plot: rows top .. top + height. A page with two
// bands has the top band (0, H2) and the bottom band (H2, H2), H2 = H / 2
// truncated; a page with one band has (0, H).
struct ChartBand {
    int top = 0;
    int height = 0;
};

// The frame state a chart page keeps between paints. A default-constructed
// frame has all-zero rectangles and no colours; SetUp fills everything.
struct ChartFrame {
    std::array<ColorRef, kChartColorCount> m_colors{};  // colour table, 0x00BBGGRR
    ChartRect m_plotRect;   // plot area: client rectangle with right = m_plotWidth + 1
    ChartRect m_panelRect;  // label panel: client rectangle with left = m_plotWidth + 2
    int m_step = 0;         // pixels per sample: client width / 600, truncated
    int m_plotWidth = 0;    // 600 * m_step: the x of the newest sample

    // Frame set-up for a client area of clientWidth x clientHeight pixels
    // (origin 0,0), done once when the page is first shown:
    //   m_colors    = kChartColorTable
    //   m_step      = clientWidth / 600          (integer division)
    //   m_plotWidth = 600 * m_step
    //   m_plotRect  = (0, 0, m_plotWidth + 1, clientHeight)
    //   m_panelRect = (m_plotWidth + 2, 0, clientWidth, clientHeight)
    // e.g. 1366 x 700 -> step 2, plot width 1200, plot (0,0,1201,700),
    // panel (1202,0,1366,700); below 600 pixels the step is 0 and the plot
    // is one column wide.
    void SetUp(int clientWidth, int clientHeight);

    // The colour of table entry `index` (0..31) as a QColor.
    QColor Color(int index) const;

    // H, the client height, and H2 = H / 2 truncated.
    int Height() const { return m_plotRect.bottom; }
    int HalfHeight() const { return m_plotRect.bottom / 2; }

    // The bands of a two-band page and the band of a one-band page.
    ChartBand TopBand() const { return {0, HalfHeight()}; }
    ChartBand BottomBand() const { return {HalfHeight(), HalfHeight()}; }
    ChartBand FullBand() const { return {0, Height()}; }

    // x of trace point k (k = 0 newest .. 599 oldest): m_plotWidth - k * m_step.
    int PointX(int k) const { return m_plotWidth - k * m_step; }

    // The label text column, m_plotWidth + 4.
    int TextColumn() const { return m_plotWidth + kLabelColumnOffset; }

    // True when a click at client x belongs to the label panel: x is greater
    // than m_panelRect.left (the panel's first column itself does not count).
    bool IsPanelClick(int x) const { return x > m_panelRect.left; }
};

// Row rule. The row of value v in a band (top T, height Hb) between the
// plot limits hi (drawn at the band's top) and lo (at its bottom):
//
//   row = T + lround((hi - v) / (hi - lo) * Hb)
//
// in double precision, rounded half away from zero. Values are not clamped:
// above hi gives a row above the band, below lo a row below it; hi < lo
// draws the series upside down. No row (empty) when:
//   - hi == lo (the scale has no span; nothing is divided by zero), or
//     the span hi - lo is not finite,
//   - v is not a number, or the row does not fit a 32-bit signed integer.
std::optional<int> ValueToRow(double v, double hi, double lo, const ChartBand& band);

// The ring slot of the sample k steps back from the newest slot of a
// 600-slot ring: (newestSlot - k) wrapped into 0..599. With newestSlot 0
// the walk visits 0, 599, 598, ..., 1. newestSlot outside 0..599 is wrapped
// as well, so a damaged index never reads past the ring.
int RingSlot(int newestSlot, int k);

// One point of a trace: its x and its row (empty: the point has no row and
// no segment joins it).
struct TracePoint {
    int x = 0;
    std::optional<int> row;
};

// Sample k steps back from the newest (k = 0..599); empty when the source
// has no sample there (e.g. a record index below 0).
using ChartSampleSource = std::function<std::optional<double>(int k)>;

// The trace walk: 600 points, point k at x = PointX(k) with the row of
// sample k by the row rule. Point 0 (the newest) lies at x = m_plotWidth,
// point 599 at x = m_step.
std::vector<TracePoint> WalkTrace(const ChartFrame& frame, const ChartBand& band, double hi,
                                  double lo, const ChartSampleSource& sample);

// The same walk over one column of a 600-slot ring `ring[slot][column]`
// stored row-major with `columns` values per slot: sample k is
// ring[RingSlot(newestSlot, k)][column].
std::vector<TracePoint> WalkRingTrace(const ChartFrame& frame, const ChartBand& band, double hi,
                                      double lo, const double* ring, int columns, int column,
                                      int newestSlot);

// A straight segment between two trace points, in client pixels.
struct TraceSegment {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const TraceSegment& o) const
    {
        return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2;
    }
};

// The polyline of a trace: a segment from point k - 1 to point k for
// k = 1..599 wherever both points have a row (599 segments when all have).
std::vector<TraceSegment> TraceSegments(const std::vector<TracePoint>& points);

// Label rows. In a band (top T, height Hb) series k of a block stands at
//   upper labels:   T + 12k
//   value labels:   T + Hb/2 + 12k - c     (Hb/2 truncated)
//   lower labels:   T + Hb + 12k - d
// where c and d are the page's offsets (seven series: c = 36, d = 84; five
// series: c = 24, d = 60). y is the top of the text.
int UpperLabelY(const ChartBand& band, int k);
int ValueLabelY(const ChartBand& band, int k, int c);
int LowerLabelY(const ChartBand& band, int k, int d);

// Label hit test of a block of `count` upper labels whose first row is
// blockTop: a click at client y with blockTop < y < blockTop + 12 * count
// hits series (y - blockTop) / 12; otherwise none. (The block's first row
// itself opens nothing.)
std::optional<int> LabelBlockHit(int y, int blockTop, int count);

// ---- Drawing on a QPainter (inside one paint) ----

// The label font: "Lucida Console" 10 pt. Where that face is missing, a
// monospaced face of the same width whose line (ascent + descent) fits one
// label row, so rows 12 pixels apart keep apart and a block standing on a
// band's bottom stays inside the band.
QFont MakeChartLabelFont();

// The background erase: the whole client area (clientWidth x the frame's
// height) in `windowColor`, then the plot rectangle in colour 30 and the
// panel in colour 31, which leaves the separator column in windowColor.
void EraseChart(QPainter& painter, const ChartFrame& frame, int clientWidth,
                const QColor& windowColor);

// The white mid-line of a two-band page, from (0, H2) to
// (m_panelRect.right, H2) with the last point excluded.
void DrawMidLine(QPainter& painter, const ChartFrame& frame);

// Selects a solid one-pixel pen of `color` (used for the trace and, as the
// text colour, for the labels), without antialiasing.
void SelectSeriesPen(QPainter& painter, const QColor& color);

// Draws `text` with its top-left corner at (x, y) in the painter's current
// pen colour and font, with no background box.
void DrawLabel(QPainter& painter, int x, int y, const QString& text);

// Draws the segments of a trace with the current pen. Each segment is
// clipped to the painter's device (plus a margin) in double precision
// first, so rows far outside the page are drawn as the visible part of
// the true line.
void DrawTrace(QPainter& painter, const std::vector<TracePoint>& points);

// Clips the segment (x1,y1)-(x2,y2) to the box [xMin,xMax] x [yMin,yMax]
// (Liang-Barsky). Returns false when nothing of it lies inside; otherwise
// the end points are moved onto the box where they lay outside.
bool ClipSegment(double& x1, double& y1, double& x2, double& y2, double xMin, double yMin,
                 double xMax, double yMax);

}  // namespace tarvo::ui
