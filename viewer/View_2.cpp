/*
 * Builds the "Tables" page as a fixed form of static labels placed in dialog units, and refreshes
 * its value cells on every paint. The constructor creates the row labels, column heads and fixed
 * texts once. It then creates one empty label for each cell place and keeps it in m_cells under
 * its id. FormSurface runs OnDraw before each of its paints. OnDraw takes CellTexts, which pairs
 * each id with the document's value formatted by its row's function, and writes only the texts
 * that changed. The id tables join the two sides: CellPlaces and CellTexts must reach each id
 * through the same row and column.
 */
#include "View_2.h"

#include "CLocaleText.h"
#include "CPendrelDoc.h"
#include "DialogUnits.h"
#include "FormLook.h"
#include "StaticText.h"

#include <QLabel>
#include <QRect>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>
#include <utility>
#include <vector>

namespace {

// Column counts of the output and input blocks. The loops below run i over the outputs and j over
// the inputs, while the input ids are stored five to a row.
constexpr int NY = CPendrelDoc::NY;
constexpr int NU = CPendrelDoc::NU;

// Form: 778 x 384 dialog units in 10-point "Consolas".
constexpr int kFormWidth = 778;
constexpr int kFormHeight = 384;
constexpr const char* kFormFont = "Consolas";
constexpr int kFormPointSize = 10;

// Heights in dialog units. A value row takes one line. Row 0 of each block, the name row, takes
// kNameHeight.
constexpr int kLineHeight = 8;
constexpr int kNameHeight = 17;  // two lines: a long tag name wraps

// ---- texts, printf's conversions in the "C" numeric form ----------------------

QString Fixed5(double value) { return QString::fromStdString(tarvo::FormatC("%.5f", value)); }
// Exponent form with one decimal and a capital E, used for the solver tolerances; for example,
// 0.000012345 gives "1.2E-05".
QString Exp1(double value) { return QString::fromStdString(tarvo::FormatC("%.1E", value)); }
QString Whole(unsigned value) { return QString::fromStdString(tarvo::FormatC("%u", value)); }
QString Name(const std::u16string& name) { return QString::fromStdU16String(name); }
// The first word when the flag is not 0, the second when it is 0.
QString Flag(int32_t flag, const char* onNonZero, const char* onZero)
{
    // Each flag row picks its own pair of words. yBad and uBad give "BAD"/"GOOD", yOff gives
    // "OFF"/"ON", uDV gives "DV"/"MV", and uIrvSel gives "ON"/"OFF". So a nonzero value does not
    // mean the same word on every row.
    return QString::fromLatin1(flag != 0 ? onNonZero : onZero);
}

// ---- the template -------------------------------------------------------------

using RowText = QString (*)(const CPendrelDoc& doc, int index);

// One row of a block: its fixed label and that label's rectangle, the top of its cells, and the
// function that formats the document's value for one column. The cells' y can differ from the
// label's; in the name row the label is at 35 and the cells at 31.
struct Row {
    const char* label;
    QRect labelRect;  // dialog units
    int y;            // of the row's cells
    int firstId;      // ids run from here, one per column
    RowText text;
};

// Output block, in the order of s_yCellIds. Cells of output i at
// x = 62 + 52 i, 49 wide.
const Row kOutputTable[View_2::kOutputRows] = {
    {"CV Name:", {7, 35, 33, 8}, 31, 1001, [](const CPendrelDoc& d, int i) { return Name(d.yName[i]); }},
    {"Setpoint:", {7, 66, 37, 8}, 66, 1013, [](const CPendrelDoc& d, int i) { return Fixed5(d.ys[i]); }},
    {"High Limit:", {7, 81, 45, 8}, 81, 1020, [](const CPendrelDoc& d, int i) { return Fixed5(d.ysH[i]); }},
    {"Low Limit:", {7, 96, 41, 8}, 96, 1027, [](const CPendrelDoc& d, int i) { return Fixed5(d.ysL[i]); }},
    {"Trajectory:", {7, 112, 45, 8}, 112, 1034, [](const CPendrelDoc& d, int i) { return Fixed5(d.ysTraj[i]); }},
    {"MPC Type:", {7, 126, 37, 8}, 126, 1041, [](const CPendrelDoc& d, int i) { return Whole(d.m_type[i]); }},
    {"Sensor Y:", {7, 50, 37, 8}, 50, 1068, [](const CPendrelDoc& d, int i) { return Flag(d.yBad[i], "BAD", "GOOD"); }},
    {"mhe Hi:", {7, 189, 29, 8}, 189, 1075, [](const CPendrelDoc& d, int i) { return Fixed5(d.ymheHI[i]); }},
    {"mhe Lo:", {7, 205, 29, 8}, 205, 1082, [](const CPendrelDoc& d, int i) { return Fixed5(d.ymheLO[i]); }},
    {"mhe P1:", {7, 221, 29, 8}, 221, 1089, [](const CPendrelDoc& d, int i) { return Fixed5(d.m_P1[i]); }},
    {"mhe P2:", {7, 237, 29, 8}, 237, 1096, [](const CPendrelDoc& d, int i) { return Fixed5(d.m_P2[i]); }},
    {"mhe Q1:", {7, 254, 29, 8}, 254, 1103, [](const CPendrelDoc& d, int i) { return Fixed5(d.m_Q1[i]); }},
    {"mhe Q2:", {7, 270, 29, 8}, 270, 1110, [](const CPendrelDoc& d, int i) { return Fixed5(d.m_Q2[i]); }},
    {"mhe R1:", {7, 285, 29, 8}, 285, 1117, [](const CPendrelDoc& d, int i) { return Fixed5(d.m_R1[i]); }},
    {"MPC ON/FF", {7, 158, 37, 8}, 158, 1124, [](const CPendrelDoc& d, int i) { return Flag(d.yOff[i], "OFF", "ON"); }},
    {"MPC E:", {7, 141, 25, 8}, 141, 1131, [](const CPendrelDoc& d, int i) { return Fixed5(d.m_E[i]); }},
};
// Output cell columns sit at a fixed pitch. Column 3, for instance, starts at 62 + 52·3 = 218
// dialog units and ends at 267, leaving a 3-unit gap before the next column at 270.
constexpr int kOutputX0 = 62;
constexpr int kOutputPitch = 52;
constexpr int kOutputWidth = 49;

// Input block, in the order of s_uCellIds.
const Row kInputTable[View_2::kInputRows] = {
    {"MV Name:", {443, 35, 33, 8}, 31, 1008, [](const CPendrelDoc& d, int j) { return Name(d.uName[j]); }},
    {"Delta U^", {443, 66, 33, 8}, 66, 1048, [](const CPendrelDoc& d, int j) { return Fixed5(d.DumpcHI[j]); }},
    {"Delta Uv", {443, 81, 33, 8}, 81, 1053, [](const CPendrelDoc& d, int j) { return Fixed5(d.DumpcLO[j]); }},
    {"High U:", {443, 96, 29, 8}, 96, 1058, [](const CPendrelDoc& d, int j) { return Fixed5(d.umpcHI[j]); }},
    {"Low U:", {443, 112, 25, 8}, 112, 1063, [](const CPendrelDoc& d, int j) { return Fixed5(d.umpcLO[j]); }},
    {"Sensor U:", {443, 50, 37, 8}, 50, 1138, [](const CPendrelDoc& d, int j) { return Flag(d.uBad[j], "BAD", "GOOD"); }},
    {"MV / DV:", {443, 127, 33, 8}, 127, 1143, [](const CPendrelDoc& d, int j) { return Flag(d.uDV[j], "DV", "MV"); }},
    {"dU Traj:", {443, 143, 33, 8}, 143, 1148, [](const CPendrelDoc& d, int j) { return Fixed5(d.usTraj[j]); }},
    {"IRV Target", {443, 191, 41, 8}, 191, 1158, [](const CPendrelDoc& d, int j) { return Fixed5(d.usIrv[j]); }},
    {"MPC F:", {443, 159, 25, 8}, 159, 1153, [](const CPendrelDoc& d, int j) { return Fixed5(d.m_F[j]); }},
    {"IRV Select", {443, 175, 41, 8}, 175, 1163, [](const CPendrelDoc& d, int j) { return Flag(d.uIrvSel[j], "ON", "OFF"); }},
    {"MPC G:", {443, 208, 25, 8}, 208, 1168, [](const CPendrelDoc& d, int j) { return Fixed5(d.m_G[j]); }},
    {"PID Filter", {443, 224, 41, 8}, 224, 1173, [](const CPendrelDoc& d, int j) { return Fixed5(d.rs[j]); }},
};
// Input columns each have their own x and width rather than a pitch. Both arrays are indexed by
// the input j.
constexpr int kInputX[NU] = {499, 547, 597, 646, 695};
constexpr int kInputWidth[NU] = {43, 45, 45, 45, 49};

// Solver block: the column heads, each over its cells; Jac_eps first.
struct Column {
    const char* head;
    int x;
    int width;
};
// Entry 0 is the Jac_eps column. CellPlaces puts eps index k under entry 1 + k and the two jac
// cells under entry 0.
constexpr Column kSolverColumns[7] = {
    {"Jac_eps", 486, 29}, {"Eps0", 526, 33}, {"Eps1", 559, 32}, {"Eps2", 594, 31},
    {"Eps3", 627, 29}, {"Eps4", 662, 30}, {"Eps5", 695, 32},
};
// The two cell rows share their y with the fixed labels "MHE nlp" (270) and "MPC nlp" (285), which
// name them; the heads sit above at 254.
constexpr int kSolverHeadY = 254;
constexpr int kMheRowY = 270;
constexpr int kMpcRowY = 285;
// Each eps row takes six consecutive ids from its first: 1180..1185 and 1186..1191. The two jac
// ids, 1178 and 1179, come just before both.
constexpr int kFirstEpsMheId = 1180;
constexpr int kFirstEpsMpcId = 1186;
constexpr int kJacEpsMheId = 1178;
constexpr int kJacEpsMpcId = 1179;

struct Fixed {
    const char* text;
    QRect rect;
};
// Labels that are neither row labels nor column heads.
const Fixed kFixedLabels[] = {
    {"Values from P7X5.txt", {257, 15, 81, 8}},
    {"Number of Points:", {489, 7, 69, 8}},
    {"_______________________________________________________________________________________________",
     {7, 172, 381, 8}},  // 95: between the controller's and the estimator's rows
    {"_______________________________________________________________________", {443, 236, 310, 8}},  // 71
    {"Optimizer Inputs", {443, 248, 37, 16}},
    {"MHE nlp", {443, 270, 29, 8}},
    {"MPC nlp", {443, 285, 29, 8}},
};
// Record-count cell, on the same line (y 7) as "Number of Points:", just right of that label's end
// at 558.
constexpr QRect kCountCell(563, 7, 25, 8);

// A cell's place and size on the form, in dialog units.
struct CellPlace {
    int id;
    QRect rect;
};

// Lists every value cell once with its rectangle. The order is the count cell, the output block
// row by row, the input block row by row, the six eps columns of both solver rows, and lastly the
// jac cells.
std::vector<CellPlace> CellPlaces()
{
    std::vector<CellPlace> places;
    places.push_back({View_2::kCountCellId, kCountCell});
    for (int r = 0; r < View_2::kOutputRows; ++r) {
        const int height = r == 0 ? kNameHeight : kLineHeight;
        for (int i = 0; i < NY; ++i)
            places.push_back({View_2::s_yCellIds[r][i],
                              QRect(kOutputX0 + kOutputPitch * i, kOutputTable[r].y, kOutputWidth, height)});
    }
    for (int r = 0; r < View_2::kInputRows; ++r) {
        const int height = r == 0 ? kNameHeight : kLineHeight;
        // Stride 5 is the row length of s_uCellIds. CellTexts reads the same index, so a cell's
        // place and its text meet at one id.
        for (int j = 0; j < NU; ++j)
            places.push_back({View_2::s_uCellIds[5 * r + j],
                              QRect(kInputX[j], kInputTable[r].y, kInputWidth[j], height)});
    }
    // k = 0..5 walks the Eps0..Eps5 heads and skips Jac_eps at entry 0. Each column gets one MHE
    // cell (id 1180 + k) and one MPC cell (id 1186 + k).
    for (int k = 0; k < 6; ++k) {
        const Column& c = kSolverColumns[1 + k];
        places.push_back({kFirstEpsMheId + k, QRect(c.x, kMheRowY, c.width, kLineHeight)});
        places.push_back({kFirstEpsMpcId + k, QRect(c.x, kMpcRowY, c.width, kLineHeight)});
    }
    // The jac cells come last here, as their ids do at the end of s_uCellIds.
    const Column& jac = kSolverColumns[0];
    places.push_back({kJacEpsMheId, QRect(jac.x, kMheRowY, jac.width, kLineHeight)});
    places.push_back({kJacEpsMpcId, QRect(jac.x, kMpcRowY, jac.width, kLineHeight)});
    return places;
}

// The surface on which the controls stand; each paint first rewrites the
// cells. The grey background is filled by the widget itself.
class FormSurface : public QWidget {
public:
    // Stores the callback and runs it from every paintEvent. View_2 passes a lambda capturing the
    // page; the surface is reparented into the page's scroll area, so it is deleted with the page.
    FormSurface(std::function<void()> beforePaint, QWidget* parent)
        : QWidget(parent), m_beforePaint(std::move(beforePaint))
    {
    }

protected:
    // Paints nothing itself: the event is ignored, only the callback runs, and the child labels
    // paint their own text.
    void paintEvent(QPaintEvent*) override { m_beforePaint(); }

private:
    std::function<void()> m_beforePaint;
};

// The label is a child of parent, so it is deleted with the surface. Callers keep the pointer only
// for value cells. The rectangle in dialog units goes with base to PlaceInDialogUnits.
QLabel* MakeStatic(const QString& text, const QRect& dlu, const tarvo::ui::DialogBaseUnits& base,
                   QWidget* parent)
{
    // Plain text, left and top aligned, wrapped at blanks and inside a word
    // wider than the cell.
    auto* label = new tarvo::ui::StaticText(parent);
    label->setText(text);
    tarvo::ui::PlaceInDialogUnits(label, dlu, base);
    return label;
}

}  // namespace

