// The "Tables" and "Varnox" pages: the text of every kind of cell at the
// defaults and after a cycle, the click maps, the form templates and their
// placement, the loop buttons, "ReadModel", the grey look, and that a paint
// never waits for a running cycle.
#include "ConsoleFrameTestSupport.h"

#include "CTarvoDoc.h"
#include "CellFormat.h"
#include "DialogUnits.h"
#include "EditSequence.h"
#include "FormLook.h"
#include "TablesForm.h"
#include "VarnoxForm.h"
#include "View_3.h"
#include "View_7.h"
#include "tests/TallFallbackFont.h"
#include "tests/TextFit.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>

// Lets EditRoutine values sit in QTest data columns and QFETCH.
Q_DECLARE_METATYPE(EditRoutine)

using tarvo::console::CellEdit;
using tarvo::console::ControlKind;
using tarvo::console::FindCellEdit;
using tarvo::console::FormControl;
using tarvo::console::FormTemplate;
namespace tables = tarvo::console::tables;
namespace varnox = tarvo::console::varnox;

namespace {

// A document without timer and without plant (every test program has a plant
// link of its own) in a fresh data folder, so it starts from the defaults and
// whatever it saves stays in the folder.
struct DocHome {
    TempDataFolder folder;  // made first, removed last
    // false: the document is built without a running plant.
    std::unique_ptr<CTarvoDoc> doc = MakeDocument(false);
    QString File(const char* name) const { return folder.File(name); }
};

QStringList Messages(const CTarvoDoc& doc)  // newest first, without the "hh:mm:ss :: " stamp
{
    // Taken for the whole copy, because the log may be written from another thread.
    std::lock_guard lock(doc.m_messagesLock);
    QStringList texts;
    for (const std::u16string_view line : doc.m_messages) {
        const QString text = QString::fromStdU16String(std::u16string(line));
        const qsizetype stamp = text.indexOf(QStringLiteral(" :: "));
        // Strips up to the first " :: "; a line without one is kept whole.
        texts << (stamp >= 0 ? text.mid(stamp + 4) : text);
    }
    return texts;
}

QString CellText(QWidget* page, int id)
{
    QWidget* control = nullptr;
    // Either page type works; any other widget finds no control.
    if (auto* tablesPage = qobject_cast<View_3*>(page)) control = tablesPage->Control(id);
    if (auto* varnoxPage = qobject_cast<View_7*>(page)) control = varnoxPage->Control(id);
    auto* label = qobject_cast<QLabel*>(control);
    // A missing or non-label control gives a text naming the id, so a failed comparison shows
    // which cell it was instead of crashing.
    return label ? label->text() : QStringLiteral("<no cell %1>").arg(id);
}

// The document's state after one cycle and a few operator changes.
void SimulateTick(CTarvoDoc& doc)
{
    // Written under the document lock, as a cycle would.
    const auto lock = doc.LockDocument();
    doc.m_closedLoop = 1;
    doc.m_counter = 63999;
    // The status cells show the slot at m_histIndex, so slot 5 is the one the Varnox rows expect
    // to see.
    doc.m_histIndex = 5;
    doc.m_mheStatus[5] = 0;
    doc.m_mpcStatus[5] = -2;
    // A value in another slot, so a page that read the wrong slot would show 3.
    doc.m_mheStatus[4] = 3;  // an older slot: never shown
    doc.m_yCur[0] = -12.3456789;
    doc.m_yCur[6] = 1e6;
    doc.m_uCur[4] = 0.000004;
    doc.us[1] = 0.25;
    doc.ysTraj[0] = 8;
    doc.m_type[3] = 4;
    // Markup in a name must be shown literally, not rendered.
    doc.yName[5] = u"Tag & <b>name</b>";
    // An empty name must leave its cell empty, not show the template text.
    doc.uName[2] = u"";
    doc.yBad[3] = 1;
    doc.yOff[6] = 1;
    doc.uBad[2] = 1;
    doc.uDV[0] = 1;
    doc.uIrvSel[4] = 1;
    doc.epsMPC[5] = 2.5e-7;
    doc.jac_epsMHE = 0;
    doc.rs[3] = 1;
    doc.m_E[2] = 123456.789;
}

// Whether `area` holds a pixel of `colour`, give or take the antialiasing of
// a thin glyph stroke that never quite covers a whole pixel.
bool HasPixel(const QImage& image, const QRect& area, QRgb colour, int tolerance = 12)
{
    // Both edges are inclusive, so every pixel of the control's geometry is scanned.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Each channel may differ by up to the tolerance, which lets anti-aliased glyph edges
            // count.
            if (qAbs(qRed(p) - qRed(colour)) <= tolerance && qAbs(qGreen(p) - qGreen(colour)) <= tolerance &&
                qAbs(qBlue(p) - qBlue(colour)) <= tolerance)
                return true;
        }
    return false;
}

void CheckTemplateShape(const FormTemplate& form, int cells, int notify, int buttons, int labels)
{
    // Counts each control by kind. Notify is counted separately, and only cells may carry it.
    int nCells = 0, nNotify = 0, nButtons = 0, nLabels = 0;
    QSet<int> ids;
    const QRect formRect(QPoint(0, 0), form.sizeDlu);
    for (const FormControl& control : form.controls) {
        if (control.kind == ControlKind::Cell) ++nCells;
        if (control.kind == ControlKind::Button) ++nButtons;
        if (control.kind == ControlKind::Label) ++nLabels;
        if (control.notify) ++nNotify;
        QVERIFY2(!control.notify || control.kind == ControlKind::Cell, qPrintable(control.text));
        // The whole control rectangle, not only its corner, must lie within the form size.
        QVERIFY2(formRect.contains(control.dlu), qPrintable(QStringLiteral("%1 '%2' leaves the form")
                                                              .arg(control.id).arg(control.text)));
        // Controls without an id share kNoControlId, so only real ids are checked for duplicates.
        if (control.id != tarvo::console::kNoControlId) {
            QVERIFY2(!ids.contains(control.id), qPrintable(QString::number(control.id)));
            ids.insert(control.id);
        }
    }
    QCOMPARE(nCells, cells);
    QCOMPARE(nNotify, notify);
    QCOMPARE(nButtons, buttons);
    QCOMPARE(nLabels, labels);
}

// The click map covers exactly the notify cells, each once.
void CheckClickMapMatchesTemplate(const std::vector<CellEdit>& map, const FormTemplate& form)
{
    QSet<int> mapped;
    for (const CellEdit& edit : map) {
        // A second map entry for one id fails here.
        QVERIFY2(!mapped.contains(edit.id), qPrintable(QString::number(edit.id)));
        mapped.insert(edit.id);
        const FormControl* control = form.Find(edit.id);
        // Each mapped id must be a notify control of the template.
        QVERIFY2(control && control->notify, qPrintable(QString::number(edit.id)));
    }
    for (const FormControl& control : form.controls)
        if (control.notify) QVERIFY2(mapped.contains(control.id), qPrintable(QString::number(control.id)));
}

}  // namespace

class FormPagesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The C numeric locale makes number texts use a decimal point;
        // numbersKeepTheDecimalPointUnderACommaLocale changes it for its own duration only.
        std::setlocale(LC_NUMERIC, "C");
        QLocale::setDefault(QLocale::c());
        // Ideographs, which the form font lacks, are drawn in a fallback font
        // whose lines are taller than the form font's.
        QVERIFY(tarvo::ui::test::UseTallFallbackFor(tarvo::ui::MakeFormFont(QStringLiteral("Consolas"), 10)));
    }

    // --- cell texts ----------------------------------------------------------
    void tablesCellText_data();
    void tablesCellText();
    void varnoxCellText_data();
    void varnoxCellText();
    void everyCellIsWrittenAtFirstPaint();
    void cellsFollowTheDocumentAtTheNextPaintOnly();
    void numbersKeepTheDecimalPointUnderACommaLocale();

    // --- templates and click maps ---------------------------------------------
    void templatesHaveTheirControls();
    void readModelLabelNamesTheRealFile();
    void cellIdTablesFollowTheirLayout_data();
    void cellIdTablesFollowTheirLayout();
    void templatePositions_data();
    void templatePositions();
    void controlsArePlacedInDialogUnitsOfTheFormFont();
    void clickMap_data();
    void clickMap();
    void clickMapsCoverTheNotifyCells();
    void clickOpensTheRowsDialog_data();
    void clickOpensTheRowsDialog();

    // --- buttons ------------------------------------------------------------------
    void loopButtons_data();
    void loopButtons();
    void readModelButton_data();
    void readModelButton();

    // --- look and painting ------------------------------------------------------
    void greyFormLook();
    void namesWithoutBlanksWrapInsideTheWord_data();
    void namesWithoutBlanksWrapInsideTheWord();
    void longNamesCoverNoOtherControl_data();
    void longNamesCoverNoOtherControl();
    void paintDoesNotWaitForARunningTick();
};

// ---------------------------------------------------------------------------
// Cell texts

void FormPagesTest::tablesCellText_data()
{
    QTest::addColumn<bool>("afterTick");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    const auto row = [](const char* name, bool tick, int id, const char* text) {
        QTest::newRow(name) << tick << id << QString::fromUtf8(text);
    };
    // Rows without a tick show the defaults of a fresh document at the first paint.
    row("default loop status", false, 1077, "OpenLoop");
    row("default counter", false, 1111, "0");
    row("default name Y0", false, 1078, "Top End Point");
    row("default name Y6", false, 1084, "Bottom Reflux Temp");
    row("default ypltHI[2]", false, 1005, "1.50000");
    row("default ypltHI[6]", false, 1009, "3.50000");
    row("default ypltLO[0]", false, 1010, "-3.50000");
    row("default m_yCur[0]", false, 1065, "0.00000");
    row("default ys[3]", false, 1020, "0.00000");
    row("default ysH[1]", false, 1025, "1.00000");
    row("default ysL[6]", false, 1037, "-1.00000");
    // Fixed-point values always show five decimals, even for a whole number such as 180.
    row("default ysTraj[0] five decimals", false, 1038, "180.00000");
    // The control type is an integer, shown without decimals.
    row("default m_type[0] integer", false, 1286, "0");
    row("default name U0", false, 1085, "Top Draw");
    row("default name U4", false, 1089, "Upper Reflux Duty");
    row("default upltHI[4]", false, 1049, "1.20000");
    row("default upltLO[1]", false, 1051, "-0.95000");
    row("default m_uCur[0]", false, 1072, "0.00000");
    row("default us[0]", false, 1055, "0.00000");
    row("default DumpcHI[2]", false, 1173, "0.10000");
    row("default DumpcLO[4]", false, 1180, "-0.10000");
    row("default umpcHI[0]", false, 1181, "1.00000");
    row("default umpcLO[4]", false, 1190, "-1.00000");

    row("tick loop closed", true, 1077, "ClosedLoop");
    row("tick counter", true, 1111, "63999");
    // -12.3456789 is rounded at the fifth decimal to -12.34568.
    row("tick m_yCur[0] rounded", true, 1065, "-12.34568");
    // A large value stays in fixed notation: 1e6 prints as 1000000.00000.
    row("tick m_yCur[6] large", true, 1071, "1000000.00000");
    // 0.000004 rounds to zero at five decimals.
    row("tick m_uCur[4] below the fifth decimal", true, 1076, "0.00000");
    row("tick us[1]", true, 1056, "0.25000");
    row("tick ysTraj[0]", true, 1038, "8.00000");
    row("tick m_type[3]", true, 1289, "4");
    row("tick name as plain text", true, 1083, "Tag & <b>name</b>");
    row("tick empty name", true, 1087, "");
    row("tick untouched ypltHI[0]", true, 1003, "0.50000");
}

void FormPagesTest::tablesCellText()
{
    QFETCH(bool, afterTick);
    QFETCH(int, id);
    QFETCH(QString, text);
    DocHome home;
    View_3 page(home.doc.get());
    // The first paint writes the cells, as when the tab view first shows the page.
    page.grab();  // the first paint, as the tab view shows the page
    if (afterTick) {
        SimulateTick(*home.doc);
        // The update notice followed by a paint brings the new values;
        // cellsFollowTheDocumentAtTheNextPaintOnly shows that without a paint nothing changes.
        page.OnUpdate();
        page.grab();
    }
    QCOMPARE(CellText(&page, id), text);
}

void FormPagesTest::varnoxCellText_data()
{
    QTest::addColumn<bool>("afterTick");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    const auto row = [](const char* name, bool tick, int id, const char* text) {
        QTest::newRow(name) << tick << id << QString::fromUtf8(text);
    };
    row("default loop status", false, 1077, "OpenLoop");
    row("default counter", false, 1111, "0");
    // Before any cycle both solver statuses read -1.
    row("default MHE status before any cycle", false, 1300, "-1");
    row("default MPC status before any cycle", false, 1301, "-1");
    row("default name Y3", false, 1081, "Upper Reflux Temp");
    row("default m_yCur[1]", false, 1066, "0.00000");
    row("default yBad[0]", false, 1222, "GOOD");
    row("default ymheHI[6]", false, 1236, "0.10000");
    row("default ymheLO[0]", false, 1237, "-0.10000");
    row("default m_P1[0]", false, 1244, "1.00000");
    row("default m_P2[1]", false, 1252, "1.00000");
    row("default m_Q1[2]", false, 1260, "1.00000");
    row("default m_Q2[3]", false, 1268, "1.00000");
    row("default m_R1[4]", false, 1276, "1.00000");
    row("default yOff[0]", false, 1279, "ON");
    row("default m_type[6]", false, 1292, "0");
    row("default m_E[6]", false, 1299, "1.00000");
    row("default name U1", false, 1086, "Side Draw");
    row("default m_uCur[2]", false, 1074, "0.00000");
    row("default uBad[0]", false, 1196, "GOOD");
    row("default uDV[0]", false, 1195, "MV");
    row("default uDV[1]", false, 1201, "MV");
    row("default usTraj[0]", false, 1194, "180.00000");
    row("default usIrv[0]", false, 1193, "0.00000");
    row("default m_F[0]", false, 1192, "1.00000");
    row("default uIrvSel[0]", false, 1338, "OFF");
    row("default m_G[4]", false, 1220, "1.00000");
    row("default rs[0]", false, 1060, "0.60000");
    // Cells print exponent values with one decimal, while the log (see EditSequenceTest) uses
    // five.
    row("default jac_epsMHE", false, 1302, "2.0E-12");
    row("default jac_epsMPC", false, 1303, "5.0E-13");
    row("default epsMHE[0]", false, 1304, "1.0E-11");
    row("default epsMHE[5]", false, 1310, "1.0E-11");
    row("default epsMPC[0]", false, 1305, "1.0E-11");
    row("default epsMPC[5]", false, 1315, "1.0E-11");

    row("tick loop closed", true, 1077, "ClosedLoop");
    row("tick counter", true, 1111, "63999");
    // Slot 5, the one at m_histIndex, gives 0 and -2; the 3 in slot 4 stays hidden.
    row("tick MHE status of the newest slot", true, 1300, "0");
    row("tick MPC status of the newest slot", true, 1301, "-2");
    row("tick m_yCur[0]", true, 1065, "-12.34568");
    row("tick yBad[3]", true, 1225, "BAD");
    row("tick yOff[6]", true, 1285, "OFF");
    row("tick m_type[3]", true, 1289, "4");
    row("tick m_E[2]", true, 1295, "123456.78900");
    row("tick name as plain text", true, 1083, "Tag & <b>name</b>");
    row("tick empty name", true, 1087, "");
    row("tick uBad[2]", true, 1198, "BAD");
    row("tick uDV[0]", true, 1195, "DV");
    row("tick uIrvSel[4]", true, 1342, "ON");
    row("tick rs[3]", true, 1063, "1.00000");
    row("tick epsMPC[5]", true, 1315, "2.5E-07");
    // Zero in exponent form is 0.0E+00.
    row("tick jac_epsMHE zero", true, 1302, "0.0E+00");
}

