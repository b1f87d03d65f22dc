// The "Trends" page and the trend-label dialogs: the dialogs' texts and what
// they hand back, the page's picture at the defaults and after ring values
// were written, equal plot limits, the label hit test, the trend edit (no
// log, no save), and that a paint never waits for a running cycle.
#include "ConsoleFrameTestSupport.h"

#include "CTarvoDoc.h"
#include "ChartFrame.h"
#include "CuInputs.h"
#include "CyInputs.h"
#include "DialogUnits.h"
#include "FormLook.h"
#include "View_1.h"
#include "tests/ChartLabelInk.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <clocale>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <thread>

namespace ui = tarvo::ui;

namespace {

constexpr int NY = CTarvoDoc::NY;
constexpr int NU = CTarvoDoc::NU;
constexpr int NH = CTarvoDoc::NH;
// Ring samples set to this value draw no trace; the tests fill the rings with it so that only the
// samples a test writes can show up in a grab.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// These are the colours the grabs are compared against. kPlotRgb is the plot's background wherever
// no trace or mid-line lies, including column 0 left of the oldest point. kPanelRgb is the label
// panel's background right of the plot.
const QRgb kPlotRgb = qRgb(38, 38, 38);
const QRgb kPanelRgb = qRgb(48, 48, 48);

// A document without timer in a fresh data folder, named "Y0".."Y6" and
// "U0".."U4" so a dialog tells which series it edits.
struct DocHome {
    // Members are built in declaration order and destroyed in reverse. So the folder exists before
    // MakeDocument runs, and it outlives the document's teardown.
    TempDataFolder folder;  // made first, removed last
    std::unique_ptr<CTarvoDoc> doc = MakeDocument(false);
    DocHome()
    {
        // The names are written under the document lock, as every other write to document fields
        // in these tests is.
        const auto lock = doc->LockDocument();
        // For example, i = 3 gives u"Y" + u"3" = "Y3". Adding the index to u'0' gives a single
        // digit only while the index stays below 10.
        for (int i = 0; i < NY; ++i) doc->yName[i] = u"Y" + std::u16string(1, char16_t(u'0' + i));
        for (int j = 0; j < NU; ++j) doc->uName[j] = u"U" + std::u16string(1, char16_t(u'0' + j));
    }
    // trendEdit uses this to find the parameter file that SaveParameters writes into the folder.
    QString File(const char* name) const { return folder.File(name); }
};

// Every ring sample NaN: no series draws a trace.
void ClearRings(CTarvoDoc& doc)
{
    // The lock is taken because the page reads these rings when it paints.
    const auto lock = doc.LockDocument();
    for (auto& slot : doc.m_yHist)
        for (double& v : slot) v = kNaN;
    for (auto& slot : doc.m_uHist)
        for (double& v : slot) v = kNaN;
}

// A 1366 x 700 page on screen (offscreen platform), as the tab shows it.
struct ShownPage {
    // The page is resized before show() so that its first exposure already has the final size. The
    // exposure result is kept in a flag because a check macro here would only leave the
    // constructor; each test checks the flag with QVERIFY.
    explicit ShownPage(CTarvoDoc* doc) : page(doc)
    {
        page.resize(1366, 700);
        page.show();
        exposed = QTest::qWaitForWindowExposed(&page);
    }
    // Converting to RGB32 makes pixel() return opaque 0xffRRGGBB values, which compare equal to
    // the qRgb constants whatever format the grab came in.
    QImage Grab() { return page.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    View_1 page;
    bool exposed = false;
};

// The area is clipped to the image first, so rectangles reaching past the page's edges are still
// safe to scan. An empty intersection yields false. The scan stops at the first exact colour
// match.
bool HasPixel(const QImage& image, const QRect& area, QRgb rgb)
{
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixel(x, y) == rgb) return true;
    return false;
}

// Outputs take table entries from kFirstGroupColor on, inputs from kSecondGroupColor on, offset by
// the series index. For example, output 3 uses entry kFirstGroupColor + 3. This is the colour the
// tests expect the page to draw that series' trace and labels in.
QRgb SeriesRgb(bool output, int index)
{
    return ui::ColorFromColorRef(
               ui::kChartColorTable[static_cast<std::size_t>((output ? ui::kFirstGroupColor : ui::kSecondGroupColor) + index)])
        .rgb();
}

// Runs `action` on the modal dialog that the next call opens (QTimer fires
// inside the dialog's own event loop). Flush() fires it when nothing opened.
void OnNextModal(std::function<void(QDialog&)> action)
{
    // A zero timer runs when an event loop next spins. Here that is the modal dialog's own exec
    // loop, so activeModalWidget() is the dialog. If nothing opened, the qobject_cast of a null
    // widget fails and the action is skipped.
    QTimer::singleShot(0, [action = std::move(action)] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) action(*dialog);
    });
}
// Delivers any pending zero timer now, so an unused OnNextModal action cannot fire later inside
// another test's dialog.
void Flush() { QCoreApplication::processEvents(); }

}  // namespace