// Ids of the rows of the output block, 7 consecutive ids each.
const int View_2::s_yCellIds[kOutputRows][7] = {
    {1001, 1002, 1003, 1004, 1005, 1006, 1007}, {1013, 1014, 1015, 1016, 1017, 1018, 1019},
    {1020, 1021, 1022, 1023, 1024, 1025, 1026}, {1027, 1028, 1029, 1030, 1031, 1032, 1033},
    {1034, 1035, 1036, 1037, 1038, 1039, 1040}, {1041, 1042, 1043, 1044, 1045, 1046, 1047},
    {1068, 1069, 1070, 1071, 1072, 1073, 1074}, {1075, 1076, 1077, 1078, 1079, 1080, 1081},
    {1082, 1083, 1084, 1085, 1086, 1087, 1088}, {1089, 1090, 1091, 1092, 1093, 1094, 1095},
    {1096, 1097, 1098, 1099, 1100, 1101, 1102}, {1103, 1104, 1105, 1106, 1107, 1108, 1109},
    {1110, 1111, 1112, 1113, 1114, 1115, 1116}, {1117, 1118, 1119, 1120, 1121, 1122, 1123},
    {1124, 1125, 1126, 1127, 1128, 1129, 1130}, {1131, 1132, 1133, 1134, 1135, 1136, 1137},
};