void FormPagesTest::varnoxCellText()
{
    QFETCH(bool, afterTick);
    QFETCH(int, id);
    QFETCH(QString, text);
    DocHome home;
    View_7 page(home.doc.get());
    page.grab();
    if (afterTick) {
        SimulateTick(*home.doc);
        page.OnUpdate();
        page.grab();
    }
    QCOMPARE(CellText(&page, id), text);
}

void FormPagesTest::everyCellIsWrittenAtFirstPaint()
{
    // No template text ("Static", "LoopStatus", "Y0") survives the first paint.
    DocHome home;
    View_3 tablesPage(home.doc.get());
    View_7 varnoxPage(home.doc.get());
    tablesPage.grab();
    varnoxPage.grab();
    // Each expected cell text must be on the page, and the ids must be distinct, so the count
    // proves no id is listed twice.
    const auto check = [](QWidget* page, const std::vector<tarvo::console::CellText>& texts, size_t count) {
        QCOMPARE(texts.size(), count);
        QSet<int> ids;
        for (const auto& cell : texts) {
            ids.insert(cell.id);
            QCOMPARE(CellText(page, cell.id), cell.text);
        }
        QCOMPARE(static_cast<size_t>(ids.size()), count);
    };
    // Held while CellTexts reads the document; CellText reads only the labels.
    const auto lock = home.doc->LockDocument();
    // Each page writes its table cells plus two more cells.
    check(&tablesPage, tables::CellTexts(*home.doc), tables::kNumTableCells + 2);
    check(&varnoxPage, varnox::CellTexts(*home.doc), varnox::kNumTableCells + 2);
    // Placeholder texts of the template must be gone after the first paint.
    for (int id : {1003, 1077, 1111, 1078}) QVERIFY(CellText(&tablesPage, id) != QStringLiteral("Static"));
}

void FormPagesTest::cellsFollowTheDocumentAtTheNextPaintOnly()
{
    DocHome home;
    View_7 page(home.doc.get());
    page.grab();
    SimulateTick(*home.doc);
    // The document changed but nothing painted, so the label keeps the old count.
    QCOMPARE(CellText(&page, 1111), QStringLiteral("0"));  // no paint yet
    page.OnUpdate();
    page.grab();
    QCOMPARE(CellText(&page, 1111), QStringLiteral("63999"));
}

void FormPagesTest::numbersKeepTheDecimalPointUnderACommaLocale()
{
    // Copied into a string, because the pointer setlocale returns may be overwritten by the next
    // call.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // Locale names differ between systems, so two spellings are tried.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.utf8"))
        QFAIL("no de_DE locale installed (scripts/test.sh generates it: localedef -i de_DE -f UTF-8 de_DE.UTF-8)");
    DocHome home;
    View_7 page(home.doc.get());
    page.grab();
    const QString fixed = CellText(&page, 1060);
    const QString exponent = CellText(&page, 1302);
    // Restored before the comparisons, so a failing QCOMPARE, which returns at once, cannot leave
    // the comma locale for later tests.
    std::setlocale(LC_NUMERIC, previous.c_str());
    QCOMPARE(fixed, QStringLiteral("0.60000"));
    QCOMPARE(exponent, QStringLiteral("2.0E-12"));
}

// ---------------------------------------------------------------------------
// Templates and click maps

void FormPagesTest::templatesHaveTheirControls()
{
    // Tables: 110 cells of which 96 notify, three buttons, 8 fixed labels
    // around the blocks and 8 + 8 row labels.
    CheckTemplateShape(tables::BuildTemplate(QStringLiteral("/data/test.txt")), 110, 96, 3, 24);
    // Varnox: 208 statics, 159 cells (143 notify) and 49 fixed labels.
    const FormTemplate form = varnox::BuildTemplate();
    QCOMPARE(static_cast<int>(form.controls.size()), varnox::kNumControls);
    CheckTemplateShape(form, 159, 143, 0, 49);
    // Form sizes in dialog units; controlsArePlacedInDialogUnitsOfTheFormFont converts these same
    // sizes to pixels.
    QCOMPARE(tables::BuildTemplate(QStringLiteral("/data/test.txt")).sizeDlu, QSize(782, 368));
    QCOMPARE(form.sizeDlu, QSize(782, 357));
}

void FormPagesTest::readModelLabelNamesTheRealFile()
{
    DocHome home;
    View_3 page(home.doc.get());
    // A path inside the temporary folder, long enough that it cannot fit the label.
    const QString path = home.File("test.txt");
    bool found = false;
    // The template keeps the whole path; only the label on the page shortens it.
    for (const FormControl& control : tables::BuildTemplate(path).controls)
        if (control.text == QStringLiteral("Read Model ") + path) found = true;
    QVERIFY(found);
    // On the page the path is shortened in its middle to fit its one line.
    QLabel* shown = nullptr;
    // The label is found by its text, since the check concerns what the page shows.
    for (QLabel* label : page.Surface()->findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("Read Model "))) shown = label;
    QVERIFY(shown);
    QVERIFY2(shown->text().endsWith(QStringLiteral("test.txt")), qPrintable(shown->text()));
    // The shortened text fits the label's width in its own font.
    QVERIFY(shown->fontMetrics().horizontalAdvance(shown->text()) <= shown->width());
    QVERIFY2(shown->text() != QStringLiteral("Read Model ") + path, "the temporary path should not fit");
    // The whole path is the label's tool tip.
    QCOMPARE(shown->toolTip(), QStringLiteral("Read Model ") + path);
}