// QtTest runs these private slots in their declaration order, calling each _data slot first to
// build the rows of its test.
class TrendsPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void dialogOpening_data();
    void dialogOpening();
    void dialogReading_data();
    void dialogReading();
    void pageAtDefaults();
    void labelRowsShowWhole_data();
    void labelRowsShowWhole();
    void traceAfterRingValues_data();
    void traceAfterRingValues();
    void equalLimitsDrawLabelsButNoTrace();
    void labelClicks_data();
    void labelClicks();
    void trendEdit_data();
    void trendEdit();
    void paintDoesNotWaitForARunningTick();
};

// Both the C library's numeric locale and Qt's default locale are set to C, so the decimal points
// in expected texts such as "-2.50000" match.
void TrendsPageTest::initTestCase()
{
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
}

// The "output" column picks CyInputs over CuInputs. The size is given in dialog units and
// converted to pixels before it is compared.
void TrendsPageTest::dialogOpening_data()
{
    QTest::addColumn<bool>("output");
    QTest::addColumn<QSize>("dialogSize");
    QTest::addColumn<QString>("nameLabel");
    QTest::newRow("CyInputs") << true << QSize(119, 93) << QStringLiteral("Y Name");
    QTest::newRow("CuInputs") << false << QSize(119, 99) << QStringLiteral("U Name");
}

void TrendsPageTest::dialogOpening()
{
    QFETCH(bool, output);
    QFETCH(QSize, dialogSize);
    QFETCH(QString, nameLabel);

    std::unique_ptr<TrendLabelDialog> dialog;
    if (output) dialog = std::make_unique<CyInputs>();
    else dialog = std::make_unique<CuInputs>();
    // Before show() the members hold their defaults: zero limits, an empty name and the plain
    // "Dialog" title.
    QCOMPARE(dialog->m_plotHI, 0.0);
    QCOMPARE(dialog->m_plotLO, 0.0);
    QVERIFY(dialog->m_name.isEmpty());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Dialog"));

    dialog->m_name = QStringLiteral("Top End Point");
    dialog->m_plotHI = 100;
    dialog->m_plotLO = -2.5;
    // The members are set before show(). The checks that follow expect the title to be the name
    // plus " Entries", the statics to show five decimals ("100.00000"), and the edits to show the
    // shortest form ("100", "-2.5").
    dialog->show();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Top End Point Entries"));
    QCOMPARE(dialog->StaticName()->text(), QStringLiteral("Top End Point"));
    QCOMPARE(dialog->StaticPlotHI()->text(), QStringLiteral("100.00000"));
    QCOMPARE(dialog->StaticPlotLO()->text(), QStringLiteral("-2.50000"));
    QCOMPARE(dialog->m_editPlotHI->text(), QStringLiteral("100"));
    QCOMPARE(dialog->m_editPlotLO->text(), QStringLiteral("-2.5"));
    QCOMPARE(dialog->m_editName->text(), QStringLiteral("Top End Point"));
    QCOMPARE(dialog->focusWidget(), static_cast<QWidget*>(dialog->OkButton()));
    QVERIFY(dialog->OkButton()->isDefault());

    QStringList labels;
    for (QLabel* label : dialog->findChildren<QLabel*>()) labels << label->text();
    // Each caption must occur exactly once, so a duplicated or missing label fails here.
    QCOMPARE(labels.count(nameLabel), 1);
    QCOMPARE(labels.count(QStringLiteral("plotHI")), 1);
    QCOMPARE(labels.count(QStringLiteral("plotLO")), 1);
    // The CyInputs row converts 119 x 93 dialog units at the base units of Consolas 12 and expects
    // that exact pixel size.
    QCOMPARE(dialog->size(), ui::DialogSizeToPixels(dialogSize, ui::FormBaseUnits(QStringLiteral("Consolas"), 12)));

    // Tab order: OK, Cancel, upper limit, lower limit, name.
    QCOMPARE(dialog->OkButton()->nextInFocusChain(), static_cast<QWidget*>(dialog->CancelButton()));
    // Each nextInFocusChain step fixes one link of the tab order stated above.
    QCOMPARE(dialog->CancelButton()->nextInFocusChain(), static_cast<QWidget*>(dialog->m_editPlotHI));
    QCOMPARE(dialog->m_editPlotHI->nextInFocusChain(), static_cast<QWidget*>(dialog->m_editPlotLO));
    QCOMPARE(dialog->m_editPlotLO->nextInFocusChain(), static_cast<QWidget*>(dialog->m_editName));
}

