// The strip-chart frame: geometry, colour table, the value-to-row rule, the
// trace walk over a ring, the polyline it gives, label rows and hit tests,
// segment clipping, and what the drawing helpers put on an image.
#include "ChartFrame.h"
#include "tests/ChartLabelInk.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace tarvo::ui;

// Registering ChartRect lets the geometry table carry whole rectangles through QTest::addColumn
// and QFETCH.
Q_DECLARE_METATYPE(ChartRect)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// NaN and infinity feed the value-to-row and trace rows whose expected result is no row at all.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The tables store rows as plain int, so the smallest int stands for "no row". No expected row in
// the tables is near it, not even -174999825, so the sentinel never collides with a real row.
constexpr int kNone = std::numeric_limits<int>::min();  // "no row" in the tables

// Turns a table row into the optional form that ValueToRow and LabelBlockHit return, so QCOMPARE
// can check both the found and the empty cases with one expression.
std::optional<int> Row(int row) { return row == kNone ? std::nullopt : std::optional<int>(row); }

// Every test that reads geometry builds its frame here, so SetUp(width, height) has always run
// before any member or helper of the frame is read.
ChartFrame FrameOf(int width, int height)
{
    ChartFrame frame;
    frame.SetUp(width, height);
    return frame;
}

// The image is Format_RGB32, so each pixel comes back with an opaque alpha byte and compares equal
// to a qRgb value.
QRgb Pixel(const QImage& image, int x, int y) { return image.pixel(x, y); }  // 0xFFRRGGBB

}  // namespace

// Each private slot is one Qt Test case; a slot ending in _data fills the rows that the slot of
// the same name then runs once per row.
class ChartFrameTest : public QObject {
    Q_OBJECT

private slots:
    void defaultFrameIsEmpty();
    void geometry_data();
    void geometry();
    void colourTable();
    void valueToRow_data();
    void valueToRow();
    void ringWalk_data();
    void ringWalk();
    void ringWalkVisitsEverySlotOnceNewestFirst();
    void traceSegments_data();
    void traceSegments();
    void labelRows_data();
    void labelRows();
    void labelHit_data();
    void labelHit();
    void clipSegment_data();
    void clipSegment();
    void drawingOnImage();
    void labelFontFitsItsRow_data();
    void labelFontFitsItsRow();
};

// Before SetUp, a frame has zero step and width and all-zero rectangles, so its plot converts to
// an empty Qt rectangle.
void ChartFrameTest::defaultFrameIsEmpty()
{
    const ChartFrame frame;
    QCOMPARE(frame.m_plotRect, ChartRect{});
    QCOMPARE(frame.m_panelRect, ChartRect{});
    QCOMPARE(frame.m_step, 0);
    QCOMPARE(frame.m_plotWidth, 0);
    QVERIFY(frame.m_plotRect.ToQRect().isEmpty());
}

// The rows fit step = width / 600 truncated, plotWidth = 600 * step, plot right = plotWidth + 1,
// panel left = plotWidth + 2 and h2 = height / 2 truncated. For example, 1366 gives step 2,
// plotWidth 1200, plot right 1201 and panel left 1202. The oldest point sits at x = step.
void ChartFrameTest::geometry_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("plotWidth");
    QTest::addColumn<ChartRect>("plot");
    QTest::addColumn<ChartRect>("panel");
    QTest::addColumn<int>("h2");
    QTest::addColumn<int>("oldestX");

    QTest::newRow("1366x700") << 1366 << 700 << 2 << 1200 << ChartRect{0, 0, 1201, 700}
                              << ChartRect{1202, 0, 1366, 700} << 350 << 2;
    QTest::newRow("odd height 1366x701") << 1366 << 701 << 2 << 1200 << ChartRect{0, 0, 1201, 701}
                                         << ChartRect{1202, 0, 1366, 701} << 350 << 2;
    // Width 599 gives step 0, so the plot shrinks to one column and every point, newest and oldest
    // alike, lies at x 0.
    QTest::newRow("narrower than 600") << 599 << 400 << 0 << 0 << ChartRect{0, 0, 1, 400}
                                       << ChartRect{2, 0, 599, 400} << 200 << 0;
    // At width 600 the panel's left (602) passes its right (600), so the panel is inverted and
    // covers no pixels.
    QTest::newRow("exactly 600: no panel") << 600 << 300 << 1 << 600 << ChartRect{0, 0, 601, 300}
                                           << ChartRect{602, 0, 600, 300} << 150 << 1;
    QTest::newRow("1799 truncates to step 2") << 1799 << 900 << 2 << 1200 << ChartRect{0, 0, 1201, 900}
                                              << ChartRect{1202, 0, 1799, 900} << 450 << 2;
    QTest::newRow("1800 gives step 3") << 1800 << 900 << 3 << 1800 << ChartRect{0, 0, 1801, 900}
                                       << ChartRect{1802, 0, 1800, 900} << 450 << 3;
    // A zero client area still gives the plot right 1 and the panel left 2, but both rectangles
    // have zero height.
    QTest::newRow("empty client") << 0 << 0 << 0 << 0 << ChartRect{0, 0, 1, 0} << ChartRect{2, 0, 0, 0} << 0
                                  << 0;
}

