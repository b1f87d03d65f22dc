// The viewer's "Tables" form, tab view, frame and load messages, headless.
#include "CMainFrame.h"
#include "CPendrelApp.h"
#include "CPendrelDoc.h"
#include "CPendrelView.h"
#include "FormLook.h"
#include "RunFolder.h"
#include "View_1.h"
#include "View_2.h"
#include "View_3.h"
#include "View_4.h"
#include "tests/TallFallbackFont.h"
#include "tests/TextFit.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QTabBar>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <set>

namespace {

// A document as the loader leaves it, without files.
void FillDocument(CPendrelDoc& doc)
{
    viewer_test::FillParameters(doc);
    doc.m_nPoints = 1;
    doc.m_type[2] = 4;
    doc.m_type[3] = 0;
    doc.yBad[5] = 2;
    doc.yOff[5] = 2;
    doc.uDV[4] = 2;
    doc.uIrvSel[4] = 2;
    doc.ysTraj[6] = 180;
    doc.epsMHE[0] = 1e-11;
    doc.jac_epsMPC = 5e-13;
    doc.yName[0] = u"A very long tag name that wraps";
}

QString TextOf(const std::vector<View_2::CellText>& texts, int id)
{
    for (const auto& cell : texts)
        if (cell.id == id) return cell.text;
    return QStringLiteral("<none>");
}

}  // namespace

class ViewerFormTest : public QObject {
    Q_OBJECT
private slots:
    // Ideographs, which the form font lacks, are drawn in a fallback font
    // whose lines are taller than the form font's.
    void initTestCase()
    {
        QVERIFY(tarvo::ui::test::UseTallFallbackFor(tarvo::ui::MakeFormFont(QStringLiteral("Consolas"), 10)));
    }

    // The process locale is left as QApplication set it from the environment
    // (the de_DE run has a decimal comma): the cells must not depend on it.

    void cellTexts_data();
    void cellTexts();
    void everyCellOnceAndInPaintOrder();
    void paintWritesCellsInGreyLook();
    void longNameWraps();
    void nameWithoutBlanksWrapsInsideTheWord_data();
    void nameWithoutBlanksWrapsInsideTheWord();
    void longNamesCoverNoOtherControl_data();
    void longNamesCoverNoOtherControl();
    void everyTextStandsWhole_data();
    void everyTextStandsWhole();
    void frameAndTabs();
    void loadMessages_data();
    void loadMessages();
};

void ViewerFormTest::cellTexts_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("count 1") << 1000 << "1";
    QTest::newRow("name Y1") << 1002 << QString::fromUtf16(u"Y1 Top Draw \u00e9");
    QTest::newRow("name U4") << 1012 << "U4";
    QTest::newRow("setpoint Y0") << 1013 << "10.01000";
    QTest::newRow("type 4") << 1043 << "4";
    QTest::newRow("type 0") << 1044 << "0";
    QTest::newRow("yBad 1") << 1069 << "BAD";
    QTest::newRow("yBad 0") << 1068 << "GOOD";
    QTest::newRow("yBad 2") << 1073 << "BAD";
    QTest::newRow("yOff 1") << 1124 << "OFF";
    QTest::newRow("yOff 0") << 1125 << "ON";
    QTest::newRow("yOff 2") << 1129 << "OFF";
    QTest::newRow("uDV 1") << 1143 << "DV";
    QTest::newRow("uDV 0") << 1144 << "MV";
    QTest::newRow("uDV 2") << 1147 << "DV";
    QTest::newRow("uIrvSel 0") << 1163 << "OFF";
    QTest::newRow("uIrvSel 1") << 1164 << "ON";
    QTest::newRow("uIrvSel 2") << 1167 << "ON";
    QTest::newRow("uBad 0") << 1138 << "GOOD";
    QTest::newRow("ysTraj 180") << 1040 << "180.00000";
    QTest::newRow("mhe R1 Y6") << 1123 << "70.90000";
    QTest::newRow("MPC E Y0") << 1131 << "10.05000";
    QTest::newRow("Delta U^ U0") << 1048 << "-99.60000";
    QTest::newRow("IRV Target U1") << 1159 << "-199.10000";
    QTest::newRow("MPC F U0") << 1153 << "-99.99000";
    QTest::newRow("PID Filter U4") << 1177 << "-499.70000";
    QTest::newRow("epsMHE 1e-11") << 1180 << "1.0E-11";
    QTest::newRow("epsMHE[5]") << 1185 << "6.0E-03";
    QTest::newRow("epsMPC[0]") << 1186 << "1.0E-06";
    QTest::newRow("jac_epsMHE") << 1178 << "1.0E-09";
    QTest::newRow("jac_epsMPC 5e-13") << 1179 << "5.0E-13";
}

