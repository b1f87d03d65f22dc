// The viewer's trend pages: the record walk, the scroll and cursor rules of
// the mouse, the label texts of each page, and what a painted page shows.
#include "CPendrelDoc.h"
#include "TrendPageRules.h"
#include "TrendSeries.h"
#include "View_1.h"
#include "View_3.h"
#include "View_4.h"
#include "RunFolder.h"
#include "tests/ChartLabelInk.h"

#include "TrustRegionSolver.h"

#include <QImage>
#include <QtTest>

#include <clocale>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using namespace tarvo::viewer;

namespace {

constexpr int kPageWidth = 1366;   // step 2, plot width 1200, panel from 1202
constexpr int kPageHeight = 700;   // H2 = 350
constexpr QRgb kPlotRgb = qRgb(38, 38, 38);
constexpr QRgb kPanelRgb = qRgb(48, 48, 48);
constexpr QRgb kMarkerRgb = qRgb(66, 66, 66);

double* NewSlots(int count, int doubles)
{
    const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(doubles) * sizeof(double);
    auto* block = static_cast<double*>(trsolver::mkl_malloc(bytes, 64));
    for (size_t i = 0; i < bytes / sizeof(double); ++i)
        block[i] = 0.0;
    return block;
}

// A loaded run of `count` records as the loader leaves it; `value(array,
// record, field)` fills the slots (array 0 MHE, 1 MPC, 2 PLT).
using RecordFill = std::function<double(int array, int record, int field)>;

std::unique_ptr<CPendrelDoc> MakeRun(int count, const RecordFill& value)
{
    auto doc = std::make_unique<CPendrelDoc>();
    doc->m_nPoints = static_cast<uint16_t>(count);
    doc->m_nLast = doc->m_nCursor = static_cast<uint16_t>(count - 1);
    doc->m_mheLines = NewSlots(count, CPendrelDoc::kMheDoubles);
    doc->m_mpcLines = NewSlots(count, CPendrelDoc::kMpcDoubles);
    doc->m_pltLines = NewSlots(count, CPendrelDoc::kPltDoubles);
    double* arrays[] = {doc->m_mheLines, doc->m_mpcLines, doc->m_pltLines};
    const int strides[] = {CPendrelDoc::kMheDoubles, CPendrelDoc::kMpcDoubles,
                           CPendrelDoc::kPltDoubles};
    for (int a = 0; a < 3; ++a)
        for (int r = 0; r < count; ++r)
            for (int f = 0; f < strides[a]; ++f)
                arrays[a][r * strides[a] + f] = value(a, r, f);
    for (int k = 0; k < CPendrelDoc::NY; ++k)
        doc->yName[k] = u"FC10" + std::u16string(1, static_cast<char16_t>(u'0' + k));
    for (int k = 0; k < CPendrelDoc::NU; ++k)
        doc->uName[k] = u"TV20" + std::u16string(1, static_cast<char16_t>(u'0' + k));
    return doc;
}

// Every value distinct: 100 * array + field + record / 1000.
double Distinct(int array, int record, int field)
{
    return 100.0 * array + field + record / 1000.0;
}

// Extremes with distinct values per series.
void SetExtremes(CPendrelDoc& doc)
{
    for (int k = 0; k < CPendrelDoc::NY; ++k) {
        doc.m_xMax[k] = 10.0 + k;
        doc.m_xMin[k] = -0.5 * (k + 1);
        doc.m_dxMax[k] = 0.01 * (k + 1);
        doc.m_dxMin[k] = -0.002 * (k + 1);
    }
    for (int k = 0; k < CPendrelDoc::NU; ++k) {
        doc.m_uMax[k] = 50.0 + k;
        doc.m_uMin[k] = 1.25 * k;
    }
    for (int k = 0; k < CPendrelDoc::kSeriesCount; ++k)
        doc.m_seriesMax[k] = 1000.0 * (k + 1);
}

std::vector<TrendSeries> PageSeries(const QString& page, const CPendrelDoc& doc)
{
    if (page == QLatin1String("xx__dx"))
        return XxDxSeries(doc);
    if (page == QLatin1String("Usr1r2"))
        return UsrR1R2Series(doc);
    return YnUnSeries(doc);
}

QImage Grab(QWidget& page)
{
    return page.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class TrendPagesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void recordWalk_data();
    void recordWalk();
    void scroll_data();
    void scroll();
    void cursor_data();
    void cursor();
    void marker_data();
    void marker();
    void formatValue_data();
    void formatValue();
    void pageLabels_data();
    void pageLabels();
    void pageSeriesCounts();
    void paintedPage();
    void faultyValuesLeaveOtherSeriesDrawn();
    void clicksShareIndexesAcrossPages();
    void rightClickPlacesMarker();
    void doubleClickCountsOnce_data();
    void doubleClickCountsOnce();
    void labelRowsShowWhole_data();
    void labelRowsShowWhole();
    void missingRecordsAreLeftOut();
};

void TrendPagesTest::initTestCase()
{
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
}

void TrendPagesTest::recordWalk_data()
{
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("record");
    QTest::addColumn<int>("points");
    QTest::newRow("newest at the right edge") << 999 << 0 << 999 << 600;
    QTest::newRow("oldest of a full window") << 999 << 599 << 400 << 600;
    QTest::newRow("scrolled fully back shows 1..600") << 600 << 599 << 1 << 600;
    QTest::newRow("short run reaches record 0") << 299 << 299 << 0 << 300;
    QTest::newRow("short run ends before the window") << 299 << 300 << -1 << 300;
    QTest::newRow("single record") << 0 << 1 << -1 << 1;
}

void TrendPagesTest::recordWalk()
{
    QFETCH(int, last);
    QFETCH(int, k);
    QFETCH(int, record);
    QFETCH(int, points);
    QCOMPARE(RecordOfPoint(last, k), record);
    QCOMPARE(TracePointCount(last), points);
}

void TrendPagesTest::scroll_data()
{
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("expected");
    // Plot width 1200: half = 600.
    QTest::newRow("left half 200 back") << 999 << 1000 << 10 << 799;
    QTest::newRow("left half stops at 600") << 799 << 1000 << 599 << 600;
    QTest::newRow("left half at 600 stays") << 600 << 1000 << 0 << 600;
    QTest::newRow("right half 200 forward") << 600 << 1000 << 601 << 800;
    QTest::newRow("right half stops at N-1") << 800 << 1000 << 900 << 999;
    QTest::newRow("right half at N-1 stays") << 999 << 1000 << 1100 << 999;
    QTest::newRow("panel click scrolls forward") << 600 << 1000 << 1300 << 800;
    QTest::newRow("middle column keeps last") << 700 << 1000 << 600 << 700;
    QTest::newRow("short run: left half keeps N-1") << 299 << 300 << 10 << 299;
    QTest::newRow("short run: right half keeps N-1") << 299 << 300 << 700 << 299;
    QTest::newRow("run of 601: left stops at 600") << 600 << 601 << 10 << 600;
    QTest::newRow("single record") << 0 << 1 << 10 << 0;
    QTest::newRow("largest run: no 16-bit wrap") << 65500 << 65535 << 900 << 65534;
    QTest::newRow("click left of the page") << 999 << 1000 << -40 << 799;
}

void TrendPagesTest::scroll()
{
    QFETCH(int, last);
    QFETCH(int, count);
    QFETCH(int, x);
    QFETCH(int, expected);
    QCOMPARE(ScrolledLast(last, count, x, 1200), expected);
}

void TrendPagesTest::cursor_data()
{
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("expected");
    // Plot width 1200 (step 2) unless the step says otherwise.
    QTest::newRow("10 columns back") << 999 << 999 << 1180 << 2 << 989;
    QTest::newRow("again from the cursor, not from last") << 989 << 999 << 1180 << 2 << 979;
    QTest::newRow("within the newest column stays") << 999 << 999 << 1199 << 2 << 999;
    QTest::newRow("next column one back") << 999 << 999 << 1198 << 2 << 998;
    QTest::newRow("newest column returns to last") << 500 << 999 << 1200 << 2 << 999;
    QTest::newRow("separator returns to last") << 500 << 999 << 1201 << 2 << 999;
    QTest::newRow("panel returns to last") << 500 << 999 << 1300 << 2 << 999;
    QTest::newRow("x = 0: 600 back") << 999 << 999 << 0 << 2 << 399;
    QTest::newRow("stops at record 0") << 250 << 299 << 0 << 2 << 0;
    QTest::newRow("exactly to record 0") << 600 << 999 << 0 << 2 << 0;
    QTest::newRow("left of the page stops at 0") << 999 << 999 << -5000 << 2 << 0;
    QTest::newRow("step 0 keeps the cursor") << 40 << 99 << -1 << 0 << 40;
}

void TrendPagesTest::cursor()
{
    QFETCH(int, cursor);
    QFETCH(int, last);
    QFETCH(int, x);
    QFETCH(int, step);
    QFETCH(int, expected);
    QCOMPARE(MovedCursor(cursor, last, x, 600 * step, step), expected);
}

void TrendPagesTest::marker_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<bool>("shown");
    QTest::newRow("never clicked (x = 0)") << 0 << false;
    QTest::newRow("first column") << 1 << true;
    QTest::newRow("last plot column before the newest") << 1199 << true;
    QTest::newRow("newest column") << 1200 << false;
    QTest::newRow("panel") << 1300 << false;
}