void ChartFrameTest::geometry()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, step);
    QFETCH(int, plotWidth);
    QFETCH(ChartRect, plot);
    QFETCH(ChartRect, panel);
    QFETCH(int, h2);
    QFETCH(int, oldestX);

    const ChartFrame frame = FrameOf(width, height);
    QCOMPARE(frame.m_step, step);
    QCOMPARE(frame.m_plotWidth, plotWidth);
    QCOMPARE(frame.m_plotRect, plot);
    QCOMPARE(frame.m_panelRect, panel);
    // The two half bands each take h2 rows: the top band is [0, h2) and the bottom band is [h2, 2
    // * h2). With height 701 the last row lies only in the full band.
    QCOMPARE(frame.HalfHeight(), h2);
    QCOMPARE(frame.TopBand().top, 0);
    QCOMPARE(frame.TopBand().height, h2);
    QCOMPARE(frame.BottomBand().top, h2);
    QCOMPARE(frame.BottomBand().height, h2);
    QCOMPARE(frame.FullBand().height, height);
    // The rows fit PointX(k) = plotWidth - k * step: the newest point (k 0) sits at the plot's
    // right edge, and the oldest (k 599) at 1200 - 599 * 2 = 2.
    QCOMPARE(frame.PointX(0), plotWidth);
    QCOMPARE(frame.PointX(kChartSamples - 1), oldestX);
    QCOMPARE(frame.TextColumn(), plotWidth + 4);
    // The Qt rectangle covers the same pixels; an inverted panel none.
    QCOMPARE(frame.m_plotRect.ToQRect(), height > 0 ? QRect(0, 0, plot.right, height) : QRect());
    QCOMPARE(frame.m_panelRect.ToQRect().isEmpty(), panel.right <= panel.left || height == 0);
    // The separator column belongs to neither area; the panel's first
    // column is not a panel click, the next one is.
    QVERIFY(!frame.IsPanelClick(panel.left));
    QVERIFY(frame.IsPanelClick(panel.left + 1));
}

void ChartFrameTest::colourTable()
{
    const ChartFrame frame = FrameOf(1366, 700);
    // The table holds kChartColorCount entries, and every named index below reads from it.
    QCOMPARE(int(frame.m_colors.size()), kChartColorCount);
    QCOMPARE(frame.Color(kPlotBackgroundColor), QColor(38, 38, 38));
    QCOMPARE(frame.Color(kPanelBackgroundColor), QColor(48, 48, 48));
    QCOMPARE(frame.Color(kStatusColor), QColor(255, 255, 255));
    // 0x00BBGGRR: red in the low byte.
    QCOMPARE(frame.Color(kFirstGroupColor + 1), QColor(255, 0, 0));
    QCOMPARE(frame.Color(kFirstGroupColor + 5), QColor(63, 127, 255));
    QCOMPARE(frame.Color(kSecondGroupColor + 0), QColor(255, 127, 255));
    QCOMPARE(frame.Color(kSecondGroupColor + 7), QColor(127, 127, 63));
    // This is a raw index with no named constant, so the table's order is checked as well as its
    // contents.
    QCOMPARE(frame.Color(19), QColor(0, 0, 127));
    // The table's equal pairs.
    QCOMPARE(frame.m_colors[11], frame.m_colors[17]);
    QCOMPARE(frame.m_colors[20], frame.m_colors[27]);
    QCOMPARE(frame.m_colors[15], frame.m_colors[28]);
    // An index one past the end yields an invalid QColor instead of a table entry.
    QVERIFY(!frame.Color(kChartColorCount).isValid());
}