void TrendsPageTest::dialogReading_data()
{
    QTest::addColumn<QString>("hiText");
    QTest::addColumn<QString>("loText");
    QTest::addColumn<QString>("nameText");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("hi");
    QTest::addColumn<double>("lo");
    // This column names the edit that must get focus and a selection when the dialog refuses.
    QTest::addColumn<QString>("refusedEdit");  // "hi", "lo" or ""

    // There is no ordering check between the limits, so hi 0 and lo 1 are stored as they are.
    QTest::newRow("inverted limits are accepted") << "0" << "1" << "Top End Point" << true << 0.0 << 1.0 << "";
    QTest::newRow("equal limits are accepted") << "2" << "2" << "T" << true << 2.0 << 2.0 << "";
    // Only the leading number is read. " 12.5abc" gives 12.5 after the blank, and "-3e2x" gives
    // -300.
    QTest::newRow("text after a number is ignored") << " 12.5abc" << "-3e2x" << "T" << true << 12.5 << -300.0 << "";
    QTest::newRow("empty name is accepted") << "1" << "0" << "" << true << 1.0 << 0.0 << "";
    QTest::newRow("upper limit without a number") << "abc" << "1" << "T" << false << 0.0 << 0.0 << "hi";
    // The upper edit is checked first, so one message and the upper edit's focus are expected even
    // though both texts fail.
    QTest::newRow("both unreadable: the upper one") << "" << "x" << "T" << false << 0.0 << 0.0 << "hi";
    // A lone sign holds no digits, so it counts as no number.
    QTest::newRow("lower limit without a number") << "1" << "-" << "T" << false << 0.0 << 0.0 << "lo";
}

void TrendsPageTest::dialogReading()
{
    QFETCH(QString, hiText);
    QFETCH(QString, loText);
    QFETCH(QString, nameText);
    QFETCH(bool, accepted);
    QFETCH(double, hi);
    QFETCH(double, lo);
    QFETCH(QString, refusedEdit);

    CyInputs dialog;
    dialog.m_name = QStringLiteral("Old");
    dialog.show();
    dialog.m_editPlotHI->setText(hiText);
    dialog.m_editPlotLO->setText(loText);
    dialog.m_editName->setText(nameText);

    QString message;
    // The timer is set before the click because a refused value opens a modal QMessageBox whose
    // exec loop blocks the click. The timer fires inside that loop, records the text and closes
    // the box. If no box opens, message stays empty.
    QTimer::singleShot(0, [&message] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            message = box->text();
            box->accept();
        }
    });
    dialog.OkButton()->click();  // returns after the message box

    // When accepted, the dialog hides and all three members take the edits' values.
    if (accepted) {
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.m_plotHI, hi);
        QCOMPARE(dialog.m_plotLO, lo);
        QCOMPARE(dialog.m_name, nameText);
        QVERIFY(message.isEmpty());
        return;
    }
    // When refused, the dialog stays open and the failing edit has focus with its whole text
    // selected. m_name keeps "Old" even though the name edit held new text, so nothing is stored
    // when any limit fails.
    QCOMPARE(message, QStringLiteral("Enter a number."));
    QVERIFY(dialog.isVisible());
    QLineEdit* failing = refusedEdit == "hi" ? dialog.m_editPlotHI : dialog.m_editPlotLO;
    QCOMPARE(dialog.focusWidget(), static_cast<QWidget*>(failing));
    QCOMPARE(failing->selectedText(), failing->text());
    QCOMPARE(dialog.m_name, QStringLiteral("Old"));  // nothing stored
}