void TrendPagesTest::marker()
{
    QFETCH(int, x);
    QFETCH(bool, shown);
    QCOMPARE(MarkerShown(x, 1200), shown);
}

void TrendPagesTest::formatValue_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("fixed 5") << "%.5f" << 3.299 << "3.29900";
    QTest::newRow("exponent 2") << "%.2e" << 0.0123 << "1.23e-02";
    QTest::newRow("exponent 5 negative") << "%.5e" << -1234.5 << "-1.23450e+03";
    QTest::newRow("not a number") << "%.5f" << std::nan("") << "nan";
    QTest::newRow("longer than a small buffer") << "%80.2f" << 1.5
                                                << QString(76, QLatin1Char(' ')) + "1.50";
}

void TrendPagesTest::formatValue()
{
    QFETCH(QString, format);
    QFETCH(double, value);
    QFETCH(QString, expected);
    const QByteArray f = format.toLatin1();
    QCOMPARE(FormatValue(f.constData(), value), expected);
}

void TrendPagesTest::pageLabels_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("index");   // in the page's drawing order
    QTest::addColumn<bool>("bottom");
    QTest::addColumn<int>("color");
    QTest::addColumn<int>("valueOffset");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("value");  // at the cursor record 123
    QTest::addColumn<QString>("lower");
    QTest::addColumn<double>("scaleTop");
    QTest::addColumn<double>("scaleBottom");

    QTest::newRow("xx__dx x3") << "xx__dx" << 3 << false << 5 << 36 << "13.00 FC103" << "3.12300"
                               << "-2.00" << 13.0 << -2.0;
    QTest::newRow("xx__dx dx6") << "xx__dx" << 13 << true << 15 << 36 << "7.00e-02 FC106"
                                << "1.31230e+01" << "-1.40e-02" << 0.07 << -0.014;
    QTest::newRow("yn__un y0 on x range") << "yn__un" << 0 << false << 2 << 36 << "10.00 FC100"
                                          << "200.12300" << "-0.50" << 10.0 << -0.5;
    QTest::newRow("yn__un u4 on u range") << "yn__un" << 11 << true << 13 << 36 << "5.40e+01 TV204"
                                          << "2.11123e+02" << "5.00e+00" << 54.0 << 5.0;
    QTest::newRow("Usr1r2 u1") << "Usr1r2" << 1 << false << 3 << 24 << "51.00 TV201" << "101.12300"
                               << "1.25" << 51.0 << 1.25;
    QTest::newRow("Usr1r2 r1MHE") << "Usr1r2" << 5 << true << 9 << 24 << "1.00e+03 r1MHE"
                                  << "1.41230e+01" << "" << 1000.0 << 0.0;
    QTest::newRow("Usr1r2 r2MPC1") << "Usr1r2" << 10 << true << 14 << 24 << "6.00e+03 r2MPC1"
                                   << "1.08123e+02" << "" << 6000.0 << 0.0;
    QTest::newRow("Usr1r2 timediffMHE takes max 7") << "Usr1r2" << 11 << true << 15 << 24
                                                    << "8.00e+03 timediffMHE" << "1.61230e+01"
                                                    << "" << 8000.0 << 0.0;
    QTest::newRow("Usr1r2 timediffMPC takes max 6") << "Usr1r2" << 12 << true << 16 << 24
                                                    << "7.00e+03 timediffMPC" << "1.09123e+02"
                                                    << "" << 7000.0 << 0.0;
}