void FormPagesTest::cellIdTablesFollowTheirLayout_data()
{
    QTest::addColumn<bool>("isTables");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("id");
    // The row names show the index arithmetic. On Tables, outputs fill seven columns per row, so
    // 7*4+2 = 30 is row 4, column 2; the inputs start at 63 = 7*9 with five columns.
    QTest::newRow("tables name Y0") << true << 0 << 1078;
    QTest::newRow("tables setpoint Y2 (7*4+2)") << true << 30 << 1019;
    QTest::newRow("tables type Y6 (7*8+6)") << true << 62 << 1292;
    QTest::newRow("tables name U0") << true << 63 << 1085;
    QTest::newRow("tables delta U^ U2 (63+5*5+2)") << true << 90 << 1173;
    QTest::newRow("tables low U4 (last)") << true << 107 << 1190;
    QTest::newRow("varnox current Y0") << false << 7 << 1065;
    QTest::newRow("varnox mpc E Y6 (last output)") << false << 90 << 1299;
    QTest::newRow("varnox name U0") << false << 91 << 1085;
    // On Varnox the inputs start at 91, so row 4, column 0 is 91+5*4 = 111.
    QTest::newRow("varnox dMV Traj U0 (91+5*4)") << false << 111 << 1194;
    QTest::newRow("varnox IRV Target U1 (91+5*5+1)") << false << 117 << 1209;
    QTest::newRow("varnox mpc F U0 (91+5*6)") << false << 121 << 1192;
    QTest::newRow("varnox PIDfilter U4 (91+5*9+4)") << false << 140 << 1064;
    // The epsMHE and epsMPC cell ids interleave (1304, 1305, 1306 and on), but their positions do
    // not: epsMHE fills 141 to 146 and epsMPC 147 to 152.
    QTest::newRow("varnox epsMHE 0") << false << 141 << 1304;
    QTest::newRow("varnox epsMHE 1") << false << 142 << 1306;
    QTest::newRow("varnox epsMPC 0") << false << 147 << 1305;
    QTest::newRow("varnox epsMPC 5") << false << 152 << 1315;
    QTest::newRow("varnox jac MHE") << false << 153 << 1302;
    QTest::newRow("varnox jac MPC") << false << 154 << 1303;
    QTest::newRow("varnox MHE status") << false << 155 << 1300;
    QTest::newRow("varnox MPC status") << false << 156 << 1301;
}

void FormPagesTest::cellIdTablesFollowTheirLayout()
{
    QFETCH(bool, isTables);
    QFETCH(int, position);
    QFETCH(int, id);
    const size_t n = static_cast<size_t>(position);
    // at() throws on a position past the table's end, so a shorter table fails instead of reading
    // past it.
    QCOMPARE(isTables ? tables::s_cellIds.at(n) : varnox::s_cellIds.at(n), id);
}

void FormPagesTest::templatePositions_data()
{
    QTest::addColumn<bool>("isTables");
    QTest::addColumn<int>("id");
    QTest::addColumn<QRect>("dlu");
    QTest::addColumn<bool>("notify");
    // Rectangles in dialog units: x, y, width, height.
    QTest::newRow("tables ypltHI[2]") << true << 1005 << QRect(221, 96, 36, 8) << true;
    // Name cells are taller than the single-line cells, so long names have room to wrap.
    QTest::newRow("tables name Y0, tall") << true << 1078 << QRect(129, 62, 36, 29) << true;
    QTest::newRow("tables current Y6") << true << 1071 << QRect(405, 145, 36, 8) << false;
    QTest::newRow("tables type Y6") << true << 1292 << QRect(405, 265, 36, 8) << true;
    QTest::newRow("tables name U4, 43 wide") << true << 1089 << QRect(718, 62, 43, 29) << true;
    QTest::newRow("tables current U2") << true << 1074 << QRect(625, 145, 39, 8) << false;
    QTest::newRow("tables low U0") << true << 1186 << QRect(530, 263, 39, 8) << true;
    QTest::newRow("tables delta U^ U3") << true << 1174 << QRect(672, 203, 39, 8) << true;
    QTest::newRow("tables OpenLoop") << true << 1001 << QRect(559, 7, 50, 14) << false;
    QTest::newRow("tables ClosedLoop") << true << 1002 << QRect(611, 7, 50, 14) << false;
    QTest::newRow("tables ReadModel") << true << 1112 << QRect(112, 28, 50, 14) << false;
    QTest::newRow("tables loop status") << true << 1077 << QRect(589, 25, 47, 8) << false;
    QTest::newRow("tables counter") << true << 1111 << QRect(715, 7, 38, 8) << false;
    QTest::newRow("varnox name Y4") << false << 1082 << QRect(316, 62, 36, 29) << true;
    QTest::newRow("varnox current Y4") << false << 1069 << QRect(315, 89, 36, 8) << false;
    QTest::newRow("varnox mpc E Y2") << false << 1295 << QRect(220, 292, 36, 8) << true;
    QTest::newRow("varnox name U4") << false << 1089 << QRect(709, 62, 43, 29) << true;
    QTest::newRow("varnox current U0") << false << 1072 << QRect(521, 89, 38, 8) << false;
    QTest::newRow("varnox dMV Traj U0") << false << 1194 << QRect(521, 142, 38, 8) << true;
    QTest::newRow("varnox mpc F U0 above IRV") << false << 1192 << QRect(521, 161, 38, 8) << true;
    QTest::newRow("varnox IRV Target U0") << false << 1193 << QRect(521, 181, 38, 8) << true;
    QTest::newRow("varnox PIDfilter U3") << false << 1063 << QRect(663, 237, 37, 8) << true;
    QTest::newRow("varnox jac MHE") << false << 1302 << QRect(507, 274, 35, 8) << true;
    QTest::newRow("varnox epsMPC 5") << false << 1315 << QRect(735, 291, 35, 8) << true;
    QTest::newRow("varnox MHE status") << false << 1300 << QRect(239, 313, 25, 8) << false;
    QTest::newRow("varnox MPC status") << false << 1301 << QRect(331, 313, 25, 8) << false;
    QTest::newRow("varnox loop status") << false << 1077 << QRect(506, 17, 47, 8) << false;
    QTest::newRow("varnox counter") << false << 1111 << QRect(534, 31, 38, 8) << false;
}

void FormPagesTest::templatePositions()
{
    QFETCH(bool, isTables);
    QFETCH(int, id);
    QFETCH(QRect, dlu);
    QFETCH(bool, notify);
    const FormTemplate form =
        isTables ? tables::BuildTemplate(QStringLiteral("/data/test.txt")) : varnox::BuildTemplate();
    const FormControl* control = form.Find(id);
    QVERIFY(control);
    QCOMPARE(control->dlu, dlu);
    QCOMPARE(control->notify, notify);
}

