// The "Models" and "Estimate" pages: the normalised step response, dead time
// and gain text of one pair; the Estimate page's status rows and name hit
// test; and both pages as drawn (ground colours, grid, curves, traces, the
// status trace), including a pair without gain, non-finite coefficients,
// equal plot limits and a paint while a cycle holds the document.
#include "ConsoleFrameTestSupport.h"

#include "CTarvoApp.h"
#include "CTarvoDoc.h"
#include "ChartFrame.h"
#include "CyInputs.h"
#include "EstimateLayout.h"
#include "ModelGrid.h"
#include "View_5.h"
#include "tests/ChartLabelInk.h"
#include "View_6.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QtTest>

#include <cmath>
#include <future>
#include <limits>
#include <thread>
#include <type_traits>

namespace models = tarvo::console::models;
namespace estimate = tarvo::console::estimate;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kNoRow = std::numeric_limits<int>::min();  // expected: the point has no row
constexpr QRgb kModelsGround = qRgb(150, 150, 150);

// 45 coefficients: `head` first, then `rest` for the others.
models::Coefficients Pair(const QList<double>& head, double rest)
{
    models::Coefficients a;
    a.fill(rest);
    for (int t = 0; t < head.size(); ++t) a[static_cast<size_t>(t)] = head[t];
    return a;
}

QRgb Pixel(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xFF000000u; }

bool HasPixelOf(const QImage& image, const QRect& area, QRgb colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (Pixel(image, x, y) == (colour | 0xFF000000u)) return true;
    return false;
}

template <class Page>
QImage Draw(Page& page, const QSize& size)
{
    page.resize(size);
    if constexpr (std::is_same_v<Page, View_5>) page.OnInitialUpdate();
    return page.grab().toImage();
}

}  // namespace

class ModelPagesTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void pairResponse_data();
    void pairResponse();
    void statusRow_data();
    void statusRow();
    void nameHit_data();
    void nameHit();

    void modelsPageWithoutModel();
    void modelsPageDrawsTheModel();
    void estimatePageDrawsRingsAndStatus();
    void estimateLabelRowsShowWhole();
    void estimateNameClickOpensItsDialog_data();
    void estimateNameClickOpensItsDialog();
    void paintDoesNotWaitForARunningTick();

private:
    std::unique_ptr<TempDataFolder> m_folder;
    std::unique_ptr<CTarvoDoc> m_doc;
};

void ModelPagesTest::init()
{
    m_folder = std::make_unique<TempDataFolder>();
    m_doc = MakeDocument(true);
}

void ModelPagesTest::cleanup()
{
    m_doc.reset();
    m_folder.reset();
}

// ---- pure computations ----------------------------------------------------

void ModelPagesTest::pairResponse_data()
{
    QTest::addColumn<QList<double>>("head");
    QTest::addColumn<double>("rest");
    QTest::addColumn<QString>("gainText");
    QTest::addColumn<QString>("deadTimeText");
    QTest::addColumn<QList<int>>("percent");  // r(0), r(1), r(2), r(44); kNoRow: no row

    QTest::newRow("three leading zeros") << QList<double>{0, 0, 0} << 1.0 << "Kp=42.0000" << "deadTime=12"
                                         << QList<int>{0, 0, 0, 100};
    QTest::newRow("equal positive: a straight rise") << QList<double>{} << 0.5 << "Kp=22.5000" << "deadTime=0"
                                                     << QList<int>{2, 4, 7, 100};
    QTest::newRow("negative gain rises too") << QList<double>{} << -2.0 << "Kp=-90.0000" << "deadTime=0"
                                             << QList<int>{2, 4, 7, 100};
    // p: 0, -5, 0 (t = 2), 0 ... 0 (t = 9), 100: the later zero counts.
    QTest::newRow("inverse response, last zero wins")
        << QList<double>{0, -5, 5, 0, 0, 0, 0, 0, 0, 0, 100} << 0.0 << "Kp=100.0000" << "deadTime=40"
        << QList<int>{0, -5, 0, 100};
    // Kp = 200: p = 0, 0.5, -0.5, 0, 100: halves round away from zero.
    QTest::newRow("halves round away from zero") << QList<double>{0, 1, -2, 1, 200} << 0.0 << "Kp=200.0000"
                                                 << "deadTime=16" << QList<int>{0, 1, -1, 100};
    QTest::newRow("p(0) itself is not tested") << QList<double>{0, 100} << 0.0 << "Kp=100.0000" << "deadTime=0"
                                               << QList<int>{0, 100, 100, 100};
    QTest::newRow("only the last coefficient") << (QList<double>(44, 0.0) << 3.0) << 0.0 << "Kp=3.0000"
                                               << "deadTime=176" << QList<int>{0, 0, 0, 100};
    QTest::newRow("zero gain: no curve") << QList<double>{1, -1} << 0.0 << "Kp=0.0000" << "deadTime=--"
                                         << QList<int>{kNoRow, kNoRow, kNoRow, kNoRow};
    QTest::newRow("NaN coefficient: no curve") << QList<double>{1, kNaN} << 1.0 << "Kp=nan" << "deadTime=--"
                                               << QList<int>{kNoRow, kNoRow, kNoRow, kNoRow};
    QTest::newRow("infinite coefficient: no curve") << QList<double>{1, kInf} << 1.0 << "Kp=inf" << "deadTime=--"
                                                    << QList<int>{kNoRow, kNoRow, kNoRow, kNoRow};
    // Kp = 1e-300: the first share overflows; no point gets a row.
    QTest::newRow("share overflows") << QList<double>{1e300, -1e300, 1e-300} << 0.0 << "Kp=0.0000"
                                     << "deadTime=0" << QList<int>{kNoRow, kNoRow, kNoRow, kNoRow};
    // Kp = 1: p(0) = 1e11 per cent is bounded, p(1) = 100 is exact again.
    QTest::newRow("far overshoot is bounded") << QList<double>{1e9, 1 - 1e9} << 0.0 << "Kp=1.0000"
                                              << "deadTime=0"
                                              << QList<int>{int(models::kPercentLimit), 100, 100, 100};
}