// Rows follow kInputTable, not ascending ids. usIrv (1158..) stands before m_F (1153..), just as
// their table rows do.
const int View_2::s_uCellIds[kInputRows * 5 + kSolverCells] = {
    1008, 1009, 1010, 1011, 1012,  // uName
    1048, 1049, 1050, 1051, 1052,  // DumpcHI
    1053, 1054, 1055, 1056, 1057,  // DumpcLO
    1058, 1059, 1060, 1061, 1062,  // umpcHI
    1063, 1064, 1065, 1066, 1067,  // umpcLO
    1138, 1139, 1140, 1141, 1142,  // uBad
    1143, 1144, 1145, 1146, 1147,  // uDV
    1148, 1149, 1150, 1151, 1152,  // usTraj
    1158, 1159, 1160, 1161, 1162,  // usIrv
    1153, 1154, 1155, 1156, 1157,  // m_F
    1163, 1164, 1165, 1166, 1167,  // uIrvSel
    1168, 1169, 1170, 1171, 1172,  // m_G
    1173, 1174, 1175, 1176, 1177,  // rs
    1180, 1181, 1182, 1183, 1184, 1185,  // epsMHE[0..5]
    1186, 1187, 1188, 1189, 1190, 1191,  // epsMPC[0..5]
    1178, 1179,                          // jac_epsMHE, jac_epsMPC
};