void FormPagesTest::controlsArePlacedInDialogUnitsOfTheFormFont()
{
    DocHome home;
    View_3 tablesPage(home.doc.get());
    View_7 varnoxPage(home.doc.get());
    const auto check = [](QWidget* page, QWidget* control, const QRect& dlu) {
        QVERIFY(control);
        // Base units come from the page's own font; a zero unit would make every rectangle empty.
        const tarvo::ui::DialogBaseUnits base = tarvo::ui::BaseUnitsOf(page->font());
        QVERIFY(base.x > 0 && base.y > 0);
        // The control's pixel geometry must be exactly its template rectangle converted with those
        // units.
        QCOMPARE(control->geometry(), tarvo::ui::DialogRectToPixels(dlu, base));
        // The form font must be monospace.
        QVERIFY(page->font().styleHint() == QFont::Monospace);
    };
    check(&tablesPage, tablesPage.Control(1089), QRect(718, 62, 43, 29));
    check(&tablesPage, tablesPage.Control(1112), QRect(112, 28, 50, 14));
    check(&varnoxPage, varnoxPage.Control(1315), QRect(735, 291, 35, 8));
    // The surface is the whole form; the page scrolls it when it is smaller.
    const auto formSize = [](QWidget* page, const QSize& dlu) {
        return tarvo::ui::DialogSizeToPixels(dlu, tarvo::ui::BaseUnitsOf(page->font()));
    };
    // The surface has the size of the whole form in pixels, whatever the size of the page.
    QCOMPARE(tablesPage.Surface()->size(), formSize(&tablesPage, QSize(782, 368)));
    QCOMPARE(varnoxPage.Surface()->size(), formSize(&varnoxPage, QSize(782, 357)));
}

void FormPagesTest::clickMap_data()
{
    QTest::addColumn<bool>("isTables");
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<EditRoutine>("routine");
    QTest::addColumn<int>("index");
    constexpr bool kTables = true;
    constexpr bool kVarnox = false;
    // edit() adds a cell that opens the given routine at the given column.
    const auto edit = [](bool isTables, const char* row, int id, EditRoutine routine, int index) {
        QTest::addRow("%s %s", isTables ? "Tables" : "Varnox", row) << isTables << id << true << routine << index;
    };
    // Display-only cells: the routine and the -1 index are never compared, since opens is false.
    const auto none = [](bool isTables, const char* row, int id) {
        QTest::addRow("%s %s", isTables ? "Tables" : "Varnox", row)
            << isTables << id << false << EditRoutine::View_3_EditYName << -1;
    };
    edit(kTables, "name Y0", 1078, EditRoutine::View_3_EditYName, 0);
    edit(kTables, "name Y6", 1084, EditRoutine::View_3_EditYName, 6);
    edit(kTables, "name U0", 1085, EditRoutine::View_3_EditUName, 0);
    edit(kTables, "ypltHI column 2", 1005, EditRoutine::View_3_EditYPlotHigh, 2);
    edit(kTables, "ypltLO column 0", 1010, EditRoutine::View_3_EditYPlotLow, 0);
    edit(kTables, "upltHI column 4", 1049, EditRoutine::View_3_EditUPlotHigh, 4);
    edit(kTables, "upltLO column 1", 1051, EditRoutine::View_3_EditUPlotLow, 1);
    edit(kTables, "ys column 6", 1023, EditRoutine::View_3_EditYSetpoint, 6);
    edit(kTables, "us column 0", 1055, EditRoutine::View_3_EditUSetpoint, 0);
    edit(kTables, "ysH column 3", 1027, EditRoutine::View_3_EditYHighLimit, 3);
    edit(kTables, "ysL column 3", 1034, EditRoutine::View_3_EditYLowLimit, 3);
    edit(kTables, "ysTraj column 6", 1044, EditRoutine::View_3_EditYTrajectory, 6);
    edit(kTables, "m_type column 0", 1286, EditRoutine::View_3_EditYControlType, 0);
    edit(kTables, "DumpcHI column 2", 1173, EditRoutine::View_3_EditUDeltaHigh, 2);
    edit(kTables, "DumpcLO column 4", 1180, EditRoutine::View_3_EditUDeltaLow, 4);
    edit(kTables, "umpcHI column 0", 1181, EditRoutine::View_3_EditUHigh, 0);
    edit(kTables, "umpcLO column 4", 1190, EditRoutine::View_3_EditULow, 4);
    none(kTables, "current Y0", 1065);
    none(kTables, "current Y6", 1071);
    none(kTables, "current U0", 1072);
    none(kTables, "current U4", 1076);
    none(kTables, "loop status", 1077);
    none(kTables, "counter", 1111);
    none(kTables, "button", 1001);
    edit(kVarnox, "name Y2", 1080, EditRoutine::View_7_EditYName, 2);
    edit(kVarnox, "name U4", 1089, EditRoutine::View_7_EditUName, 4);
    edit(kVarnox, "yBad 0", 1222, EditRoutine::View_7_EditYBad, 0);
    edit(kVarnox, "ymheHI 6", 1236, EditRoutine::View_7_EditYMheHigh, 6);
    edit(kVarnox, "ymheLO 0", 1237, EditRoutine::View_7_EditYMheLow, 0);
    edit(kVarnox, "P1 1", 1245, EditRoutine::View_7_EditP1, 1);
    edit(kVarnox, "P2 2", 1253, EditRoutine::View_7_EditP2, 2);
    edit(kVarnox, "Q1 3", 1261, EditRoutine::View_7_EditQ1, 3);
    edit(kVarnox, "Q2 4", 1269, EditRoutine::View_7_EditQ2, 4);
    edit(kVarnox, "R1 5", 1277, EditRoutine::View_7_EditR1, 5);
    edit(kVarnox, "yOff 6", 1285, EditRoutine::View_7_EditYOff, 6);
    edit(kVarnox, "type 0", 1286, EditRoutine::View_7_EditYControlType, 0);
    edit(kVarnox, "E 6", 1299, EditRoutine::View_7_EditE, 6);
    edit(kVarnox, "uBad 4", 1200, EditRoutine::View_7_EditUBad, 4);
    // The first cell of some columns has an id out of step with the rest (1195 for uDV 0, 1201 for
    // uDV 1), so the map must list each cell by id.
    edit(kVarnox, "uDV first cell 1195", 1195, EditRoutine::View_7_EditUDV, 0);
    edit(kVarnox, "uDV 1", 1201, EditRoutine::View_7_EditUDV, 1);
    edit(kVarnox, "usTraj first cell 1194", 1194, EditRoutine::View_7_EditUTrajectory, 0);
    edit(kVarnox, "usTraj 4", 1208, EditRoutine::View_7_EditUTrajectory, 4);
    edit(kVarnox, "usIrv first cell 1193", 1193, EditRoutine::View_7_EditUIrvTarget, 0);
    edit(kVarnox, "F first cell 1192", 1192, EditRoutine::View_7_EditF, 0);
    edit(kVarnox, "F 1", 1213, EditRoutine::View_7_EditF, 1);
    edit(kVarnox, "uIrvSel 4", 1342, EditRoutine::View_7_EditUIrvSelect, 4);
    edit(kVarnox, "G first cell 1191", 1191, EditRoutine::View_7_EditG, 0);
    edit(kVarnox, "G 4", 1220, EditRoutine::View_7_EditG, 4);
    edit(kVarnox, "rs 0", 1060, EditRoutine::View_7_EditUFilter, 0);
    edit(kVarnox, "epsMHE first cell 1304", 1304, EditRoutine::View_7_EditEpsMHE, 0);
    edit(kVarnox, "epsMHE 5", 1310, EditRoutine::View_7_EditEpsMHE, 5);
    edit(kVarnox, "epsMPC first cell 1305", 1305, EditRoutine::View_7_EditEpsMPC, 0);
    edit(kVarnox, "epsMPC 1", 1311, EditRoutine::View_7_EditEpsMPC, 1);
    edit(kVarnox, "jac MHE", 1302, EditRoutine::View_7_EditJacEpsMHE, 0);
    edit(kVarnox, "jac MPC", 1303, EditRoutine::View_7_EditJacEpsMPC, 0);
    none(kVarnox, "current Y0", 1065);
    none(kVarnox, "current Y6", 1071);
    none(kVarnox, "current U0 stays display-only", 1072);
    none(kVarnox, "current U4 stays display-only", 1076);
    none(kVarnox, "MHE status", 1300);
    none(kVarnox, "MPC status", 1301);
    none(kVarnox, "loop status", 1077);
    none(kVarnox, "counter", 1111);
}