void ModelPagesTest::pairResponse()
{
    QFETCH(QList<double>, head);
    QFETCH(double, rest);
    QFETCH(QString, gainText);
    QFETCH(QString, deadTimeText);
    QFETCH(QList<int>, percent);

    const models::PairResponse r = models::ComputeResponse(Pair(head, rest));
    QCOMPARE(models::GainText(r.gain), gainText);
    QCOMPARE(models::DeadTimeText(r), deadTimeText);
    const size_t points[] = {0, 1, 2, 44};
    for (size_t n = 0; n < 4; ++n) {
        const size_t t = points[n];
        const int expected = percent[static_cast<int>(n)];
        QCOMPARE(r.valid[t], expected != kNoRow);
        if (expected != kNoRow) QCOMPARE(r.percent[t], expected);
    }
}

void ModelPagesTest::statusRow_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("row");
    QTest::newRow("good") << 0 << 700 << 667;
    QTest::newRow("slot not written") << -1 << 700 << 670;
    QTest::newRow("no model") << -2 << 700 << 673;
    QTest::newRow("allocation failed") << 1 << 700 << 663;
    QTest::newRow("delete failed") << 13 << 700 << 623;
    QTest::newRow("page height 0") << 5 << 0 << 0;
}

void ModelPagesTest::statusRow()
{
    QFETCH(int, status);
    QFETCH(int, height);
    QFETCH(int, row);
    QCOMPARE(estimate::StatusRow(status, height), std::optional<int>(row));
}

void ModelPagesTest::nameHit_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("output");  // -1: none
    QTest::newRow("block's first row") << 139 << 700 << -1;
    QTest::newRow("output 0") << 140 << 700 << 0;
    // i = (y - (H/4 - 36)) / 12: output 0 has the eleven rows 140..150.
    QTest::newRow("output 0, last row") << 150 << 700 << 0;
    QTest::newRow("output 1") << 151 << 700 << 1;
    QTest::newRow("output 6") << 222 << 700 << 6;
    QTest::newRow("below the block") << 223 << 700 << -1;
    QTest::newRow("odd height: H/4 truncated") << 141 << 703 << 0;
}

void ModelPagesTest::nameHit()
{
    QFETCH(int, y);
    QFETCH(int, height);
    QFETCH(int, output);
    QCOMPARE(estimate::NameHit(y, height), output < 0 ? std::nullopt : std::optional<int>(output));
}

// ---- Models page -------------------------------------------------------------

void ModelPagesTest::modelsPageWithoutModel()
{
    View_6 page(m_doc.get());
    const QImage image = Draw(page, {1000, 800});
    QCOMPARE(Pixel(image, 500, 500), kModelsGround | 0xFF000000u);
    QCOMPARE(Pixel(image, 182, 300), kModelsGround | 0xFF000000u);  // no grid
    // The one line: dark text on a white box whose corner is (10, 10).
    QCOMPARE(Pixel(image, 10, 10), qRgb(255, 255, 255));
    QCOMPARE(Pixel(image, 9, 10), kModelsGround | 0xFF000000u);
    QCOMPARE(Pixel(image, 10, 9), kModelsGround | 0xFF000000u);
    QVERIFY(HasPixelOf(image, QRect(10, 10, 150, 20), qRgb(0, 0, 0)));
}