void TrendsPageTest::labelRowsShowWhole_data()
{
    QTest::addColumn<int>("height");
    // H2 is half the height by integer division: 700 / 2 = 350 and 745 / 2 = 372.
    QTest::newRow("700, H2 = 350") << 700;
    QTest::newRow("odd height 745, H2 = 372") << 745;
}

// Label rows 12 pixels apart must each show whole: the upper labels, whose
// names reach below the line, without touching the next row, and the lower
// limits standing on the mid-line ("-0.50") and on the page's foot ("-0.80")
// without being cut.
void TrendsPageTest::labelRowsShowWhole()
{
    QFETCH(int, height);
    DocHome home;
    for (int i = 0; i < NY; ++i)
        home.doc->yName[i] = u"gjpq y" + std::u16string(1, char16_t(u'0' + i));
    View_1 page(home.doc.get());
    page.resize(1366, height);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QImage image = page.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const ui::ChartFrame& frame = page.Frame();
    // Every label block starts at the frame's text column, so each row is checked from there.
    const int x = frame.TextColumn();
    const auto lock = home.doc->LockDocument();
    for (int i = 0; i < NY; ++i) {
        // The upper label is the limit at two decimals, a blank, then the name. For example, a
        // limit of 1.5 gives "1.50 gjpq y0".
        const QString upper = QString::number(home.doc->ypltHI[i], 'f', 2) + u' ' +
                              QString::fromStdU16String(home.doc->yName[i]);
        QVERIFY2(ui::test::LabelWholeInRow(image, x, ui::UpperLabelY(frame.TopBand(), i), upper,
                                           QColor::fromRgb(SeriesRgb(true, i)), kPanelRgb),
                 qPrintable(upper));
        const QString text = QString::number(home.doc->ypltLO[i], 'f', 2);
        // Output lower labels are placed against the top band with the output offset, and inputs
        // against the bottom band with the input offset. This puts the last row of each block on
        // the mid-line or the page's foot.
        const int y = ui::LowerLabelY(frame.TopBand(), i, View_1::kOutputLowerOffset);
        QVERIFY2(ui::test::LabelWholeInRow(image, x, y, text, QColor::fromRgb(SeriesRgb(true, i)), kPanelRgb),
                 qPrintable(QStringLiteral("output %1 \"%2\" at y = %3").arg(i).arg(text).arg(y)));
    }
    for (int j = 0; j < NU; ++j) {
        const QString text = QString::number(home.doc->upltLO[j], 'f', 2);
        const int y = ui::LowerLabelY(frame.BottomBand(), j, View_1::kInputLowerOffset);
        QVERIFY2(ui::test::LabelWholeInRow(image, x, y, text, QColor::fromRgb(SeriesRgb(false, j)), kPanelRgb),
                 qPrintable(QStringLiteral("input %1 \"%2\" at y = %3").arg(j).arg(text).arg(y)));
    }
}