void FormPagesTest::clickMap()
{
    QFETCH(bool, isTables);
    QFETCH(int, id);
    QFETCH(bool, opens);
    QFETCH(EditRoutine, routine);
    QFETCH(int, index);
    // An empty result means the click opens nothing.
    const auto edit = FindCellEdit(isTables ? tables::ClickMap() : varnox::ClickMap(), id);
    QCOMPARE(edit.has_value(), opens);
    if (opens) {
        QCOMPARE(edit->routine, routine);
        QCOMPARE(edit->index, index);
    }
}

void FormPagesTest::clickMapsCoverTheNotifyCells()
{
    // One map entry per editable cell.
    QCOMPARE(static_cast<int>(tables::ClickMap().size()), tables::kNumEditableCells);
    QCOMPARE(static_cast<int>(varnox::ClickMap().size()), varnox::kNumEditableCells);
    CheckClickMapMatchesTemplate(tables::ClickMap(), tables::BuildTemplate(QStringLiteral("/x")));
    CheckClickMapMatchesTemplate(varnox::ClickMap(), varnox::BuildTemplate());
    // Each page reaches its own routines, all of them, and the 41 between them.
    QSet<int> routines;
    for (const CellEdit& edit : tables::ClickMap()) {
        // Relies on the routine order: every Tables routine comes before every Varnox one.
        QVERIFY(edit.routine <= EditRoutine::View_3_EditULow);
        routines.insert(static_cast<int>(edit.routine));
    }
    for (const CellEdit& edit : varnox::ClickMap()) {
        QVERIFY(edit.routine >= EditRoutine::View_7_EditYName);
        routines.insert(static_cast<int>(edit.routine));
    }
    // The routines from both maps together, counted without repeats.
    QCOMPARE(routines.size(), kNumClickEditRoutines);
    // The Varnox setpoint routine has no cell; EditSequenceTest runs it directly.
    QVERIFY(!routines.contains(static_cast<int>(EditRoutine::View_7_EditUSetpoint)));
}

void FormPagesTest::clickOpensTheRowsDialog_data()
{
    QTest::addColumn<bool>("isTables");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("title");  // the row's caption + " Entry"; empty: no dialog opens
    QTest::newRow("tables ypltHI[2]") << true << 1005 << QStringLiteral("YplotHI Top Temp1 Entry");
    QTest::newRow("tables DumpcHI[2]") << true << 1173 << QStringLiteral("delta U^ Bottom Reflux Duty Entry");
    QTest::newRow("tables name Y0") << true << 1078 << QStringLiteral("TagName Top End Point Entry");
    QTest::newRow("tables current Y") << true << 1066 << QString();
    QTest::newRow("tables current U") << true << 1073 << QString();
    QTest::newRow("tables loop status") << true << 1077 << QString();
    QTest::newRow("varnox epsMPC 0") << false << 1305 << QStringLiteral("epsMPC 0 Entry");
    QTest::newRow("varnox usTraj 0") << false << 1194 << QStringLiteral("UsTraj Top Draw Entry");
    QTest::newRow("varnox jac MHE") << false << 1302 << QStringLiteral("jac_epsMHE Entry");
    QTest::newRow("varnox yOff 3") << false << 1282 << QStringLiteral("Y_isOFF Upper Reflux Temp Entry");
    QTest::newRow("varnox current U") << false << 1072 << QString();
    QTest::newRow("varnox MHE status") << false << 1300 << QString();
    QTest::newRow("varnox counter") << false << 1111 << QString();
}

void FormPagesTest::clickOpensTheRowsDialog()
{
    QFETCH(bool, isTables);
    QFETCH(int, id);
    QFETCH(QString, title);
    DocHome home;
    // Owned here; each branch builds the concrete page type so that Control() can be called on it.
    std::unique_ptr<QWidget> page;
    QWidget* control = nullptr;
    if (isTables) {
        auto* tablesPage = new View_3(home.doc.get());
        control = tablesPage->Control(id);
        page.reset(tablesPage);
    } else {
        auto* varnoxPage = new View_7(home.doc.get());
        control = varnoxPage->Control(id);
        page.reset(varnoxPage);
    }
    page->grab();
    QVERIFY(control);
    QStringList titles;
    // Rejects every dialog and records its title, so a click leaves the document as it was.
    ScopedDialogRunner runner([&titles](QDialog& dialog) {
        titles << dialog.windowTitle();
        return static_cast<int>(QDialog::Rejected);
    });
    const int linesBefore = static_cast<int>(Messages(*home.doc).size());
    // A point just inside the control's corner.
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    if (title.isEmpty()) {
        QVERIFY(titles.isEmpty());
    } else {
        // Exactly one dialog, with the row's caption.
        QCOMPARE(titles, QStringList{title});
    }
    QCOMPARE(static_cast<int>(Messages(*home.doc).size()), linesBefore);  // cancelled: nothing logged
}

// ---------------------------------------------------------------------------
// Buttons

void FormPagesTest::loopButtons_data()
{
    QTest::addColumn<int>("startClosed");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("endClosed");
    QTest::addColumn<QString>("logged");  // empty: nothing
    QTest::newRow("close an open loop") << 0 << tables::kClosedLoopId << 1 << QStringLiteral("On ClosedLoop");
    QTest::newRow("open a closed loop") << 1 << tables::kOpenLoopId << 0 << QStringLiteral("On OpenLoop");
    QTest::newRow("close a closed loop") << 1 << tables::kClosedLoopId << 1 << QString();
    QTest::newRow("open an open loop") << 0 << tables::kOpenLoopId << 0 << QString();
}