// The rows fit row = top + round((hi - v) / (hi - lo) * height), with halves rounded away from
// zero. For example, v 3, hi 1, lo -1 over 350 rows gives (1 - 3) / 2 * 350 = -350. Equal limits,
// NaN, infinity, or a row beyond 32 bits give no row.
void ChartFrameTest::valueToRow_data()
{
    QTest::addColumn<double>("v");
    QTest::addColumn<double>("hi");
    QTest::addColumn<double>("lo");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("row");  // kNone: no row

    QTest::newRow("hi on the band's top") << 1.0 << 1.0 << -1.0 << 0 << 350 << 0;
    QTest::newRow("lo on the band's bottom") << -1.0 << 1.0 << -1.0 << 0 << 350 << 350;
    QTest::newRow("middle") << 0.0 << 1.0 << -1.0 << 0 << 350 << 175;
    QTest::newRow("above hi: above the page") << 3.0 << 1.0 << -1.0 << 0 << 350 << -350;
    QTest::newRow("below lo: below the band") << -2.0 << 1.0 << -1.0 << 0 << 350 << 525;
    QTest::newRow("bottom band offset") << 0.0 << 1.0 << -1.0 << 350 << 350 << 525;
    QTest::newRow("bottom band above hi: into the top band") << 2.0 << 1.0 << -1.0 << 350 << 350 << 175;
    QTest::newRow("half rounds away from zero (down)") << 0.5 << 1.0 << 0.0 << 0 << 3 << 2;
    // Here (1 - 1.5) / 1 * 3 = -1.5 rounds to -2, and 10 - 2 = 8.
    QTest::newRow("half rounds away from zero (up)") << 1.5 << 1.0 << 0.0 << 10 << 3 << 8;
    QTest::newRow("inverted limits: greater is lower") << 1.0 << 0.0 << 1.0 << 0 << 350 << 350;
    QTest::newRow("inverted limits: lesser is higher") << 0.0 << 0.0 << 1.0 << 0 << 350 << 0;
    // (1 - 1e6) / 2 * 350 = -999999 * 175 = -174999825, far off the page but still an int row, so
    // the point is kept.
    QTest::newRow("far above but within int") << 1e6 << 1.0 << -1.0 << 0 << 350 << -174999825;
    QTest::newRow("equal limits: no row") << 5.0 << 5.0 << 5.0 << 0 << 350 << kNone;
    QTest::newRow("equal limits, value on them") << 5.0 << 5.0 << 5.0 << 0 << 350 << kNone;
    QTest::newRow("not a number") << kNaN << 1.0 << -1.0 << 0 << 350 << kNone;
    QTest::newRow("infinite value") << kInf << 1.0 << -1.0 << 0 << 350 << kNone;
    QTest::newRow("infinite limit") << 0.0 << kInf << -1.0 << 0 << 350 << kNone;
    // 1e12 maps to about -1.75e14, which no int holds, so the result is empty rather than a
    // wrapped row.
    QTest::newRow("row beyond 32 bits") << 1e12 << 1.0 << -1.0 << 0 << 350 << kNone;
    QTest::newRow("row beyond 32 bits below") << -1e12 << 1.0 << -1.0 << 0 << 350 << kNone;
}

void ChartFrameTest::valueToRow()
{
    QFETCH(double, v);
    QFETCH(double, hi);
    QFETCH(double, lo);
    QFETCH(int, top);
    QFETCH(int, height);
    QFETCH(int, row);
    QCOMPARE(ValueToRow(v, hi, lo, ChartBand{top, height}), Row(row));
}