void TrendsPageTest::pageAtDefaults()
{
    DocHome home;
    ShownPage shown(home.doc.get());
    QVERIFY(shown.exposed);
    const ui::ChartFrame& frame = shown.page.Frame();
    // A plot 1200 wide at a step of 2 holds 600 samples. The newest is at column 1200, and 599
    // steps back reach column 2, the oldest point.
    QCOMPARE(frame.m_step, 2);
    QCOMPARE(frame.m_plotWidth, 1200);
    QCOMPARE(frame.m_panelRect.left, 1202);
    const QImage image = shown.Grab();

    // The default rings hold zeros: each series is a flat line at the row of
    // 0 between its limits; the later series covers the earlier.
    std::map<int, QRgb> traceRows;
    const auto lock = home.doc->LockDocument();
    // Series without a row are skipped. A later series at the same row overwrites the map entry,
    // matching the colour that ends on top.
    for (int i = 0; i < NY; ++i)
        if (auto row = ui::ValueToRow(0.0, home.doc->ypltHI[i], home.doc->ypltLO[i], frame.TopBand()))
            traceRows[*row] = SeriesRgb(true, i);
    for (int j = 0; j < NU; ++j)
        if (auto row = ui::ValueToRow(0.0, home.doc->upltHI[j], home.doc->upltLO[j], frame.BottomBand()))
            traceRows[*row] = SeriesRgb(false, j);
    for (const auto& [row, rgb] : traceRows) {
        // Rows outside the 700-pixel page cannot be read from the grab.
        if (row < 0 || row >= 700) continue;
        QCOMPARE(image.pixel(600, row), rgb);
        QCOMPARE(image.pixel(2, row), rgb);  // the oldest point
        QCOMPARE(image.pixel(0, row), kPlotRgb);
    }
    // Every other row at column 600 must be background, except the mid-line. More than 600 such
    // rows shows that only a few rows carry traces.
    int background = 0;
    for (int y = 0; y < 700; ++y) {
        if (y == 350 || traceRows.count(y)) continue;
        QCOMPARE(image.pixel(600, y), kPlotRgb);
        ++background;
    }
    QVERIFY(background > 600);
    QCOMPARE(image.pixel(600, 350), qRgb(255, 255, 255));   // mid-line
    // Column 1201, between the plot's last column and the panel, shows the widget's window colour.
    QCOMPARE(image.pixel(1201, 100), shown.page.palette().color(QPalette::Window).rgb());
    QCOMPARE(image.pixel(1360, 100), kPanelRgb);
    QCOMPARE(image.pixel(1365, 699), kPanelRgb);

    // Labels: each block in its series' colour, in its rows of the panel.
    const QRect panel(1204, 0, 160, 700);
    // The blocks are 12 rows per series, 84 = 7 x 12 rows for outputs and 60 = 5 x 12 for inputs.
    // Output uppers start at row 0 and values at 175 - 36 = 139. Output lowers end on the
    // mid-line, starting at 350 - 84 = 266. Input uppers start at 350, and input lowers end at the
    // foot, starting at 700 - 60 = 640.
    for (int i = 0; i < NY; ++i) {
        QVERIFY2(HasPixel(image, QRect(panel.left(), 12 * i, 160, 12), SeriesRgb(true, i)), "upper label");
        QVERIFY2(HasPixel(image, QRect(panel.left(), 175 + 12 * i - 36, 160, 12), SeriesRgb(true, i)), "value");
        QVERIFY2(HasPixel(image, QRect(panel.left(), 350 + 12 * i - 84, 160, 12), SeriesRgb(true, i)), "lower");
    }
    for (int j = 0; j < NU; ++j) {
        QVERIFY2(HasPixel(image, QRect(panel.left(), 350 + 12 * j, 160, 12), SeriesRgb(false, j)), "upper label");
        QVERIFY2(HasPixel(image, QRect(panel.left(), 700 + 12 * j - 60, 160, 12), SeriesRgb(false, j)), "lower");
    }
}