void FormPagesTest::loopButtons()
{
    QFETCH(int, startClosed);
    QFETCH(int, button);
    QFETCH(int, endClosed);
    QFETCH(QString, logged);
    DocHome home;
    // Set before the page exists, so the first paint shows this starting state.
    home.doc->m_closedLoop = static_cast<uint8_t>(startClosed);
    View_3 page(home.doc.get());
    page.grab();
    // Read after the first paint and compared after the clicks: clicking alone must not change the
    // label.
    const QString shownBefore = CellText(&page, tables::kLoopStatusId);
    const QStringList before = Messages(*home.doc);

    auto* pushButton = qobject_cast<QPushButton*>(page.Control(button));
    QVERIFY(pushButton);
    QTest::mouseClick(pushButton, Qt::LeftButton);
    QTest::mouseClick(pushButton, Qt::LeftButton);  // a second press never logs again

    QCOMPARE(static_cast<int>(home.doc->m_closedLoop), endClosed);
    const QStringList after = Messages(*home.doc);
    if (logged.isEmpty()) {
        // Pressing the button for the state the loop is already in logs nothing.
        QCOMPARE(after, before);
    } else {
        QCOMPARE(after.size(), before.size() + 1);
        QCOMPARE(after.front(), logged);
    }
    // Neither redraw nor save: the status cell changes at the next paint only,
    // and no parameter file is written.
    QCOMPARE(CellText(&page, tables::kLoopStatusId), shownBefore);
    QVERIFY(!QFile::exists(home.File("P7X5.txt")));
    // The paint alone brings the new status.
    page.grab();
    QCOMPARE(CellText(&page, tables::kLoopStatusId),
             QString::fromLatin1(endClosed ? "ClosedLoop" : "OpenLoop"));
}

void FormPagesTest::readModelButton_data()
{
    QTest::addColumn<bool>("withFile");
    QTest::newRow("file present") << true;
    QTest::newRow("file missing") << false;
}

void FormPagesTest::readModelButton()
{
    QFETCH(bool, withFile);
    DocHome home;
    const QString path = home.File("test.txt");
    if (withFile) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Writes NY*NU blocks, each a bracketed row of eight numbers followed by a line the reader
        // skips.
        for (int pair = 0; pair < CTarvoDoc::NY * CTarvoDoc::NU; ++pair) file.write("[1,2,3,4,5,6,7,8]\nskipped\n");
    }
    // Set first, so that the missing-file case shows the flag being cleared.
    home.doc->m_modelRead = 1;  // a model read earlier
    View_3 page(home.doc.get());
    const QStringList before = Messages(*home.doc);
    QTest::mouseClick(qobject_cast<QPushButton*>(page.Control(tables::kReadModelId)), Qt::LeftButton);

    // Held while the model fields are read; Messages takes the log's own mutex.
    const auto lock = home.doc->LockDocument();
    QCOMPARE(home.doc->m_modelRead, withFile ? 1 : 0);
    const QStringList after = Messages(*home.doc);
    if (withFile) {
        QCOMPARE(after.size(), before.size() + 1);
        QCOMPARE(after.front(), QStringLiteral("Read model from ") + path);
        // A value the reader derived from the written rows; it is checked only when the file
        // exists.
        QCOMPARE(home.doc->m_model[6][4][1], 26.0);
    } else {
        QCOMPARE(after, before);
    }
    QVERIFY(!QFile::exists(home.File("P7X5.txt")));  // the reader saves nothing
}

// ---------------------------------------------------------------------------
// Look and painting

void FormPagesTest::greyFormLook()
{
    DocHome home;
    View_3 tablesPage(home.doc.get());
    View_7 varnoxPage(home.doc.get());
    // Larger than either form, so the page has area beyond the surface; (1690, 890) lies there.
    tablesPage.resize(1700, 900);  // larger than either form
    varnoxPage.resize(1700, 900);
    const QImage tablesPageImage = tablesPage.grab().toImage();
    const QImage varnoxPageImage = varnoxPage.grab().toImage();
    const QImage tablesImage = tablesPage.Surface()->grab().toImage();
    const QImage varnoxImage = varnoxPage.Surface()->grab().toImage();
    // Alpha is masked off both sides, so only the colour is compared.
    const QRgb grey = qRgb(100, 100, 100) & 0xFFFFFFu;
    const QRgb light = qRgb(210, 210, 210);

    // Background of the form away from every control, and of the page
    // beyond the form.
    QCOMPARE(tablesImage.pixel(2, 2) & 0xFFFFFFu, grey);
    QCOMPARE(varnoxImage.pixel(2, 2) & 0xFFFFFFu, grey);
    QCOMPARE(tablesPageImage.pixel(1690, 890) & 0xFFFFFFu, grey);
    QCOMPARE(varnoxPageImage.pixel(1690, 890) & 0xFFFFFFu, grey);
    // Light text in value cells, on both pages.
    QVERIFY(HasPixel(tablesImage, tablesPage.Control(1003)->geometry(), light));
    QVERIFY(HasPixel(tablesImage, tablesPage.Control(1078)->geometry(), light));
    QVERIFY(HasPixel(varnoxImage, varnoxPage.Control(1302)->geometry(), light));
    QVERIFY(HasPixel(varnoxImage, varnoxPage.Control(1300)->geometry(), light));
    // A cell's own background is the form's grey.
    const QRect cell = varnoxPage.Control(1300)->geometry();
    // A pixel near the cell's lower right corner, away from its text.
    QCOMPARE(varnoxImage.pixel(cell.right() - 1, cell.bottom() - 1) & 0xFFFFFFu, grey);
    // The Tables page colours statics only: its buttons keep their own face.
    const QRect button = tablesPage.Control(tables::kReadModelId)->geometry();
    // A pixel three rows below the top, at the button's horizontal centre, where the button face
    // is drawn.
    QVERIFY((tablesImage.pixel(button.center().x(), button.top() + 3) & 0xFFFFFFu) != grey);
}

// A tag name without a blank that is wider than its name cell goes on in
// the cell's next line: the grab of the page shows every character of it, the
// later ones under the first. (Wrapping at blanks only would cut it at the
// cell's right edge.) The page is painted with the default name first: the
// edited name is broken anew, not drawn in the lines kept for the old one.
// Each line is whole and stands a line of the form font below the one before,
// also in ideographs, which a fallback font taller than the form font draws.
void FormPagesTest::namesWithoutBlanksWrapInsideTheWord_data()
{
    QTest::addColumn<bool>("tables");  // else Varnox
    QTest::addColumn<int>("cell");
    QTest::addColumn<bool>("output");  // the name of output 0, else of input 4
    QTest::addColumn<QString>("name");
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQR");
    // W is wide, so these names overflow a line in fewer characters than the letters do.
    const QString wide = QStringLiteral("WWWWWWWWWWWWWWWWWW");
    QTest::newRow("Tables, output name") << true << 1078 << true << letters;
    QTest::newRow("Tables, input name") << true << 1089 << false << wide;
    QTest::newRow("Varnox, output name") << false << 1078 << true << wide;
    QTest::newRow("Varnox, input name") << false << 1089 << false << letters;
    const QString ideographs = tarvo::ui::test::kIdeographName.left(10);  // two lines of a name cell
    QTest::newRow("Tables, output name in ideographs") << true << 1078 << true << ideographs;
    QTest::newRow("Varnox, input name in ideographs") << false << 1089 << false << ideographs;
}