void TrendPagesTest::pageLabels()
{
    QFETCH(QString, page);
    QFETCH(int, index);
    QFETCH(bool, bottom);
    QFETCH(int, color);
    QFETCH(int, valueOffset);
    QFETCH(QString, upper);
    QFETCH(QString, value);
    QFETCH(QString, lower);
    QFETCH(double, scaleTop);
    QFETCH(double, scaleBottom);

    const auto doc = MakeRun(200, Distinct);
    SetExtremes(*doc);
    const std::vector<TrendSeries> list = PageSeries(page, *doc);
    QVERIFY(index < static_cast<int>(list.size()));
    const TrendSeries& s = list[static_cast<size_t>(index)];
    QCOMPARE(s.band == TrendBand::Bottom, bottom);
    QCOMPARE(s.color, color);
    QCOMPARE(s.valueOffset, valueOffset);
    QCOMPARE(s.upperLabel, upper);
    QCOMPARE(ValueLabel(s, 123), value);
    QCOMPARE(s.lowerLabel, lower);
    if (!lower.isEmpty())
        QCOMPARE(s.lowerOffset, 84);
    QCOMPARE(s.upper, scaleTop);
    QCOMPARE(s.lower, scaleBottom);
}

void TrendPagesTest::pageSeriesCounts()
{
    const auto doc = MakeRun(2, Distinct);
    QCOMPARE(XxDxSeries(*doc).size(), size_t{14});
    QCOMPARE(YnUnSeries(*doc).size(), size_t{12});
    QCOMPARE(UsrR1R2Series(*doc).size(), size_t{13});
    // Labels of series k of a band stand in row k of its blocks.
    const auto list = UsrR1R2Series(*doc);
    QCOMPARE(list[4].k, 4);
    QCOMPARE(list[5].k, 0);
    QCOMPARE(list[12].k, 7);
}