void TrendsPageTest::traceAfterRingValues_data()
{
    QTest::addColumn<bool>("output");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("newest");
    // Writing two adjacent samples makes the page draw one segment between them, so a flat value
    // gives a visible run of pixels.
    QTest::addColumn<int>("k");  // the samples k and k + 1 back are set
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("hi");
    QTest::addColumn<double>("lo");
    QTest::addColumn<int>("row");

    // The row is found from (hi - value) / (hi - lo) times 350, plus the band's top. Value 0
    // between 1 and -1 gives 0.5 x 350 = 175.
    QTest::newRow("output 0 in the middle, newest") << true << 0 << 10 << 0 << 0.0 << 1.0 << -1.0 << 175;
    QTest::newRow("output 3 at its upper limit") << true << 3 << 10 << 0 << 10.0 << 10.0 << 0.0 << 0;
    // With inverted limits, (0 - 0.25) / (0 - 1) = 0.25 gives 87.5, which rounds to 88.
    QTest::newRow("output 6 with inverted limits") << true << 6 << 10 << 0 << 0.25 << 0.0 << 1.0 << 88;
    // Samples 4 and 5 back from slot 3 fall below zero and wrap to the ring's end through
    // RingSlot.
    QTest::newRow("output 1 older samples wrap the ring") << true << 1 << 3 << 4 << 0.5 << 1.0 << -1.0 << 88;
    QTest::newRow("output 2 oldest samples") << true << 2 << 599 << 598 << -0.5 << 1.0 << -1.0 << 263;
    // The input band starts at 350, so -0.5 gives 350 + 0.75 x 350 = 612.5, shown as 613 in the
    // last row. Value 0 gives 525.
    QTest::newRow("input 0 in its band's middle") << false << 0 << 10 << 0 << 0.0 << 1.0 << -1.0 << 525;
    // (1 - 2) / 2 = -0.5 gives 350 - 175 = 175. Rows are not clamped to the band, so the trace
    // lands in the top band.
    QTest::newRow("input 4 above its limit: top band") << false << 4 << 10 << 0 << 2.0 << 1.0 << -1.0 << 175;
    QTest::newRow("input 2 older samples") << false << 2 << 0 << 100 << -0.5 << 1.0 << -1.0 << 613;
}

void TrendsPageTest::traceAfterRingValues()
{
    QFETCH(bool, output);
    QFETCH(int, index);
    QFETCH(int, newest);
    QFETCH(int, k);
    QFETCH(double, value);
    QFETCH(double, hi);
    QFETCH(double, lo);
    QFETCH(int, row);

    DocHome home;
    ClearRings(*home.doc);
    {
        const auto lock = home.doc->LockDocument();
        CTarvoDoc& d = *home.doc;
        // The newest sample's slot becomes the ring's head, so "back" counts from it.
        d.m_histIndex = static_cast<uint16_t>(newest);
        for (int back : {k, k + 1}) {
            const int slot = ui::RingSlot(newest, back);
            if (output) d.m_yHist[slot][index] = value;
            else d.m_uHist[slot][index] = value;
        }
        if (output) {
            d.ypltHI[index] = hi;
            d.ypltLO[index] = lo;
        } else {
            d.upltHI[index] = hi;
            d.upltLO[index] = lo;
        }
    }
    ShownPage shown(home.doc.get());
    QVERIFY(shown.exposed);
    const QImage image = shown.Grab();
    const QRgb rgb = SeriesRgb(output, index);
    // Each step back is 2 pixels left of column 1200. The segment from k to k + 1 covers x, x - 1
    // and x - 2. Nothing newer exists, so x + 1 stays background. Past the older sample, x - 3 is
    // background, or white when the row is the mid-line.
    const int x = 1200 - 2 * k;
    QCOMPARE(image.pixel(x, row), rgb);
    QCOMPARE(image.pixel(x - 1, row), rgb);
    QCOMPARE(image.pixel(x - 2, row), rgb);
    if (x + 1 <= 1200) QCOMPARE(image.pixel(x + 1, row), kPlotRgb);
    QCOMPARE(image.pixel(x - 3, row), row == 350 ? qRgb(255, 255, 255) : kPlotRgb);
}

void TrendsPageTest::equalLimitsDrawLabelsButNoTrace()
{
    DocHome home;
    {
        const auto lock = home.doc->LockDocument();
        for (auto& slot : home.doc->m_uHist)
            for (double& v : slot) v = kNaN;
        for (auto& slot : home.doc->m_yHist)
            for (int i = 0; i < NY; ++i) slot[i] = i == 0 ? 5.0 : kNaN;
        home.doc->ypltHI[0] = home.doc->ypltLO[0] = 5.0;
        home.doc->ypltHI[1] = 1.0;
        home.doc->ypltLO[1] = -1.0;
        // This runs after the NaN fill, so output 1 draws a flat 0 that lands at row 175.
        for (auto& slot : home.doc->m_yHist) slot[1] = 0.0;
    }
    ShownPage shown(home.doc.get());
    QVERIFY(shown.exposed);
    const QImage image = shown.Grab();
    // Columns 0 to 1200 must hold no pixel of output 0, while its label rows in the panel still
    // show its colour.
    QVERIFY(!HasPixel(image, QRect(0, 0, 1201, 700), SeriesRgb(true, 0)));
    QVERIFY(HasPixel(image, QRect(1204, 0, 160, 12), SeriesRgb(true, 0)));  // its labels
    QCOMPARE(image.pixel(600, 175), SeriesRgb(true, 1));                    // the others draw
}