void FormPagesTest::namesWithoutBlanksWrapInsideTheWord()
{
    QFETCH(bool, tables);
    QFETCH(int, cell);
    QFETCH(bool, output);
    QFETCH(QString, name);
    DocHome home;
    std::unique_ptr<QWidget> page;
    QWidget* surface = nullptr;
    QWidget* control = nullptr;
    if (tables) {
        auto* p = new View_3(home.doc.get());
        page.reset(p);
        surface = p->Surface();
        control = p->Control(cell);
    } else {
        auto* p = new View_7(home.doc.get());
        page.reset(p);
        surface = p->Surface();
        control = p->Control(cell);
    }
    page->resize(1700, 900);
    // The first paint fills the cell with the default name, so the edited name must be laid out
    // again.
    page->grab();  // the paint writes the cells, here the default name
    {
        const auto lock = home.doc->LockDocument();
        (output ? home.doc->yName[0] : home.doc->uName[4]) = name.toStdU16String();
    }
    page->grab();
    QCOMPARE(CellText(page.get(), cell), name);
    // Only the cell's own rectangle of the surface is examined.
    const QImage image = surface->grab().toImage().copy(control->geometry());
    // The name needs two lines of the cell, which has room for them.
    QVERIFY(QFontMetrics(control->font()).horizontalAdvance(name) > control->width());
    // Returns a description of what is misdrawn, or an empty text when every line is right.
    const QString misdrawn = tarvo::ui::test::NameCellMisdrawn(image, control, name);
    QVERIFY2(misdrawn.isEmpty(), qPrintable(misdrawn));
}

// No static's text covers another control's: with tag names of 28 to 40
// characters on every output and input (four lines and more of a name cell)
// every control but the name cells shows the pixels it shows with one-letter
// names. On Varnox the name cells reach into the "Current Y:" and
// "Current U:" rows below them. Names of ideographs are drawn in a fallback
// font whose lines are taller than the form font's; Hebrew and Arabic names
// break at their blanks; a first line that rises above the form font's ascent
// moves the lines down only as far as they stay off the rows below.
void FormPagesTest::longNamesCoverNoOtherControl_data()
{
    QTest::addColumn<bool>("tables");  // else Varnox
    QTest::addColumn<QStringList>("names");  // taken in turn by the outputs, then the inputs
    // Two names, so outputs and inputs alternate between them.
    const QStringList withBlanks{QStringLiteral("Bottom Reflux Temp Controller"),
                                 QStringLiteral("Intermediate Reflux Duty Valve")};
    const QStringList letters{QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZAB")};
    // Forty wide letters without a blank: the hardest case for room.
    const QStringList wide{QString(40, QLatin1Char('W'))};
    for (const bool tables : {false, true}) {
        const char* page = tables ? "Tables" : "Varnox";
        QTest::addRow("%s, names with blanks", page) << tables << withBlanks;
        QTest::addRow("%s, 28 letters without a blank", page) << tables << letters;
        QTest::addRow("%s, 40 W", page) << tables << wide;
        // Ideographs are drawn in the taller fallback font set up in initTestCase.
        QTest::addRow("%s, 16 ideographs", page) << tables << QStringList{tarvo::ui::test::kIdeographName};
        QTest::addRow("%s, right to left and mixed", page)
            << tables << QStringList{tarvo::ui::test::kArabicName, tarvo::ui::test::kHebrewName, tarvo::ui::test::kMixedName};
        QTest::addRow("%s, a first line rising above the form font", page)
            << tables << QStringList{tarvo::ui::test::kRisingName + QStringLiteral(" Bottom Reflux Temp gjpq")};
    }
}

void FormPagesTest::longNamesCoverNoOtherControl()
{
    QFETCH(bool, tables);
    QFETCH(QStringList, names);
    DocHome home;
    std::unique_ptr<QWidget> page;
    QWidget* surface = nullptr;
    QList<QWidget*> nameCells;
    const auto nameCell = [&](int id) {
        // Casts by the page type, since Control() belongs to each page class.
        return tables ? static_cast<View_3*>(page.get())->Control(id) : static_cast<View_7*>(page.get())->Control(id);
    };
    if (tables) {
        page = std::make_unique<View_3>(home.doc.get());
        surface = static_cast<View_3*>(page.get())->Surface();
    } else {
        page = std::make_unique<View_7>(home.doc.get());
        surface = static_cast<View_7*>(page.get())->Surface();
    }
    constexpr int kFirstYNameId = 1078;  // the same on both pages
    constexpr int kFirstUNameId = 1085;
    for (int i = 0; i < CTarvoDoc::NY; ++i) nameCells << nameCell(kFirstYNameId + i);
    for (int j = 0; j < CTarvoDoc::NU; ++j) nameCells << nameCell(kFirstUNameId + j);
    // Every name cell must be found, or the comparison below would skip real covering.
    QVERIFY(!nameCells.contains(nullptr));
    page->resize(1700, 900);

    // Writes the names under the lock, paints the page so the cells take them, then grabs the
    // surface.
    const auto grabWithNames = [&](const std::function<QString(int k)>& nameOf) {
        {
            const auto lock = home.doc->LockDocument();
            for (int i = 0; i < CTarvoDoc::NY; ++i) home.doc->yName[i] = nameOf(i).toStdU16String();
            for (int j = 0; j < CTarvoDoc::NU; ++j) home.doc->uName[j] = nameOf(CTarvoDoc::NY + j).toStdU16String();
        }
        page->grab();  // the paint writes the cells
        return surface->grab().toImage();
    };
    // One-letter names give the reference image of every other control.
    const QImage shortNames = grabWithNames([](int) { return QStringLiteral("Y"); });
    // Names are taken in turn. With three names, output 0 gets the first, output 1 the second,
    // output 2 the third, and output 3 the first again.
    const QImage longNames = grabWithNames([&names](int k) { return names.at(k % names.size()); });
    // The first input takes names[NY % size]. Finding it in its cell shows the long names were
    // painted.
    QCOMPARE(CellText(page.get(), kFirstUNameId), names.at(CTarvoDoc::NY % names.size()));
    // Lists every control, other than the name cells, whose pixels differ between the two images.
    const QStringList covered = tarvo::ui::test::ControlsDrawnDifferently(surface, shortNames, longNames, nameCells);
    QVERIFY2(covered.isEmpty(), qPrintable(covered.join(QLatin1Char('\n'))));
}

void FormPagesTest::paintDoesNotWaitForARunningTick()
{
    DocHome home;
    View_7 page(home.doc.get());
    page.show();
    // A real exposed window, so the page paints on its own without grab().
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // Waits for the first paint to write the counter.
    QTRY_COMPARE(CellText(&page, varnox::kCounterId), QStringLiteral("0"));

    // A "tick" on another thread holds the lock and is half-way through.
    std::promise<void> locked, release;
    // The thread stands for a cycle: it takes the lock, changes the counter, and holds the lock
    // until released.
    std::thread tick([&] {
        const auto lock = home.doc->LockDocument();
        home.doc->m_counter = 7;
        locked.set_value();
        release.get_future().wait();
    });
    // Waits until the thread has the lock, so the paint below meets a held lock.
    locked.get_future().wait();
    page.OnUpdate();
    page.grab();  // returns at once with the texts of the last whole read
    // The paint kept the texts of its last whole read, not the half-written counter.
    QCOMPARE(CellText(&page, varnox::kCounterId), QStringLiteral("0"));
    // Lets the tick finish; join waits until it has released the lock.
    release.set_value();
    tick.join();
    // Once the tick lets go, the page paints again by itself.
    QTRY_COMPARE(CellText(&page, varnox::kCounterId), QStringLiteral("7"));
}

// Generates this binary's main, which runs every slot of FormPagesTest.
QTEST_MAIN(FormPagesTest)
#include "FormPagesTest.moc"