void ModelPagesTest::modelsPageDrawsTheModel()
{
    {
        const auto lock = m_doc->LockDocument();
        for (auto& output : m_doc->m_model)
            for (auto& pair : output)
                for (double& a : pair) a = 1;
        // Pair (2, 3) has no gain, pair (0, 0) a NaN coefficient.
        for (double& a : m_doc->m_model[2][3]) a = 0;
        m_doc->m_model[2][3][0] = 1;
        m_doc->m_model[2][3][1] = -1;
        m_doc->m_model[0][0][7] = kNaN;
        m_doc->m_modelRead = 1;
    }
    View_6 page(m_doc.get());
    const QImage image = Draw(page, {1000, 800});
    const QRgb black = qRgb(0, 0, 0);

    // Grid: outline and cell lines, and nothing of it beyond 911 x 722.
    QCOMPARE(Pixel(image, 182, 60), black);
    QCOMPARE(Pixel(image, 910, 60), black);
    QCOMPARE(Pixel(image, 60, 103), black);
    QCOMPARE(Pixel(image, 60, 721), black);
    QCOMPARE(Pixel(image, 911, 60), kModelsGround | 0xFF000000u);
    QCOMPARE(Pixel(image, 60, 722), kModelsGround | 0xFF000000u);

    // Cell (1, 1), origin (182, 103): point t at (183 + 4t, 205 - r(t)), a
    // straight rise from 2 per cent to 100.
    QCOMPARE(Pixel(image, 183, 203), black);                 // t = 0, r = 2
    QCOMPARE(Pixel(image, 183 + 4 * 22, 205 - 51), black);   // t = 22, r = 51
    QCOMPARE(Pixel(image, 183 + 4 * 44, 205 - 100), black); // t = 44, r = 100
    QCOMPARE(Pixel(image, 300, 190), kModelsGround | 0xFF000000u);

    // No curve in the cells without a normalised response; their texts stand.
    QVERIFY(!HasPixelOf(image, QRect(546 + 2, 206 + 40, 178, 60), black));
    QVERIFY(!HasPixelOf(image, QRect(2, 40, 178, 60), black));
    QVERIFY(HasPixelOf(image, QRect(546 + 10, 206 + 10, 80, 20), black));
}

// ---- Estimate page -------------------------------------------------------------

void ModelPagesTest::estimatePageDrawsRingsAndStatus()
{
    {
        const auto lock = m_doc->LockDocument();
        m_doc->m_histIndex = 5;
        for (int s = 0; s < CTarvoDoc::NH; ++s) {
            for (int i = 0; i < CTarvoDoc::NY; ++i) {
                m_doc->m_yHist[s][i] = 1e6;  // far above the page: no pixel
                m_doc->m_yEstHist[s][i] = 1e6;
            }
            m_doc->m_yHist[s][0] = -1.5;     // limits 0.5 / -3.5: row 350 of 700
            m_doc->m_yEstHist[s][0] = -1.5;  // the estimate covers it
            m_doc->m_yHist[s][1] = 0.0;      // limits 1.0 / -3.0: row 175
            m_doc->m_yHist[s][3] = s % 2 == 0 ? kNaN : -1.0;  // points without a row
        }
        m_doc->ypltHI[2] = m_doc->ypltLO[2] = 1.0;  // equal limits: no trace
        for (int s = 0; s < CTarvoDoc::NH; ++s) m_doc->m_mheStatus[s] = -1;
        m_doc->m_mheStatus[5] = 0;
    }
    View_5 page(m_doc.get());
    const QImage image = Draw(page, {1366, 700});
    const tarvo::ui::ChartFrame& frame = page.Frame();
    QCOMPARE(frame.m_plotWidth, 1200);

    QCOMPARE(Pixel(image, 600, 500), frame.Color(tarvo::ui::kPlotBackgroundColor).rgb());
    QCOMPARE(Pixel(image, 1360, 400), frame.Color(tarvo::ui::kPanelBackgroundColor).rgb());
    QCOMPARE(Pixel(image, 600, 350), frame.Color(9).rgb());   // estimate of output 0 over its measurement
    QCOMPARE(Pixel(image, 600, 175), frame.Color(3).rgb());   // measurement of output 1
    QCOMPARE(Pixel(image, 600, 670), qRgb(255, 255, 255));   // status -1 at 201/210 of 700
    QCOMPARE(Pixel(image, 1200, 667), qRgb(255, 255, 255));  // newest status 0 at 200/210
    QCOMPARE(Pixel(image, 600, 667), frame.Color(tarvo::ui::kPlotBackgroundColor).rgb());
    // The status number stands 15 pixels above the bottom, right of the lower limits.
    QVERIFY(HasPixelOf(image, QRect(1200 + 84, 700 - 15, 20, 14), qRgb(255, 255, 255)));
}