void ViewerFormTest::cellTexts()
{
    QFETCH(int, id);
    QFETCH(QString, text);
    CPendrelDoc doc;
    FillDocument(doc);
    QCOMPARE(TextOf(View_2::CellTexts(doc), id), text);
}

void ViewerFormTest::everyCellOnceAndInPaintOrder()
{
    CPendrelDoc doc;
    FillDocument(doc);
    doc.m_nPoints = 65535;
    const auto texts = View_2::CellTexts(doc);
    QCOMPARE(texts.size(), size_t{192});
    std::set<int> ids;
    for (const auto& cell : texts)
        ids.insert(cell.id);
    QCOMPARE(ids.size(), size_t{192});
    QCOMPARE(*ids.begin(), 1000);
    QCOMPARE(*ids.rbegin(), 1191);  // 1000..1191, each once
    QCOMPARE(texts.front().text, QStringLiteral("65535"));
    // Output by output, then input by input, then the tolerances pairwise.
    QCOMPARE(texts[1].id, 1001);
    QCOMPARE(texts[2].id, 1013);
    QCOMPARE(texts[17].id, 1002);
    QCOMPARE(texts[1 + 112].id, 1008);
    QCOMPARE(texts[1 + 112 + 1].id, 1048);
    QCOMPARE(texts[1 + 112 + 65].id, 1180);
    QCOMPARE(texts[1 + 112 + 66].id, 1186);
    QCOMPARE(texts[190].id, 1178);
    QCOMPARE(texts[191].id, 1179);
}

void ViewerFormTest::paintWritesCellsInGreyLook()
{
    CPendrelDoc doc;
    FillDocument(doc);
    View_2 form(&doc);
    form.resize(1364, 700);
    form.grab();  // a paint writes the cells
    for (const auto& cell : View_2::CellTexts(doc))
        QCOMPARE(form.Cell(cell.id)->text(), cell.text);

    // A value changed in the document shows at the next paint.
    doc.m_nPoints = 42;
    QCOMPARE(form.Cell(1000)->text(), QStringLiteral("1"));
    const QImage image = form.grab().toImage();
    QCOMPARE(form.Cell(1000)->text(), QStringLiteral("42"));

    // Grey background; the count cell's text in light grey on it.
    const QRgb grey = qRgb(100, 100, 100);
    QCOMPARE(QColor(image.pixel(2, 2)).rgb(), grey);
    QCOMPARE(QColor(image.pixel(image.width() - 3, image.height() - 3)).rgb(), grey);
    QLabel* count = form.Cell(1000);
    const QRect cellRect(count->mapTo(&form, QPoint(0, 0)), count->size());
    int brightest = 0;
    QRgb brightestPixel = grey;
    for (int y = cellRect.top(); y <= cellRect.bottom(); ++y)
        for (int x = cellRect.left(); x <= cellRect.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qGray(p) > brightest) {
                brightest = qGray(p);
                brightestPixel = p;
            }
        }
    QCOMPARE(QColor(brightestPixel).rgb(), qRgb(210, 210, 210));
}

