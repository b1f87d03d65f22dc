/*
 * Describes the Varnox form as data and derives its layout, its cell texts and its click map from
 * that one description. Two row tables, outputs over NY columns and inputs over NU, give each row
 * a label, a y position, one control id per column, a function that reads the row's value from the
 * document and an optional edit routine. BuildTemplate walks these tables and the tolerance block
 * to place labels and cells in dialog units. CellTexts walks them again to produce every cell's
 * current text, and ClickMap keeps only the rows that have a routine. s_cellIds flattens the same
 * ids into field order, and its positions are fixed by the constants in VarnoxForm.h, so a row
 * added here also changes kOutputRows or kInputRows and those positions.
 */
#include "VarnoxForm.h"

#include "CTarvoDoc.h"
#include "CellFormat.h"

#include <cstring>
#include <optional>

namespace tarvo::console::varnox {
namespace {

// Column counts of the document: the seven outputs and five inputs that the id arrays below are
// sized for, and NH, the length of the history ring read for the status cells.
constexpr int NY = CTarvoDoc::NY;
constexpr int NU = CTarvoDoc::NU;
constexpr int NH = CTarvoDoc::NH;

// Whole form in dialog units, width by height.
constexpr QSize kFormSize(782, 357);
// One line of the form's font; every value cell except those of the name rows has this height.
constexpr int kCellHeight = 8;
// Tall enough for a long tag name to wrap; the cell reaches 2 units into the
// "Current" row at 89, where its text stops so as not to cover the value.
constexpr int kNameHeight = 29;
constexpr int kLabelHeight = 8;

// Output columns; each name cell starts one or two units right of the value cells under it.
constexpr int kOutputValueX[NY] = {128, 175, 220, 268, 315, 361, 407};
constexpr int kOutputNameX[NY] = {129, 176, 221, 269, 316, 363, 408};
constexpr int kOutputWidth = 36;
constexpr int kOutputLabelX = 73;
constexpr int kOutputLabelWidth = 52;  // up to the first column

// Input columns; unlike the outputs, the name row and the value rows share these x positions and
// widths.
constexpr int kInputX[NU] = {521, 568, 616, 663, 709};
constexpr int kInputWidth[NU] = {38, 39, 38, 37, 43};
constexpr int kInputLabelX = 464;
constexpr int kInputLabelWidth = 55;   // up to the first column

// Tolerance block: the jac column, then the six tolerances.
constexpr int kJacX = 507;
// Tolerance columns, 38 units apart and starting right of the jac column at 507.
constexpr int kEpsX[kNumTolerances] = {545, 583, 621, 659, 697, 735};
constexpr int kToleranceWidth = 35;
// Header row, then the MHE and MPC rows, each 17 units lower.
constexpr int kHeaderY = 257;
constexpr int kMheOptY = 274;
constexpr int kMpcOptY = 291;
constexpr int kOptLabelWidth = 42;

using TextFn = QString (*)(const CTarvoDoc& doc, int index);

// One row of a table: N cells side by side, one per output or input.
template <int N>
struct Row {
    // A null label also marks the name row, which gets a taller cell (kNameHeight) and, for
    // outputs, the name x positions.
    const char* label;   // row label, null for the name row
    int y;
    // Control id of each column, left to right.
    std::array<int, N> ids;
    // Called with the document and a column index to give that cell's text.
    TextFn text;
    // With a routine, BuildTemplate creates the row's cells with notify set and ClickMap lists
    // them; without one they get neither.
    std::optional<EditRoutine> routine;  // none: display-only
};

// Row r fills positions 7r to 7r+6 of s_cellIds; for example "Sensor:" is r = 2, so its column 3,
// id 1225, sits at position 17.
const Row<NY> kOutputTable[kOutputRows] = {
    {nullptr, 62, {1078, 1079, 1080, 1081, 1082, 1083, 1084},
     [](const CTarvoDoc& d, int i) { return CellName(d.yName[i]); }, EditRoutine::View_7_EditYName},
    {"Current Y:", 89, {1065, 1066, 1067, 1068, 1069, 1070, 1071},
     [](const CTarvoDoc& d, int i) { return CellFixed5(d.m_yCur[i]); }, std::nullopt},
    {"Sensor:", 106, {1222, 1223, 1224, 1225, 1226, 1227, 1228},
     [](const CTarvoDoc& d, int i) { return CellFlag(d.yBad[i], "GOOD", "BAD"); }, EditRoutine::View_7_EditYBad},
    {"mhe Hi:", 123, {1230, 1231, 1232, 1233, 1234, 1235, 1236},
     [](const CTarvoDoc& d, int i) { return CellFixed5(d.ymheHI[i]); }, EditRoutine::View_7_EditYMheHigh},
    {"mhe LO:", 142, {1237, 1238, 1239, 1240, 1241, 1242, 1243},
     [](const CTarvoDoc& d, int i) { return CellFixed5(d.ymheLO[i]); }, EditRoutine::View_7_EditYMheLow},
    {"mhe P1:", 161, {1244, 1245, 1246, 1247, 1248, 1249, 1250},
     [](const CTarvoDoc& d, int i) { return CellFixed5(d.m_P1[i]); }, EditRoutine::View_7_EditP1},
    {"mhe P2:", 180, {1251, 1252, 1253, 1254, 1255, 1256, 1257},
     [](const CTarvoDoc& d, int i) { return CellFixed5(d.m_P2[i]); }, EditRoutine::View_7_EditP2},
    {"mhe Q1:", 199, {1258, 1259, 1260, 1261, 1262, 1263, 1264},
     [](const CTarvoDoc& d, int i) { return CellFixed5(d.m_Q1[i]); }, EditRoutine::View_7_EditQ1},
    {"mhe Q2:", 218, {1265, 1266, 1267, 1268, 1269, 1270, 1271},
     [](const CTarvoDoc& d, int i) { return CellFixed5(d.m_Q2[i]); }, EditRoutine::View_7_EditQ2},
    {"mhe R1:", 237, {1272, 1273, 1274, 1275, 1276, 1277, 1278},
     [](const CTarvoDoc& d, int i) { return CellFixed5(d.m_R1[i]); }, EditRoutine::View_7_EditR1},
    {"ON/OFF:", 255, {1279, 1280, 1281, 1282, 1283, 1284, 1285},
     [](const CTarvoDoc& d, int i) { return CellFlag(d.yOff[i], "ON", "OFF"); }, EditRoutine::View_7_EditYOff},
    {"Type:", 274, {1286, 1287, 1288, 1289, 1290, 1291, 1292},
     [](const CTarvoDoc& d, int i) { return CellInt(d.m_type[i]); }, EditRoutine::View_7_EditYControlType},
    {"mpc E:", 292, {1293, 1294, 1295, 1296, 1297, 1298, 1299},
     [](const CTarvoDoc& d, int i) { return CellFixed5(d.m_E[i]); }, EditRoutine::View_7_EditE},
};

// In field order; on the form "mpc F:" (r 6) lies above "IRV Target" (r 5).
const Row<NU> kInputTable[kInputRows] = {
    {nullptr, 62, {1085, 1086, 1087, 1088, 1089},
     [](const CTarvoDoc& d, int j) { return CellName(d.uName[j]); }, EditRoutine::View_7_EditUName},
    {"Current U:", 89, {1072, 1073, 1074, 1075, 1076},
     [](const CTarvoDoc& d, int j) { return CellFixed5(d.m_uCur[j]); }, std::nullopt},
    {"Sensor:", 106, {1196, 1197, 1198, 1199, 1200},
     [](const CTarvoDoc& d, int j) { return CellFlag(d.uBad[j], "GOOD", "BAD"); }, EditRoutine::View_7_EditUBad},
    {"MV / DV", 123, {1195, 1201, 1202, 1203, 1204},
     [](const CTarvoDoc& d, int j) { return CellFlag(d.uDV[j], "MV", "DV"); }, EditRoutine::View_7_EditUDV},
    {"dMV Traj", 142, {1194, 1205, 1206, 1207, 1208},
     [](const CTarvoDoc& d, int j) { return CellFixed5(d.usTraj[j]); }, EditRoutine::View_7_EditUTrajectory},
    {"IRV Target", 181, {1193, 1209, 1210, 1211, 1212},
     [](const CTarvoDoc& d, int j) { return CellFixed5(d.usIrv[j]); }, EditRoutine::View_7_EditUIrvTarget},
    {"mpc F:", 161, {1192, 1213, 1214, 1215, 1216},
     [](const CTarvoDoc& d, int j) { return CellFixed5(d.m_F[j]); }, EditRoutine::View_7_EditF},
    {"IRV Select", 201, {1338, 1339, 1340, 1341, 1342},
     [](const CTarvoDoc& d, int j) { return CellFlag(d.uIrvSel[j], "OFF", "ON"); },
     EditRoutine::View_7_EditUIrvSelect},
    {"mpc G:", 218, {1191, 1217, 1218, 1219, 1220},
     [](const CTarvoDoc& d, int j) { return CellFixed5(d.m_G[j]); }, EditRoutine::View_7_EditG},
    {"PIDfilter:", 237, {1060, 1061, 1062, 1063, 1064},
     [](const CTarvoDoc& d, int j) { return CellFixed5(d.rs[j]); }, EditRoutine::View_7_EditUFilter},
};

// The first MHE and MPC tolerance ids are 1304 and 1305; the rest run on from 1306 and 1311.
constexpr std::array<int, kNumTolerances> kEpsMheIds = {1304, 1306, 1307, 1308, 1309, 1310};
constexpr std::array<int, kNumTolerances> kEpsMpcIds = {1305, 1311, 1312, 1313, 1314, 1315};

// Lays every table id at its fixed position: 13 output rows fill 0 to 90, 10 input rows fill 91 to
// 140 (input row 1, column 2 is 91 + 5 + 2 = 98, id 1074), the tolerances fill 141 to 152, and the
// four single cells fill 153 to 156.
std::array<int, kNumTableCells> MakeCellIds()
{
    // Value-initialized, so a position that no step fills keeps 0.
    std::array<int, kNumTableCells> ids{};
    for (int r = 0; r < kOutputRows; ++r)
        for (int i = 0; i < NY; ++i) ids[static_cast<size_t>(NY * r + i)] = kOutputTable[r].ids[static_cast<size_t>(i)];
    for (int r = 0; r < kInputRows; ++r)
        for (int j = 0; j < NU; ++j)
            ids[static_cast<size_t>(kInputBase + NU * r + j)] = kInputTable[r].ids[static_cast<size_t>(j)];
    for (size_t k = 0; k < kNumTolerances; ++k) {
        ids[kEpsMheBase + k] = kEpsMheIds[k];
        ids[kEpsMpcBase + k] = kEpsMpcIds[k];
    }
    // The jac and status cells are not in any table, so their positions are set one by one.
    ids[kJacEpsMhePos] = kJacEpsMheId;
    ids[kJacEpsMpcPos] = kJacEpsMpcId;
    ids[kMheStatusPos] = kMheStatusId;
    ids[kMpcStatusPos] = kMpcStatusId;
    return ids;
}

// A fixed label; without a width it is as wide as its text (4 units a
// character) and a little more.
FormControl Label(const char* text, int x, int y, int width = 0, int height = kLabelHeight)
{
    // For example "MHE details:" has 12 characters and gets 4·12 + 4 = 52 units.
    if (width == 0) width = 4 * static_cast<int>(std::strlen(text)) + 4;
    // Fixed labels carry kNoControlId and never notify.
    return FormControl{kNoControlId, ControlKind::Label, QString::fromLatin1(text), QRect(x, y, width, height), false};
}

// `text` is the cell's caption in the template; only the loop status cell passes its own.
FormControl Cell(int id, const QRect& rect, bool notify, const QString& text = QStringLiteral("Static"))
{
    return FormControl{id, ControlKind::Cell, text, rect, notify};
}

}  // namespace

// Built once during static initialization; the tables it reads are defined earlier in this file
// and so are already initialized.
const std::array<int, kNumTableCells> s_cellIds = MakeCellIds();

// Adds controls in order: headings and loop status, the output table row by row, the input table,
// the tolerance block, the stop criteria, then the status row and the type legend; the header
// counts 208 controls in all.
FormTemplate BuildTemplate()
{
    FormTemplate form;
    form.sizeDlu = kFormSize;
    form.fontFamily = QStringLiteral("Consolas");
    form.pointSize = 10;
    std::vector<FormControl>& c = form.controls;

    c.push_back(Label(kSystemHeading, 343, 7, 143, 17));
    c.push_back(Label("Additional Tuning Inputs", 358, 24));
    // Not notifying: the loop state is only shown here, never edited by a click.
    c.push_back(Cell(kLoopStatusId, QRect(506, 17, 47, 8), false, QStringLiteral("LoopStatus")));
    c.push_back(Label("Counter:", 499, 31, 34));
    c.push_back(Cell(kCounterId, QRect(534, 31, 38, 8), false));
    // Two-line labels are 16 units high: two lines of the form's font, which
    // 15 units would cut at the second line's foot.
    c.push_back(Label("Dynamic Plant Status", 13, 88, 49, 16));
    c.push_back(Label("MHE details:", 13, 123));
    c.push_back(Label("MPC Details:", 13, 255));

    // Each labelled output row adds its label at x 73, ending where the first column starts; the
    // name row adds only its seven cells.
    for (const Row<NY>& row : kOutputTable) {
        if (row.label) c.push_back(Label(row.label, kOutputLabelX, row.y, kOutputLabelWidth));
        for (int i = 0; i < NY; ++i) {
            const size_t n = static_cast<size_t>(i);
            // Name cells are 29 units high so that a long tag name can wrap; value cells are 8.
            const QRect rect = row.label ? QRect(kOutputValueX[i], row.y, kOutputWidth, kCellHeight)
                                         : QRect(kOutputNameX[i], row.y, kOutputWidth, kNameHeight);
            c.push_back(Cell(row.ids[n], rect, row.routine.has_value()));
        }
    }
    // Inputs use the same widths in every row, so only the height tells the name row apart.
    for (const Row<NU>& row : kInputTable) {
        if (row.label) c.push_back(Label(row.label, kInputLabelX, row.y, kInputLabelWidth));
        for (int j = 0; j < NU; ++j) {
            const size_t n = static_cast<size_t>(j);
            const QRect rect(kInputX[j], row.y, kInputWidth[j], row.label ? kCellHeight : kNameHeight);
            c.push_back(Cell(row.ids[n], rect, row.routine.has_value()));
        }
    }

    // Solver tolerances: a rule, the header row, one row per solver.
    c.push_back(Label("________________________________________", 461, 246));
    // The header row labels the solver rows and names each column.
    c.push_back(Label("Inputs", kInputLabelX, kHeaderY, kOptLabelWidth));
    c.push_back(Label("Jac_Eps", kJacX, kHeaderY, kToleranceWidth));
    static const char* const kEpsHeaders[kNumTolerances] = {"Eps0", "Eps1", "Eps2", "Eps3", "Eps4", "Eps5"};
    for (int k = 0; k < kNumTolerances; ++k) c.push_back(Label(kEpsHeaders[k], kEpsX[k], kHeaderY, kToleranceWidth));
    c.push_back(Label("MHE Opt:", kInputLabelX, kMheOptY, kOptLabelWidth));
    // Every jac and tolerance cell notifies, matching the entries that ClickMap adds for them.
    c.push_back(Cell(kJacEpsMheId, QRect(kJacX, kMheOptY, kToleranceWidth, kCellHeight), true));
    for (size_t k = 0; k < kNumTolerances; ++k)
        c.push_back(Cell(kEpsMheIds[k], QRect(kEpsX[k], kMheOptY, kToleranceWidth, kCellHeight), true));
    c.push_back(Label("MPC Opt:", kInputLabelX, kMpcOptY, kOptLabelWidth));
    c.push_back(Cell(kJacEpsMpcId, QRect(kJacX, kMpcOptY, kToleranceWidth, kCellHeight), true));
    for (size_t k = 0; k < kNumTolerances; ++k)
        c.push_back(Cell(kEpsMpcIds[k], QRect(kEpsX[k], kMpcOptY, kToleranceWidth, kCellHeight), true));
    c.push_back(Label("________________________________________", 463, 301));

    // The stop criteria that the tolerances bound.
    c.push_back(Label("delta<eps[0]", 461, 316));
    c.push_back(Label("||F(x)||2<eps[1]", 513, 316));
    c.push_back(Label("||J(x)[m*(j-1)...m*j-1]||2 <eps[2]", 593, 316));
    c.push_back(Label("||s||2<eps[3]", 461, 326));
    c.push_back(Label("||F(x)||2 - ||F(x) - J(x)s||2 < eps[4]", 537, 326));

    // Status row and the legend of the type row.
    c.push_back(Label("Outputs", 71, 313));
    // The solver status cells below are display-only; this label gives the meaning of their
    // values.
    c.push_back(Label("Status 0-good, 1-14 bad", 114, 310, 57, 16));  // two lines, as above
    c.push_back(Label("MHE Opt:", 196, 313, 40));
    c.push_back(Cell(kMheStatusId, QRect(239, 313, 25, 8), false));
    c.push_back(Label("MPC Opt:", 288, 313, 40));
    c.push_back(Cell(kMpcStatusId, QRect(331, 313, 25, 8), false));
    c.push_back(Label("1=setpoint, 2=High, 3=Low, 4=Both limits", 71, 331, 161, 8));
    return form;
}

// Texts go out one column at a time (all 13 output rows of column 0, then column 1, and so on),
// not in the row-major order of s_cellIds. Count: 1 loop status + 91 + 50 + 12 tolerances + 2 jac
// + 2 status + 1 counter = 159, exactly the size reserved.
std::vector<CellText> CellTexts(const CTarvoDoc& doc)
{
    std::vector<CellText> texts;
    texts.reserve(kNumTableCells + 2);
    // Loop state as text, replacing the "LoopStatus" caption from the template.
    texts.push_back({kLoopStatusId, QString::fromLatin1(doc.m_closedLoop ? "ClosedLoop" : "OpenLoop")});
    for (int i = 0; i < NY; ++i)
        for (const Row<NY>& row : kOutputTable) texts.push_back({row.ids[static_cast<size_t>(i)], row.text(doc, i)});
    for (int j = 0; j < NU; ++j)
        for (const Row<NU>& row : kInputTable) texts.push_back({row.ids[static_cast<size_t>(j)], row.text(doc, j)});
    for (size_t k = 0; k < kNumTolerances; ++k) {
        texts.push_back({kEpsMheIds[k], CellExp1(doc.epsMHE[k])});
        texts.push_back({kEpsMpcIds[k], CellExp1(doc.epsMPC[k])});
    }
    texts.push_back({kJacEpsMheId, CellExp1(doc.jac_epsMHE)});
    texts.push_back({kJacEpsMpcId, CellExp1(doc.jac_epsMPC)});
    // The slot is always below NH; the modulo keeps a read inside the ring anyway.
    const int slot = doc.m_histIndex % NH;
    // Both statuses are read from the same ring slot, so they belong to the same cycle.
    texts.push_back({kMheStatusId, CellInt(doc.m_mheStatus[slot])});
    texts.push_back({kMpcStatusId, CellInt(doc.m_mpcStatus[slot])});
    texts.push_back({kCounterId, CellInt(doc.m_counter)});
    return texts;
}

// Built on the first call only; C++ makes the initialization of a function-local static happen
// once even if threads race. Counts: 12 of 13 output rows and 9 of 10 input rows have routines, so
// 84 + 45 = 129 table cells, plus 12 tolerances and 2 jac cells = 143.
const std::vector<CellEdit>& ClickMap()
{
    static const std::vector<CellEdit> map = [] {
        std::vector<CellEdit> edits;
        for (const Row<NY>& row : kOutputTable)
            if (row.routine)
                for (int i = 0; i < NY; ++i) edits.push_back({row.ids[static_cast<size_t>(i)], *row.routine, i});
        for (const Row<NU>& row : kInputTable)
            if (row.routine)
                for (int j = 0; j < NU; ++j) edits.push_back({row.ids[static_cast<size_t>(j)], *row.routine, j});
        // Tolerance k carries k as its index, which selects epsMHE[k] or epsMPC[k].
        for (size_t k = 0; k < kNumTolerances; ++k)
            edits.push_back({kEpsMheIds[k], EditRoutine::View_7_EditEpsMHE, static_cast<int>(k)});
        for (size_t k = 0; k < kNumTolerances; ++k)
            edits.push_back({kEpsMpcIds[k], EditRoutine::View_7_EditEpsMPC, static_cast<int>(k)});
        // Only one jac tolerance per solver, so the index is a placeholder 0.
        edits.push_back({kJacEpsMheId, EditRoutine::View_7_EditJacEpsMHE, 0});
        edits.push_back({kJacEpsMpcId, EditRoutine::View_7_EditJacEpsMPC, 0});
        return edits;
    }();
    return map;
}

}  // namespace tarvo::console::varnox