void TrendsPageTest::labelClicks_data()
{
    QTest::addColumn<int>("dx");  // from the panel's first column
    QTest::addColumn<int>("y");
    QTest::addColumn<QString>("opened");

    // Only upper-label blocks respond: outputs on rows 1 to 83 and inputs on rows 351 to 409. Row
    // 0, the mid-line and each block's first row after the end do not respond.
    QTest::newRow("y 0 opens nothing") << 10 << 0 << "";
    QTest::newRow("y 1 opens output 0") << 10 << 1 << "Y0";
    QTest::newRow("y 83 opens output 6") << 10 << 83 << "Y6";
    QTest::newRow("y 84 opens nothing") << 10 << 84 << "";
    QTest::newRow("y 350 opens nothing") << 10 << 350 << "";
    QTest::newRow("y 351 opens input 0") << 10 << 351 << "U0";
    QTest::newRow("y 409 opens input 4") << 10 << 409 << "U4";
    QTest::newRow("y 410 opens nothing") << 10 << 410 << "";
    // The panel's first column is outside the hit area; one column further in hits.
    QTest::newRow("panel's first column opens nothing") << 0 << 1 << "";
    QTest::newRow("the next column opens") << 1 << 1 << "Y0";
    QTest::newRow("in the plot opens nothing") << -600 << 20 << "";
    // Row 150 lies in the value labels (139 and on), which open nothing.
    QTest::newRow("a value label opens nothing") << 10 << 150 << "";
}

void TrendsPageTest::labelClicks()
{
    QFETCH(int, dx);
    QFETCH(int, y);
    QFETCH(QString, opened);

    DocHome home;
    ShownPage shown(home.doc.get());
    QVERIFY(shown.exposed);
    QString seen;
    // seen stays empty if no dialog opens, or becomes "?" for a dialog that is not a trend dialog.
    // The suffixes mark a series opened in the wrong dialog class, so the comparison fails with a
    // readable text. Rejecting the dialog leaves the document unchanged.
    OnNextModal([&seen](QDialog& dialog) {
        const auto* trend = qobject_cast<TrendLabelDialog*>(&dialog);
        seen = trend ? trend->m_name : QStringLiteral("?");
        if (qobject_cast<CyInputs*>(&dialog) == nullptr && seen.startsWith(u'Y')) seen += QStringLiteral(" in CuInputs");
        if (qobject_cast<CuInputs*>(&dialog) == nullptr && seen.startsWith(u'U')) seen += QStringLiteral(" in CyInputs");
        dialog.reject();
    });
    QTest::mouseClick(&shown.page, Qt::LeftButton, {}, QPoint(shown.page.Frame().m_panelRect.left + dx, y));
    // Flush makes an unused action fire now, when no dialog is open and it does nothing.
    Flush();
    QCOMPARE(seen, opened);
}

void TrendsPageTest::trendEdit_data()
{
    QTest::addColumn<bool>("output");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("opens");

    QTest::newRow("output 0, OK") << true << 0 << true << true;
    QTest::newRow("output 6, Cancel") << true << 6 << false << true;
    QTest::newRow("input 4, OK") << false << 4 << true << true;
    QTest::newRow("input 0, Cancel") << false << 0 << false << true;
    QTest::newRow("output 7 does nothing") << true << 7 << true << false;
    QTest::newRow("input 5 does nothing") << false << 5 << true << false;
    QTest::newRow("output -1 does nothing") << true << -1 << true << false;
}