// A run of 300 records on a 1366 x 700 page: y0 constant at the middle of
// its scale (row 175), u0 at the middle of the bottom band (row 525); the
// other series sit on their band's upper or lower edge.
void TrendPagesTest::paintedPage()
{
    const auto doc = MakeRun(300, [](int array, int, int field) {
        if (array != 2)
            return 0.0;
        if (field == 0 || field == CPendrelDoc::NY)
            return 0.0;                                // y0, u0: middle
        return field < CPendrelDoc::NY ? 1.0 : -1.0;  // others: top edge, page bottom
    });
    for (int k = 0; k < CPendrelDoc::NY; ++k) {
        doc->m_xMax[k] = 1.0;
        doc->m_xMin[k] = -1.0;
    }
    for (int k = 0; k < CPendrelDoc::NU; ++k) {
        doc->m_uMax[k] = 1.0;
        doc->m_uMin[k] = -1.0;
    }
    View_4 page(doc.get());
    page.resize(kPageWidth, kPageHeight);
    const QImage image = Grab(page);
    QCOMPARE(page.Frame().m_plotWidth, 1200);

    // Left of the oldest record (x = 1200 - 299 * 2 = 602) the plot is empty.
    QCOMPARE(image.pixel(100, 100), kPlotRgb);
    QCOMPARE(image.pixel(590, 175), kPlotRgb);
    QCOMPARE(image.pixel(1360, 300), kPanelRgb);
    QCOMPARE(image.pixel(1201, 100), page.palette().color(QPalette::Window).rgb());
    // Traces: colour 2 (y0) and colour 9 (u0), from the oldest to the newest record.
    QCOMPARE(image.pixel(604, 175), qRgb(192, 192, 192));
    QCOMPARE(image.pixel(1100, 175), qRgb(192, 192, 192));
    QCOMPARE(image.pixel(1199, 175), qRgb(192, 192, 192));
    QCOMPARE(image.pixel(1100, 525), qRgb(255, 127, 255));
    // Mid-line across plot and panel.
    QCOMPARE(image.pixel(50, 350), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(1300, 350), qRgb(255, 255, 255));
}