// Label rows 12 pixels apart must each show whole: the names, which reach
// below the line, without touching the next row, and the lower limits on the
// page's foot ("-0.5000" last) without being cut.
void ModelPagesTest::estimateLabelRowsShowWhole()
{
    for (int i = 0; i < CTarvoDoc::NY; ++i)
        m_doc->yName[i] = u"gjpq y" + std::u16string(1, char16_t(u'0' + i));
    View_5 page(m_doc.get());
    const QImage image = Draw(page, {1366, 745}).convertToFormat(QImage::Format_RGB32);
    const tarvo::ui::ChartFrame& frame = page.Frame();
    const QRgb panel = frame.Color(tarvo::ui::kPanelBackgroundColor).rgb();
    const auto lock = m_doc->LockDocument();
    for (int i = 0; i < CTarvoDoc::NY; ++i) {
        const QString name = QString::fromStdU16String(m_doc->yName[i]);
        QVERIFY2(tarvo::ui::test::LabelWholeInRow(image, frame.TextColumn(),
                                                  estimate::NameBlockTop(frame.Height()) + 12 * i, name,
                                                  frame.Color(tarvo::ui::kFirstGroupColor + i), panel),
                 qPrintable(name));
        const QString text = estimate::Fixed4(m_doc->ypltLO[i]);
        const int y = tarvo::ui::LowerLabelY(frame.FullBand(), i, estimate::kLowerOffset);
        QVERIFY2(tarvo::ui::test::LabelWholeInRow(image, frame.TextColumn(), y, text,
                                                  frame.Color(tarvo::ui::kFirstGroupColor + i), panel),
                 qPrintable(QStringLiteral("output %1 \"%2\" at y = %3").arg(i).arg(text).arg(y)));
    }
}

void ModelPagesTest::estimateNameClickOpensItsDialog_data()
{
    QTest::addColumn<int>("x");  // from the panel's left edge
    QTest::addColumn<int>("y");
    QTest::addColumn<QString>("title");  // empty: no dialog
    QTest::newRow("above the names") << 40 << 139 << QString();
    QTest::newRow("output 0") << 40 << 140 << "Top End Point Entries";
    QTest::newRow("output 6") << 40 << 222 << "Bottom Reflux Temp Entries";
    QTest::newRow("below the names") << 40 << 223 << QString();
    QTest::newRow("panel's first column") << 0 << 150 << QString();
    QTest::newRow("next column") << 1 << 150 << "Top End Point Entries";
}

void ModelPagesTest::estimateNameClickOpensItsDialog()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(QString, title);

    View_5 page(m_doc.get());
    page.resize(1366, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.OnInitialUpdate();
    QString seen;
    QTimer operatorTimer;
    operatorTimer.setInterval(5);
    connect(&operatorTimer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<CyInputs*>(QApplication::activeModalWidget())) {
            seen = dialog->windowTitle();
            dialog->m_editPlotHI->setText(QStringLiteral("99"));
            dialog->reject();  // Cancel leaves the document as it was
        }
    });
    operatorTimer.start();
    QTest::mouseClick(&page, Qt::LeftButton, Qt::NoModifier, QPoint(page.Frame().m_panelRect.left + x, y));
    operatorTimer.stop();
    QCOMPARE(seen, title);
    const auto lock = m_doc->LockDocument();
    QCOMPARE(m_doc->ypltHI[0], 0.5);
}

// A cycle holding the document does not stall a paint: the page draws what
// it read last and paints again once the cycle lets go.
void ModelPagesTest::paintDoesNotWaitForARunningTick()
{
    View_5 estimatePage(m_doc.get());
    View_6 modelsPage(m_doc.get());
    Draw(estimatePage, {1366, 700});
    Draw(modelsPage, {1000, 800});

    std::promise<void> locked, release;
    std::thread tick([&] {
        const auto lock = m_doc->LockDocument();
        m_doc->m_modelRead = 1;
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();
    Draw(estimatePage, {1366, 700});
    const QImage during = Draw(modelsPage, {1000, 800});
    QCOMPARE(Pixel(during, 10, 10), qRgb(255, 255, 255));  // still the no-model line
    QCOMPARE(Pixel(during, 0, 0), kModelsGround | 0xFF000000u);
    release.set_value();
    tick.join();
    QCOMPARE(Pixel(Draw(modelsPage, {1000, 800}), 0, 0), qRgb(0, 0, 0));  // the grid's corner
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    CTarvoApp::UseCNumberFormat();
    ModelPagesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ModelPagesTest.moc"