// The rows fit RingSlot(newest, k) = (newest - k) wrapped into [0, 600), and an out-of-range
// newest is wrapped as well. For example, 65535 - 600 * 109 = 135, and -1 becomes 599.
void ChartFrameTest::ringWalk_data()
{
    QTest::addColumn<int>("newest");
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("slot");

    QTest::newRow("newest 0, k 0") << 0 << 0 << 0;
    QTest::newRow("newest 0 wraps to 599") << 0 << 1 << 599;
    QTest::newRow("newest 0, oldest is 1") << 0 << 599 << 1;
    QTest::newRow("newest 10, k 10") << 10 << 10 << 0;
    QTest::newRow("newest 10, k 11 wraps") << 10 << 11 << 599;
    QTest::newRow("newest 599, oldest is 0") << 599 << 599 << 0;
    QTest::newRow("damaged index is wrapped") << 65535 << 0 << 135;
    QTest::newRow("negative index is wrapped") << -1 << 0 << 599;
}

// Ring slot s holds the value s, so with the limits 599 and 0 over a band
// of 599 rows the row of a point is 599 - slot.
void ChartFrameTest::ringWalk()
{
    QFETCH(int, newest);
    QFETCH(int, k);
    QFETCH(int, slot);
    QCOMPARE(RingSlot(newest, k), slot);

    // The ring is laid out row by row with three columns, and only column 1 holds the slot's
    // value. The other columns hold -1, which would map to row 600, so reading the wrong column or
    // stride shows up as a wrong row.
    constexpr int kColumns = 3;
    std::vector<double> ring(static_cast<std::size_t>(kChartSamples * kColumns), -1.0);
    for (int s = 0; s < kChartSamples; ++s) ring[static_cast<std::size_t>(s * kColumns + 1)] = s;
    const ChartFrame frame = FrameOf(1366, 700);
    // The arguments are the frame, band, hi, lo, ring data, stride in doubles, column index and
    // newest slot. The walk returns one point per sample, newest first.
    const std::vector<TracePoint> points =
        WalkRingTrace(frame, ChartBand{0, 599}, 599.0, 0.0, ring.data(), kColumns, 1, newest);
    QCOMPARE(int(points.size()), kChartSamples);
    // Each point steps two columns left of the previous one, from x 1200 at k 0.
    QCOMPARE(points[static_cast<std::size_t>(k)].x, 1200 - 2 * k);
    QCOMPARE(points[static_cast<std::size_t>(k)].row, std::optional<int>(599 - slot));
}

// WalkTrace hands k to the callback, and RingSlot(0, k) maps it to a slot. The expected order 0,
// 599, 598, ..., 1 holds only if k runs from 0 to 599 once each.
void ChartFrameTest::ringWalkVisitsEverySlotOnceNewestFirst()
{
    std::vector<int> visited;
    const ChartFrame frame = FrameOf(1366, 700);
    WalkTrace(frame, frame.TopBand(), 1.0, 0.0, [&](int k) -> std::optional<double> {
        visited.push_back(RingSlot(0, k));
        return 0.0;
    });
    std::vector<int> expected{0};
    for (int s = kChartSamples - 1; s >= 1; --s) expected.push_back(s);
    QCOMPARE(visited, expected);
}

// Six hundred points give 599 neighbour segments. A NaN point loses both segments it touches
// (597), or only one at the newest end (598). Returning nullopt from k 100 ends the walk after
// points 0..99, giving 99 segments. Equal limits give no rows, so there are no segments.
void ChartFrameTest::traceSegments_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<double>("hi");
    QTest::addColumn<double>("lo");
    QTest::addColumn<int>("segments");

    QTest::newRow("whole trace: 599 segments") << "all" << 1.0 << -1.0 << 599;
    QTest::newRow("one NaN sample breaks two segments") << "nan at 5" << 1.0 << -1.0 << 597;
    QTest::newRow("NaN at the newest breaks one") << "nan at 0" << 1.0 << -1.0 << 598;
    QTest::newRow("no samples before k 100: ends early") << "first 100" << 1.0 << -1.0 << 99;
    QTest::newRow("equal limits: no trace") << "all" << 2.0 << 2.0 << 0;
}