// Not-a-number records, a scale without span and all-zero maxima: the page
// draws, and the sound series still show.
void TrendPagesTest::faultyValuesLeaveOtherSeriesDrawn()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto doc = MakeRun(700, [nan](int array, int record, int field) {
        if (array == 2 && field == 1 && record % 7 == 0)
            return nan;                                 // y1: a gap every 7 records
        if (array == 2 && field == 2)
            return std::numeric_limits<double>::infinity();
        if (array == 2 && field == 1)
            return 0.0;                                 // y1: row 175
        return array == 2 && field < CPendrelDoc::NY ? 1.0 : 0.0;  // y0, y3..y6: row 0
    });
    for (int k = 0; k < CPendrelDoc::NY; ++k) {
        doc->m_xMax[k] = 1.0;
        doc->m_xMin[k] = -1.0;
    }
    doc->m_xMax[3] = doc->m_xMin[3] = 0.0;  // y3: no span
    View_4 plant(doc.get());
    plant.resize(kPageWidth, kPageHeight);
    const QImage image = Grab(plant);
    // y1 (colour 3) at row 175 between its gaps: records 699 and 698 are
    // sound, record 693 is not a number.
    QCOMPARE(image.pixel(1199, 175), qRgb(255, 0, 0));
    // Record 693 (point 6, x = 1188) has no row: no segment joins it.
    QCOMPARE(image.pixel(1192, 175), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(1188, 175), kPlotRgb);
    QCOMPARE(image.pixel(1184, 175), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(1199, 0), qRgb(255, 0, 255));   // y6 drawn last on row 0
    const std::vector<TrendSeries> list = YnUnSeries(*doc);
    QCOMPARE(ValueLabel(list[1], 693), QStringLiteral("nan"));
    QCOMPARE(list[3].upperLabel, QStringLiteral("0.00 FC103"));

    // "Usr1r2" with every maximum 0: the bottom band has no scale.
    View_3 residuals(doc.get());
    residuals.resize(kPageWidth, kPageHeight);
    const QImage usr = Grab(residuals);
    QCOMPARE(usr.pixel(1100, 600), kPlotRgb);
}

void TrendPagesTest::clicksShareIndexesAcrossPages()
{
    const auto doc = MakeRun(1000, Distinct);
    View_4 plant(doc.get());
    View_1 estimates(doc.get());
    for (QWidget* page : {static_cast<QWidget*>(&plant), static_cast<QWidget*>(&estimates)}) {
        page->resize(kPageWidth, kPageHeight);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page));
    }
    QTest::mouseClick(&plant, Qt::LeftButton, {}, QPoint(100, 500));
    QCOMPARE(int(doc->m_nLast), 799);
    QTest::mouseClick(&estimates, Qt::RightButton, {}, QPoint(1180, 10));
    QCOMPARE(int(doc->m_nCursor), 789);
    QTest::mouseClick(&estimates, Qt::LeftButton, {}, QPoint(100, 10));
    QCOMPARE(int(doc->m_nLast), 600);
    QCOMPARE(int(doc->m_nCursor), 600);
    QTest::mouseClick(&plant, Qt::LeftButton, {}, QPoint(1300, 10));
    QCOMPARE(int(doc->m_nLast), 800);
    QCOMPARE(int(doc->m_nCursor), 800);
}

void TrendPagesTest::rightClickPlacesMarker()
{
    const auto doc = MakeRun(1000, [](int, int, int) { return 0.0; });
    View_1 page(doc.get());
    page.resize(kPageWidth, kPageHeight);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTest::mouseClick(&page, Qt::RightButton, {}, QPoint(1180, 40));
    QCOMPARE(int(doc->m_nCursor), 989);
    QCOMPARE(page.CursorPoint(), QPoint(1180, 40));
    // All maxima and minima are 0: no trace, so the marker shows in full.
    QImage image = Grab(page);
    QCOMPARE(image.pixel(1180, 100), kMarkerRgb);
    QCOMPARE(image.pixel(1180, 699), kMarkerRgb);
    QCOMPARE(image.pixel(1181, 100), kPlotRgb);

    // A left click moves the cursor to last but leaves the marker.
    QTest::mouseClick(&page, Qt::LeftButton, {}, QPoint(1300, 40));
    QCOMPARE(int(doc->m_nCursor), 999);
    QCOMPARE(Grab(page).pixel(1180, 100), kMarkerRgb);
    // A right click on the panel returns the cursor and hides the marker.
    QTest::mouseClick(&page, Qt::RightButton, {}, QPoint(1300, 40));
    QCOMPARE(int(doc->m_nCursor), 999);
    QCOMPARE(Grab(page).pixel(1180, 100), kPlotRgb);
}