void ViewerFormTest::longNameWraps()
{
    CPendrelDoc doc;
    FillDocument(doc);
    View_2 form(&doc);
    form.grab();
    QLabel* name = form.Cell(1001);
    QLabel* value = form.Cell(1013);
    QVERIFY(name->wordWrap());
    // The name cell is 17 dialog units high, a value cell 8: room for two lines.
    QVERIFY(name->height() >= 2 * value->height());
    QVERIFY(name->heightForWidth(name->width()) > value->height());
}

// A tag name without a blank that is wider than its cell goes on in the
// cell's second line: the grab of the form shows every character of it. Each
// line is whole and stands a line of the form font below the one before, also
// in ideographs, which a fallback font taller than the form font draws.
void ViewerFormTest::nameWithoutBlanksWrapsInsideTheWord_data()
{
    QTest::addColumn<int>("cell");
    QTest::addColumn<QString>("name");
    QTest::newRow("output 0") << 1001 << QStringLiteral("ABCDEFGHIJKLMNOPQR");
    QTest::newRow("output 6") << 1007 << QStringLiteral("WWWWWWWWWWWWWWWWWW");
    QTest::newRow("input 0, the narrowest") << 1008 << QStringLiteral("WWWWWWWWWWWWWWWWWW");
    QTest::newRow("input 4") << 1012 << QStringLiteral("ABCDEFGHIJKLMNOPQR");
    const QString ideographs = tarvo::ui::test::kIdeographName.left(10);  // two lines of every name cell
    QTest::newRow("output 0 in ideographs") << 1001 << ideographs;
    QTest::newRow("input 0 in ideographs, the narrowest") << 1008 << ideographs;
}

void ViewerFormTest::nameWithoutBlanksWrapsInsideTheWord()
{
    QFETCH(int, cell);
    QFETCH(QString, name);
    CPendrelDoc doc;
    FillDocument(doc);
    for (auto& y : doc.yName) y = name.toStdU16String();
    for (auto& u : doc.uName) u = name.toStdU16String();
    View_2 form(&doc);
    form.resize(1364, 700);
    form.grab();  // a paint writes the cells
    QLabel* label = form.Cell(cell);
    QCOMPARE(label->text(), name);
    QVERIFY(QFontMetrics(label->font()).horizontalAdvance(name) > label->width());
    const QImage image = form.Surface()->grab().toImage().copy(label->geometry());
    const QString misdrawn = tarvo::ui::test::NameCellMisdrawn(image, label, name);
    QVERIFY2(misdrawn.isEmpty(), qPrintable(misdrawn));
}