void TrendsPageTest::trendEdit()
{
    QFETCH(bool, output);
    QFETCH(int, index);
    QFETCH(bool, ok);
    QFETCH(bool, opens);

    DocHome home;
    // Saving first gives a file to compare against, so any write made by the edit would show as
    // changed bytes.
    home.doc->SaveParameters();
    QFile file(home.File("P7X5.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray savedBefore = file.readAll();
    file.close();
    std::size_t messagesBefore = 0;
    {
        std::lock_guard lock(home.doc->m_messagesLock);
        messagesBefore = home.doc->m_messages.size();
    }
    View_1 page(home.doc.get());

    bool opened = false;
    OnNextModal([&](QDialog& dialog) {
        opened = true;
        // The cast relies on both edit calls opening a trend dialog, which the rows that open
        // confirm by the names they store.
        auto& trend = static_cast<TrendLabelDialog&>(dialog);
        trend.m_editPlotHI->setText(QStringLiteral("0"));
        trend.m_editPlotLO->setText(QStringLiteral("1"));
        trend.m_editName->setText(QStringLiteral("Top End Point"));
        (ok ? trend.OkButton() : trend.CancelButton())->click();
    });
    // These calls return only after the modal closes, because the timer action clicks OK or Cancel
    // inside the dialog's loop.
    if (output) page.EditYTrend(index);
    else page.EditUTrend(index);
    Flush();
    QCOMPARE(opened, opens);
    // Rows with an index outside the series range open nothing, so there is nothing to compare.
    if (!opens) return;

    const auto lock = home.doc->LockDocument();
    const CTarvoDoc& d = *home.doc;
    const QString name = QString::fromStdU16String(output ? d.yName[index] : d.uName[index]);
    const double hi = output ? d.ypltHI[index] : d.upltHI[index];
    const double lo = output ? d.ypltLO[index] : d.upltLO[index];
    if (ok) {
        QCOMPARE(name, QStringLiteral("Top End Point"));
        QCOMPARE(hi, 0.0);  // inverted limits stored as entered
        QCOMPARE(lo, 1.0);
    } else {
        QCOMPARE(name, (output ? QStringLiteral("Y") : QStringLiteral("U")) + QString::number(index));
        QVERIFY(hi > lo);  // the defaults
    }
    {
        std::lock_guard messagesLock(home.doc->m_messagesLock);
        // Neither OK nor Cancel may add a message or rewrite the saved file.
        QCOMPARE(home.doc->m_messages.size(), messagesBefore);
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), savedBefore);
}

void TrendsPageTest::paintDoesNotWaitForARunningTick()
{
    DocHome home;
    ClearRings(*home.doc);
    ShownPage shown(home.doc.get());
    QVERIFY(shown.exposed);
    // With the rings cleared, row 175 starts as background.
    QCOMPARE(shown.Grab().pixel(600, 175), kPlotRgb);

    // A "tick" on another thread holds the lock and is half-way through.
    std::promise<void> locked, release;
    // The thread takes the lock, writes a trace for output 0 and limits of 1 and -1, then signals
    // locked and holds the lock until release is set. If the page waited for the lock, OnUpdate or
    // Grab would hang here.
    std::thread tick([&] {
        const auto lock = home.doc->LockDocument();
        for (auto& slot : home.doc->m_yHist) slot[0] = 0.0;
        home.doc->ypltHI[0] = 1.0;
        home.doc->ypltLO[0] = -1.0;
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();
    // This runs only once the thread surely holds the lock, because it waits on locked.
    shown.page.OnUpdate();
    const QImage during = shown.Grab();  // returns at once, with the last whole read
    release.set_value();
    tick.join();
    // During the hold the picture is still whole: the mid-line is drawn and row 175 shows the data
    // from before the write. Once the lock is released, the next grab shows output 0's trace.
    QCOMPARE(during.pixel(600, 175), kPlotRgb);
    QCOMPARE(during.pixel(600, 350), qRgb(255, 255, 255));
    QCOMPARE(shown.Grab().pixel(600, 175), SeriesRgb(true, 0));
}

QTEST_MAIN(TrendsPageTest)
#include "TrendsPageTest.moc"