void TrendPagesTest::doubleClickCountsOnce_data()
{
    QTest::addColumn<int>("button");  // Qt::MouseButton
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("cursor");
    QTest::newRow("left half scrolls back once") << int(Qt::LeftButton) << 100 << 799 << 799;
    QTest::newRow("panel scrolls forward once") << int(Qt::LeftButton) << 1300 << 999 << 999;
    QTest::newRow("cursor moves back once") << int(Qt::RightButton) << 1180 << 999 << 989;
}

// A double click goes through the window system as press, release, press
// (delivered as a double click) and release: only the first press counts.
void TrendPagesTest::doubleClickCountsOnce()
{
    QFETCH(int, button);
    QFETCH(int, x);
    QFETCH(int, last);
    QFETCH(int, cursor);
    const auto doc = MakeRun(1000, Distinct);
    View_1 page(doc.get());
    page.resize(kPageWidth, kPageHeight);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTest::mouseDClick(page.windowHandle(), Qt::MouseButton(button), {}, QPoint(x, 40));
    QCOMPARE(int(doc->m_nLast), last);
    QCOMPARE(int(doc->m_nCursor), cursor);
}

void TrendPagesTest::labelRowsShowWhole_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("height");
    for (const char* page : {"xx__dx", "yn__un", "Usr1r2"})
        for (int height : {700, 745})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(page)).arg(height)))
                << QString::fromLatin1(page) << height;
}

// Every label of the top band's upper block (names reaching below the line)
// and every lower label stands whole inside its own row: rows do not touch,
// and the blocks on the mid-line and on the page's foot ("-7.00e-03" on
// xx__dx) are not cut.
void TrendPagesTest::labelRowsShowWhole()
{
    QFETCH(QString, page);
    QFETCH(int, height);
    const auto doc = MakeRun(1000, Distinct);
    SetExtremes(*doc);
    for (int k = 0; k < CPendrelDoc::NY; ++k) {
        doc->m_dxMin[k] = -0.007;
        doc->yName[k] = u"gjpq y" + std::u16string(1, static_cast<char16_t>(u'0' + k));
    }
    for (int k = 0; k < CPendrelDoc::NU; ++k)
        doc->uName[k] = u"gjpq u" + std::u16string(1, static_cast<char16_t>(u'0' + k));
    std::unique_ptr<TrendPage> view;
    if (page == QLatin1String("xx__dx"))
        view = std::make_unique<View_1>(doc.get());
    else if (page == QLatin1String("Usr1r2"))
        view = std::make_unique<View_3>(doc.get());
    else
        view = std::make_unique<View_4>(doc.get());
    view->resize(kPageWidth, height);
    const QImage image = Grab(*view);
    const tarvo::ui::ChartFrame& frame = view->Frame();
    int checked = 0;
    for (const TrendSeries& s : PageSeries(page, *doc)) {
        if (s.lowerLabel.isEmpty())
            continue;
        const tarvo::ui::ChartBand band =
            s.band == TrendBand::Top ? frame.TopBand() : frame.BottomBand();
        if (s.band == TrendBand::Top)
            QVERIFY2(tarvo::ui::test::LabelWholeInRow(image, frame.TextColumn(),
                                                      tarvo::ui::UpperLabelY(band, s.k), s.upperLabel,
                                                      frame.Color(s.color), kPanelRgb),
                     qPrintable(s.upperLabel));
        const int y = tarvo::ui::LowerLabelY(band, s.k, s.lowerOffset);
        QVERIFY2(tarvo::ui::test::LabelWholeInRow(image, frame.TextColumn(), y, s.lowerLabel,
                                                  frame.Color(s.color), kPanelRgb),
                 qPrintable(QStringLiteral("\"%1\" at y = %2").arg(s.lowerLabel).arg(y)));
        ++checked;
    }
    QVERIFY(checked >= CPendrelDoc::NU);
}