// Walks the output block column by column: all rows of output 0, then output 1, and so on. It
// walks the input block the same way, then the eps pairs and the two jac values. CellPlaces walks
// row by row, so only the id, never the position in the vector, joins a text to its cell.
std::vector<View_2::CellText> View_2::CellTexts(const CPendrelDoc& doc)
{
    std::vector<CellText> texts;
    // One entry per cell. With the 7 outputs and 5 inputs the id tables hold, that is 1 + 112 + 65
    // + 14 = 192.
    texts.reserve(1 + kOutputRows * NY + kInputRows * NU + kSolverCells);
    texts.push_back({kCountCellId, Whole(doc.m_nPoints)});
    for (int i = 0; i < NY; ++i)
        for (int r = 0; r < kOutputRows; ++r)
            texts.push_back({s_yCellIds[r][i], kOutputTable[r].text(doc, i)});
    for (int j = 0; j < NU; ++j)
        for (int r = 0; r < kInputRows; ++r)
            texts.push_back({s_uCellIds[5 * r + j], kInputTable[r].text(doc, j)});
    for (int k = 0; k < 6; ++k) {
        texts.push_back({kFirstEpsMheId + k, Exp1(doc.epsMHE[k])});
        texts.push_back({kFirstEpsMpcId + k, Exp1(doc.epsMPC[k])});
    }
    texts.push_back({kJacEpsMheId, Exp1(doc.jac_epsMHE)});
    texts.push_back({kJacEpsMpcId, Exp1(doc.jac_epsMPC)});
    return texts;
}