void ChartFrameTest::traceSegments()
{
    QFETCH(QString, source);
    QFETCH(double, hi);
    QFETCH(double, lo);
    QFETCH(int, segments);

    const ChartFrame frame = FrameOf(1366, 700);
    // The values stay within ±0.5, inside the limits ±1, so every point lands in the band. At k 0,
    // sin gives 0, which maps to the middle row 175.
    const auto sample = [&](int k) -> std::optional<double> {
        if (source == "nan at 5" && k == 5) return kNaN;
        if (source == "nan at 0" && k == 0) return kNaN;
        if (source == "first 100" && k >= 100) return std::nullopt;
        return 0.5 * std::sin(k / 10.0);
    };
    const std::vector<TraceSegment> result = TraceSegments(WalkTrace(frame, frame.TopBand(), hi, lo, sample));
    QCOMPARE(int(result.size()), segments);
    if (source == "all" && segments > 0) {
        // From the newest at the plot's right edge leftwards by one step each.
        QCOMPARE(result.front().x1, 1200);
        QCOMPARE(result.front().x2, 1198);
        QCOMPARE(result.front().y1, 175);
        QCOMPARE(result.back().x2, 2);
        // Consecutive segments share an end point, so the polyline is unbroken from x 1200 down to
        // x 2.
        for (std::size_t s = 1; s < result.size(); ++s) {
            QCOMPARE(result[s].x1, result[s - 1].x2);
            QCOMPARE(result[s].y1, result[s - 1].y2);
        }
    }
}

// The rows fit upper = top + 12k, value = top + height / 2 - c + 12k and lower = top + height - d
// + 12k.
void ChartFrameTest::labelRows_data()
{
    QTest::addColumn<int>("bandTop");
    QTest::addColumn<int>("bandHeight");
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("c");
    QTest::addColumn<int>("d");
    QTest::addColumn<int>("upper");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("lower");

    QTest::newRow("output 0, top band") << 0 << 350 << 0 << 36 << 84 << 0 << 139 << 266;
    QTest::newRow("output 6 stands on the mid-line") << 0 << 350 << 6 << 36 << 84 << 72 << 211 << 338;
    // Value: 350 + 175 - 24 = 501. Lower: 350 + 350 - 60 = 640.
    QTest::newRow("input 0, bottom band") << 350 << 350 << 0 << 24 << 60 << 350 << 501 << 640;
    QTest::newRow("input 4 stands on the bottom") << 350 << 350 << 4 << 24 << 60 << 398 << 549 << 688;
    // 351 / 2 truncates to 175, so the value row stays at 139 while the lower row moves to 351 -
    // 84 = 267.
    QTest::newRow("odd band height truncates") << 0 << 351 << 0 << 36 << 84 << 0 << 139 << 267;
}

void ChartFrameTest::labelRows()
{
    QFETCH(int, bandTop);
    QFETCH(int, bandHeight);
    QFETCH(int, k);
    QFETCH(int, c);
    QFETCH(int, d);
    QFETCH(int, upper);
    QFETCH(int, value);
    QFETCH(int, lower);
    const ChartBand band{bandTop, bandHeight};
    QCOMPARE(UpperLabelY(band, k), upper);
    QCOMPARE(ValueLabelY(band, k, c), value);
    QCOMPARE(LowerLabelY(band, k, d), lower);
}

// The rows fit series = (y - blockTop) / 12 for y above blockTop, and a hit only while that
// quotient is below count. The block's own top row opens nothing, so series 0 spans 11 rows and
// each later series spans 12.
void ChartFrameTest::labelHit_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("blockTop");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("series");  // kNone: nothing

    QTest::newRow("outputs: y 0 opens nothing") << 0 << 0 << 7 << kNone;
    QTest::newRow("outputs: y 1 is output 0") << 1 << 0 << 7 << 0;
    QTest::newRow("outputs: y 11 is output 0") << 11 << 0 << 7 << 0;
    QTest::newRow("outputs: y 12 is output 1") << 12 << 0 << 7 << 1;
    QTest::newRow("outputs: y 83 is output 6") << 83 << 0 << 7 << 6;
    QTest::newRow("outputs: y 84 opens nothing") << 84 << 0 << 7 << kNone;
    QTest::newRow("outputs: negative y") << -5 << 0 << 7 << kNone;
    QTest::newRow("inputs: y 350 opens nothing") << 350 << 350 << 5 << kNone;
    QTest::newRow("inputs: y 351 is input 0") << 351 << 350 << 5 << 0;
    QTest::newRow("inputs: y 409 is input 4") << 409 << 350 << 5 << 4;
    QTest::newRow("inputs: y 410 opens nothing") << 410 << 350 << 5 << kNone;
    // With count 0 no y can fall below blockTop + 12 * count, so nothing is found.
    QTest::newRow("empty block") << 5 << 0 << 0 << kNone;
}