// A count larger than the records present: the records that are not there
// draw no trace and print "missing", instead of looking like data of 0.
void TrendPagesTest::missingRecordsAreLeftOut()
{
    viewer_test::RunFolder run;
    {
        CPendrelDoc params;
        viewer_test::FillParameters(params);
        run.WriteParameters(params);
    }
    run.WriteCount(6);
    for (int n = 1; n <= 4; ++n) {
        run.WriteMhe(n, viewer_test::MheFields(n));
        run.WriteMpc(n, viewer_test::MpcFields(n));
        run.WritePlt(n, viewer_test::PltFields(n));
    }
    CPendrelDoc doc;
    QCOMPARE(int(doc.Load(run.CountPath())), int(CPendrelDoc::LoadResult::Loaded));
    QVERIFY(doc.SlotHolds(3, CPendrelDoc::kPltRead));
    QVERIFY(!doc.SlotHolds(4, CPendrelDoc::kMheRead));

    // Value panel: the cursor record (the newest, record index 5) is missing;
    // record index 3 is record 4 of the files, in each page's drawing order.
    const std::pair<QString, QStringList> values[] = {
        {QStringLiteral("xx__dx"),
         {"4.00000", "4.10000", "4.20000", "4.30000", "4.40000", "4.50000", "4.60000",     // x0..x6
          "-4.00000e+00", "-4.01000e+00", "-4.02000e+00", "-4.03000e+00", "-4.04000e+00",  // dx0..dx4
          "-4.05000e+00", "-4.06000e+00"}},                                                // dx5, dx6
        {QStringLiteral("yn__un"),
         {"28.00000", "28.00100", "28.00200", "28.00300", "28.00400", "28.00500", "28.00600",  // y0..y6
          "2.80070e+01", "2.80080e+01", "2.80090e+01", "2.80100e+01", "2.80110e+01"}},         // u0..u4
        {QStringLiteral("Usr1r2"),
         {"4.00000", "-4.50000", "5.00000", "-5.50000", "6.00000",             // u0..u4 sent
          "4.00000e+02", "4.00000e+01", "4.00000e+03", "4.00100e+03",          // r1MHE, r2MHE, r1MPC, r2MPC
          "4.00200e+03", "4.00300e+03", "2.00000e+01", "4.00400e+03"}},        // r1MPC1, r2MPC1, ms MHE, ms MPC
    };
    for (const auto& [page, texts] : values) {
        const std::vector<TrendSeries> list = PageSeries(page, doc);
        QCOMPARE(static_cast<int>(list.size()), static_cast<int>(texts.size()));
        for (size_t k = 0; k < list.size(); ++k) {
            QCOMPARE(ValueLabel(list[k], 5), QString::fromLatin1(kMissingText));
            QCOMPARE(ValueLabel(list[k], 3), texts[static_cast<int>(k)]);
        }
    }

    // Traces: records 5 and 4 lie at x = 1200 and 1198; the last segment
    // joins records 3 and 2 (x = 1196 .. 1194). The plant's values of this
    // run lie above the estimator's and controller's ranges that scale them,
    // so the ranges are widened to hold every series: each page's traces then
    // lie on the page.
    for (int k = 0; k < CPendrelDoc::NY; ++k) {
        doc.m_xMax[k] = 30.0;
        doc.m_xMin[k] = 0.0;
    }
    for (int k = 0; k < CPendrelDoc::NU; ++k) {
        doc.m_uMax[k] = 30.0;
        doc.m_uMin[k] = -10.0;
    }
    View_1 xxdx(&doc);
    View_3 usr(&doc);
    View_4 ynun(&doc);
    for (TrendPage* view : {static_cast<TrendPage*>(&xxdx), static_cast<TrendPage*>(&usr),
                            static_cast<TrendPage*>(&ynun)}) {
        view->resize(kPageWidth, kPageHeight);
        const QImage image = Grab(*view);
        bool traceBefore = false;
        for (int y = 0; y < kPageHeight; ++y) {
            for (int x = 1197; x <= 1200; ++x) {
                const QRgb pixel = image.pixel(x, y) & 0xFFFFFFu;
                QVERIFY2(pixel == (kPlotRgb & 0xFFFFFFu) || (y == kPageHeight / 2 && pixel == 0xFFFFFFu),
                         qPrintable(QStringLiteral("trace at %1,%2").arg(x).arg(y)));
            }
            const QRgb before = image.pixel(1195, y) & 0xFFFFFFu;
            if (before != (kPlotRgb & 0xFFFFFFu) && y != kPageHeight / 2)
                traceBefore = true;
        }
        QVERIFY2(traceBefore, view->metaObject()->className());
    }
}

QTEST_MAIN(TrendPagesTest)
#include "TrendPagesTest.moc"