View_2::View_2(CPendrelDoc* doc, QWidget* parent) : QWidget(parent), m_doc(doc)
{
    using namespace tarvo::ui;
    // Uses the same face and size as the FormBaseUnits call below, so the dialog units the form is
    // laid out in belong to the font its text is drawn in.
    setFont(MakeFormFont(QString::fromLatin1(kFormFont), kFormPointSize));
    // Grey form with light text on its statics; the page has no other kind.
    ApplyFormLook(this, FormLookScope::StaticsOnly);

    // As a form larger than its window scrolls.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Not resizable: the surface keeps its form size, and the scroll area scrolls it when the page
    // is smaller.
    scroll->setWidgetResizable(false);
    ApplyFormLook(scroll->viewport(), FormLookScope::StaticsOnly);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    // The surface calls OnDraw through this lambda before each of its paints. Its parent is the
    // viewport until setWidget below takes it.
    m_surface = new FormSurface([this] { OnDraw(); }, scroll->viewport());
    m_surface->setAutoFillBackground(true);
    const DialogBaseUnits base = FormBaseUnits(QString::fromLatin1(kFormFont), kFormPointSize);
    // 778 x 384 dialog units are converted to pixels with the form font's base units. Every label
    // rectangle below uses the same base.
    m_surface->resize(DialogSizeToPixels(QSize(kFormWidth, kFormHeight), base));

    // Row labels, heads and fixed texts are created once and never kept; only the cells below are
    // looked up again.
    for (const Row& row : kOutputTable)
        MakeStatic(QString::fromLatin1(row.label), row.labelRect, base, m_surface);
    for (const Row& row : kInputTable)
        MakeStatic(QString::fromLatin1(row.label), row.labelRect, base, m_surface);
    for (const Column& column : kSolverColumns)
        MakeStatic(QString::fromLatin1(column.head), QRect(column.x, kSolverHeadY, column.width, kLineHeight),
                   base, m_surface);
    for (const Fixed& fixed : kFixedLabels)
        MakeStatic(QString::fromLatin1(fixed.text), fixed.rect, base, m_surface);
    // Each cell starts empty. Its first text arrives with the first paint, through OnDraw.
    for (const CellPlace& place : CellPlaces()) {
        QLabel* cell = MakeStatic(QString(), place.rect, base, m_surface);
        // The object name is the id in decimal, e.g. "1013" for output 0's setpoint cell.
        cell->setObjectName(QString::number(place.id));
        // The ids in the tables are all distinct, so each one keys exactly one label.
        m_cells[place.id] = cell;
    }
    scroll->setWidget(m_surface);  // the surface inherits the page's font and palette
}

View_2::~View_2() = default;

// Runs inside the surface's paint and builds all texts from the document again each time, so a
// changed document shows at the next paint. m_doc must be set.
void View_2::OnDraw()
{
    for (const CellText& cell : CellTexts(*m_doc)) {
        QLabel* label = Cell(cell.id);
        // An id with no label is skipped.
        if (label != nullptr && label->text() != cell.text)
            label->setText(cell.text);  // an unchanged text is not repainted
    }
}

// Looks up the map the constructor filled. Any id that is not one of the cell ids, including
// anything asked of a fixed label, gives null.
QLabel* View_2::Cell(int id) const
{
    const auto it = m_cells.find(id);
    return it == m_cells.end() ? nullptr : it->second;
}