// No static's text covers another control's: with tag names of 28 to 40
// characters on every output and input, more lines than a name cell holds,
// every control but the name cells shows the pixels it shows with one-letter
// names, also with Hebrew and Arabic names and with a first line that rises
// above the form font's ascent.
void ViewerFormTest::longNamesCoverNoOtherControl_data()
{
    QTest::addColumn<QStringList>("names");  // taken in turn by the outputs, then the inputs
    QTest::newRow("names with blanks") << QStringList{QStringLiteral("Bottom Reflux Temp Controller"),
                                                      QStringLiteral("Intermediate Reflux Duty Valve")};
    QTest::newRow("28 letters without a blank") << QStringList{QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZAB")};
    QTest::newRow("40 W") << QStringList{QString(40, QLatin1Char('W'))};
    QTest::newRow("16 ideographs") << QStringList{tarvo::ui::test::kIdeographName};
    QTest::newRow("right to left and mixed")
        << QStringList{tarvo::ui::test::kArabicName, tarvo::ui::test::kHebrewName, tarvo::ui::test::kMixedName};
    QTest::newRow("a first line rising above the form font")
        << QStringList{tarvo::ui::test::kRisingName + QStringLiteral(" Bottom Reflux Temp gjpq")};
}

void ViewerFormTest::longNamesCoverNoOtherControl()
{
    QFETCH(QStringList, names);
    CPendrelDoc doc;
    FillDocument(doc);
    View_2 form(&doc);
    form.resize(1364, 700);
    QList<QWidget*> nameCells;
    for (int i = 0; i < CPendrelDoc::NY; ++i) nameCells << form.Cell(View_2::s_yCellIds[0][i]);
    for (int j = 0; j < CPendrelDoc::NU; ++j) nameCells << form.Cell(View_2::s_uCellIds[j]);
    QVERIFY(!nameCells.contains(nullptr));
    const auto grabWithNames = [&](const std::function<QString(int k)>& nameOf) {
        for (int i = 0; i < CPendrelDoc::NY; ++i) doc.yName[i] = nameOf(i).toStdU16String();
        for (int j = 0; j < CPendrelDoc::NU; ++j) doc.uName[j] = nameOf(CPendrelDoc::NY + j).toStdU16String();
        form.grab();  // a paint writes the cells
        return form.Surface()->grab().toImage();
    };
    const QImage shortNames = grabWithNames([](int) { return QStringLiteral("Y"); });
    const QImage longNames = grabWithNames([&names](int k) { return names.at(k % names.size()); });
    QCOMPARE(form.Cell(View_2::s_uCellIds[0])->text(), names.at(CPendrelDoc::NY % names.size()));
    const QStringList covered = tarvo::ui::test::ControlsDrawnDifferently(form.Surface(), shortNames, longNames, nameCells);
    QVERIFY2(covered.isEmpty(), qPrintable(covered.join(QLatin1Char('\n'))));
}

// Every label and cell stands whole at the longest value it shows, as the
// console's forms and dialogs are checked (console_text_fit_tests): names of
// 18 characters (the longest defaults, and as long without a blank, which
// wrap inside the word), "%.5f" values of nine characters, tolerances of
// seven ("9.9E-99"), the count at 63999.
void ViewerFormTest::everyTextStandsWhole_data()
{
    QTest::addColumn<QString>("yName");
    QTest::addColumn<QString>("uName");
    QTest::newRow("names with blanks") << QStringLiteral("Bottom Reflux Temp") << QStringLiteral("Bottom Reflux Duty");
    QTest::newRow("names without blanks") << QStringLiteral("ABCDEFGHIJKLMNOPQR")
                                          << QStringLiteral("WWWWWWWWWWWWWWWWWW");
}

void ViewerFormTest::everyTextStandsWhole()
{
    QFETCH(QString, yName);
    QFETCH(QString, uName);
    CPendrelDoc doc;
    FillDocument(doc);
    doc.m_nPoints = 63999;
    for (int i = 0; i < CPendrelDoc::NY; ++i) {
        doc.yName[i] = yName.toStdU16String();
        for (double* v : {&doc.ys[i], &doc.ysH[i], &doc.ysL[i], &doc.ysTraj[i], &doc.ymheHI[i], &doc.ymheLO[i],
                          &doc.m_P1[i], &doc.m_P2[i], &doc.m_Q1[i], &doc.m_Q2[i], &doc.m_R1[i], &doc.m_E[i]})
            *v = -10.5;
        doc.m_type[i] = 4;
        doc.yBad[i] = 0;
        doc.yOff[i] = 1;
    }
    for (int j = 0; j < CPendrelDoc::NU; ++j) {
        doc.uName[j] = uName.toStdU16String();
        for (double* v : {&doc.DumpcHI[j], &doc.DumpcLO[j], &doc.umpcHI[j], &doc.umpcLO[j], &doc.usTraj[j],
                          &doc.usIrv[j], &doc.m_F[j], &doc.m_G[j], &doc.rs[j]})
            *v = -10.5;
        doc.uBad[j] = 0;
        doc.uDV[j] = 1;
        doc.uIrvSel[j] = 0;
    }
    for (int k = 0; k < tarvo::kSolverEps; ++k) {
        doc.epsMHE[k] = 9.9e-99;
        doc.epsMPC[k] = 9.9e-99;
    }
    doc.jac_epsMHE = 9.9e-99;
    doc.jac_epsMPC = 9.9e-99;
    View_2 form(&doc);
    form.resize(1364, 700);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.grab();  // a paint writes the cells
    QCOMPARE(form.Cell(1013)->text(), QStringLiteral("-10.50000"));
    QCOMPARE(form.Cell(1178)->text(), QStringLiteral("9.9E-99"));
    QCOMPARE(form.Cell(1000)->text(), QStringLiteral("63999"));
    QCOMPARE(form.Cell(1001)->text(), yName);
    QCOMPARE(form.Cell(1012)->text(), uName);
    const QStringList cut = tarvo::ui::test::TextsCutShort(&form);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
}

void ViewerFormTest::frameAndTabs()
{
    CPendrelDoc doc;
    FillDocument(doc);
    CMainFrame frame(&doc);
    QCOMPARE(frame.windowTitle(), QStringLiteral("Pendrel"));
    QCOMPARE(frame.size(), QSize(1382, 784));
    QVERIFY(!(frame.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(frame.menuWidget() == nullptr || !frame.menuWidget()->isVisible());
    CPendrelView* view = frame.View();
    QCOMPARE(view->GetDocument(), &doc);
    QCOMPARE(view->tabPosition(), QTabWidget::South);
    const QStringList tabs = {QStringLiteral("Tables"), QStringLiteral("yn__un"), QStringLiteral("xx__dx"),
                              QStringLiteral("Usr1r2")};
    QCOMPARE(view->count(), tabs.size());
    for (int t = 0; t < view->count(); ++t)
        QCOMPARE(view->tabText(t), tabs.at(t));
    QCOMPARE(view->currentIndex(), 0);
    QVERIFY(qobject_cast<View_2*>(view->widget(0)) != nullptr);
    QVERIFY(qobject_cast<View_4*>(view->widget(1)) != nullptr);
    QVERIFY(qobject_cast<View_1*>(view->widget(2)) != nullptr);
    QVERIFY(qobject_cast<View_3*>(view->widget(3)) != nullptr);
}

void ViewerFormTest::loadMessages_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("exitCode");
    using R = CPendrelDoc::LoadResult;
    QTest::newRow("failed") << int(R::Failed) << "Failed to create empty document." << CPendrelApp::kExitNoDocument;
    QTest::newRow("count 0") << int(R::BadCount) << "Size of data > 100000\nOr may be reading the wrong file"
                             << CPendrelApp::kExitOk;
    QTest::newRow("MHE array") << int(R::MheAllocation) << "MHEline allocation" << CPendrelApp::kExitOk;
    QTest::newRow("MPC array") << int(R::MpcAllocation) << "MPCline allocation" << CPendrelApp::kExitOk;
    QTest::newRow("PLT array") << int(R::PltAllocation) << "PLTline allocation" << CPendrelApp::kExitOk;
}

void ViewerFormTest::loadMessages()
{
    QFETCH(int, result);
    QFETCH(QString, text);
    QFETCH(int, exitCode);
    QString seenTitle, seenText;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    bool seenOwner = true;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        seenTitle = box->windowTitle();
        seenText = box->text();
        seenIcon = box->icon();
        seenOwner = box->parentWidget() != nullptr;
        box->accept();
    });
    QCOMPARE(CPendrelApp::ReportLoadResult(static_cast<CPendrelDoc::LoadResult>(result)), exitCode);
    QCOMPARE(seenTitle, QStringLiteral("Pendrel"));
    QCOMPARE(seenText, text);
    QCOMPARE(seenIcon, QMessageBox::Warning);
    QVERIFY(!seenOwner);
}

QTEST_MAIN(ViewerFormTest)
#include "ViewerFormTest.moc"