void ChartFrameTest::labelHit()
{
    QFETCH(int, y);
    QFETCH(int, blockTop);
    QFETCH(int, count);
    QFETCH(int, series);
    QCOMPARE(LabelBlockHit(y, blockTop, count), Row(series));
}

// The clip window is the square from -16 to 216 on both axes. The steep row's cut lies at y -16,
// 116 rows above its lower end. There x moves back by 116 * 2 / (1e9 + 100), because x changes 2
// over 1e9 + 100 rows.
void ChartFrameTest::clipSegment_data()
{
    QTest::addColumn<QLineF>("line");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QLineF>("clipped");

    const QLineF inside(10, 10, 20, 30);
    QTest::newRow("inside: unchanged") << inside << true << inside;
    QTest::newRow("vertical far above: cut at the top")
        << QLineF(50, -1e9, 50, 50) << true << QLineF(50, -16, 50, 50);
    QTest::newRow("steep from far above: cut keeps the slope")
        << QLineF(0, -1e9, 2, 100) << true << QLineF(2 - 116 * 2 / (1e9 + 100), -16, 2, 100);
    QTest::newRow("wholly above") << QLineF(0, -1e9, 2, -1e8) << false << QLineF();
    QTest::newRow("wholly left") << QLineF(-100, 10, -50, 20) << false << QLineF();
}

void ChartFrameTest::clipSegment()
{
    QFETCH(QLineF, line);
    QFETCH(bool, visible);
    QFETCH(QLineF, clipped);
    double x1 = line.x1(), y1 = line.y1(), x2 = line.x2(), y2 = line.y2();
    // ClipSegment rewrites the four end coordinates in place and returns whether any part of the
    // segment is inside the window. When it returns false, the coordinates are not checked.
    QCOMPARE(ClipSegment(x1, y1, x2, y2, -16, -16, 216, 216), visible);
    if (!visible) return;
    // The cut points come from double arithmetic, so they are compared within 1e-9 instead of
    // exactly.
    QVERIFY(std::abs(x1 - clipped.x1()) < 1e-9);
    QVERIFY(std::abs(y1 - clipped.y1()) < 1e-9);
    QVERIFY(std::abs(x2 - clipped.x2()) < 1e-9);
    QVERIFY(std::abs(y2 - clipped.y2()) < 1e-9);
}

// Erase, mid-line and traces on an image of a 1366 x 700 page.
void ChartFrameTest::drawingOnImage()
{
    const ChartFrame frame = FrameOf(1366, 700);
    QImage image(1366, 700, QImage::Format_RGB32);
    image.fill(Qt::black);
    const QColor window(239, 239, 239);
    const QColor red(255, 0, 0);
    {
        QPainter painter(&image);
        // The erase paints the plot background up to column 1200, the separator column 1201 in the
        // window colour, and the panel background from column 1202.
        EraseChart(painter, frame, 1366, window);
        DrawMidLine(painter, frame);
        SelectSeriesPen(painter, red);
        // A flat trace on row 175, and one whose newest sample lies far above
        // the page: its first segment is drawn as the visible part of the line.
        DrawTrace(painter, WalkTrace(frame, frame.TopBand(), 1.0, -1.0, [](int) { return 0.0; }));
        // Point k 0 maps to row -174999825, and the rest map to (1 + 0.6) / 2 * 350 = 280. The
        // first segment runs from (1200, -174999825) to (1198, 280), so only its clipped part can
        // reach the image.
        DrawTrace(painter, WalkTrace(frame, frame.TopBand(), 1.0, -1.0, [](int k) -> std::optional<double> {
                      return k == 0 ? 1e6 : -0.6;  // row -174999825, then row 280
                  }));
    }
    QCOMPARE(Pixel(image, 0, 0), qRgb(38, 38, 38));
    QCOMPARE(Pixel(image, 1200, 10), qRgb(38, 38, 38));
    QCOMPARE(Pixel(image, 1201, 10), window.rgb());  // separator
    QCOMPARE(Pixel(image, 1202, 10), qRgb(48, 48, 48));
    QCOMPARE(Pixel(image, 1365, 699), qRgb(48, 48, 48));
    // The mid-line sits on row 350, the half height, and spans both the plot and the panel.
    QCOMPARE(Pixel(image, 600, 350), qRgb(255, 255, 255));   // mid-line
    QCOMPARE(Pixel(image, 1300, 350), qRgb(255, 255, 255));  // it runs through the panel
    // Row 349 keeps the plot colour, so the mid-line is one pixel thick.
    QCOMPARE(Pixel(image, 600, 349), qRgb(38, 38, 38));
    QCOMPARE(Pixel(image, 1200, 175), qRgb(255, 0, 0));  // newest point
    QCOMPARE(Pixel(image, 2, 175), qRgb(255, 0, 0));     // oldest point
    QCOMPARE(Pixel(image, 1, 175), qRgb(38, 38, 38));    // nothing left of it
    QCOMPARE(Pixel(image, 1198, 280), qRgb(255, 0, 0));  // end of the steep segment
    // Its visible part is all but vertical (x = 1198 + 2e-6 at row 100).
    QCOMPARE(Pixel(image, 1198, 100), qRgb(255, 0, 0));
    QCOMPARE(Pixel(image, 1198, 0), qRgb(255, 0, 0));
    // The columns on either side stay background, so the steep part is drawn one column wide at
    // 1198.
    QCOMPARE(Pixel(image, 1199, 100), qRgb(38, 38, 38));
    QCOMPARE(Pixel(image, 1197, 100), qRgb(38, 38, 38));
}


// The texts bring minus signs, an exponent, descenders and brackets: glyphs that reach furthest
// above or below a row.
void ChartFrameTest::labelFontFitsItsRow_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("lower limit") << QStringLiteral("-0.80");
    QTest::newRow("drift label") << QStringLiteral("-7.00e-03");
    QTest::newRow("four decimals") << QStringLiteral("-0.5000");
    QTest::newRow("name with descenders") << QStringLiteral("1.20 Upper gjpqy Temp");
    QTest::newRow("brackets and bars") << QStringLiteral("[(|)] Q_g");
}

// Rows of a label block lie 12 pixels apart: every glyph of a label must stay
// inside its own row, and the characters keep the named face's 8-pixel cells
// so the panel's columns (+4, +70, +84) hold their texts as laid out.
void ChartFrameTest::labelFontFitsItsRow()
{
    QFETCH(QString, text);
    const QFontMetrics metrics(MakeChartLabelFont());
    // The font's full line, ascent plus descent, must fit in one label row pitch.
    QVERIFY2(metrics.ascent() + metrics.descent() <= kLabelRowPitch,
             qPrintable(QStringLiteral("line %1").arg(metrics.ascent() + metrics.descent())));
    QCOMPARE(metrics.horizontalAdvance(QLatin1Char('0')), 8);

    // The image is filled with the panel colour from the same table the chart uses, so InkPixels
    // counts only the label's glyphs.
    const QRgb panel = ColorFromColorRef(kChartColorTable[kPanelBackgroundColor]).rgb();
    const int pitch = kLabelRowPitch;
    // The image is three rows tall and the label is drawn at the top of the middle row. Ink that
    // crosses into the first or last row is counted in the whole image but not in the middle box.
    QImage image(400, 3 * pitch, QImage::Format_RGB32);
    image.fill(panel);
    QPainter painter(&image);
    painter.setFont(MakeChartLabelFont());
    SelectSeriesPen(painter, Qt::white);
    DrawLabel(painter, 4, pitch, text);
    painter.end();
    const int inside = test::InkPixels(image, QRect(0, pitch, image.width(), pitch), panel);
    QVERIFY(inside > 0);
    // Equal counts mean every inked pixel lies in [pitch, 2 * pitch), and the check before this
    // ensures the label drew something.
    QCOMPARE(test::InkPixels(image, image.rect(), panel), inside);
}

// QTEST_MAIN supplies main, which creates the application and runs each slot. The moc include is
// needed because the Q_OBJECT class is declared in this source.
QTEST_MAIN(ChartFrameTest)
#include "ChartFrameTest.moc"
