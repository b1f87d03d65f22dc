/*
 * Builds the Tables form and its live texts from two constant tables of rows, one for the output
 * block and one for the input block. Each row carries its label geometry, the first id of its
 * cells, a function that reads one document field per column, and, for editable rows, the edit
 * routine its cells call. BuildTemplate lays out labels and cells from the rows, and CellTexts
 * runs every row's function over a document the caller has locked. ClickMap keeps the rows that
 * have a routine, and MakeCellIds fixes the order of s_cellIds. SwitchLoop is the only function
 * here that writes the document, and it takes the lock itself.
 */
#include "TablesForm.h"

#include "CTarvoDoc.h"
#include "CellFormat.h"

#include <optional>

namespace tarvo::console::tables {
namespace {

constexpr int NY = CTarvoDoc::NY;
constexpr int NU = CTarvoDoc::NU;

constexpr QSize kFormSize(782, 368);
constexpr int kCellHeight = 8;
constexpr int kNameHeight = 29;  // tall enough for a long tag name to wrap

// Output columns: x = 129 + 46 i, 36 wide.
constexpr int kOutputX0 = 129;
constexpr int kOutputPitch = 46;
constexpr int kOutputWidth = 36;
// Input columns; the name cells differ a little in width.
constexpr int kInputX[NU] = {530, 577, 625, 672, 718};
constexpr int kInputWidth = 39;
constexpr int kInputNameWidth[NU] = {38, 39, 38, 37, 43};

using TextFn = QString (*)(const CTarvoDoc& doc, int index);

// A cell's id is firstId plus its column, so each row claims NY (output) or NU (input) consecutive
// ids; the layout, the texts and the click map all derive ids this way.
struct Row {
    const char* label;   // row label, null for the name row
    int labelX;
    int labelWidth;
    int labelHeight;     // 16: a two-word label wraps onto two lines
    int y;               // of the row's cells and label
    int firstId;         // the cells' ids run from firstId upwards
    TextFn text;
    std::optional<EditRoutine> routine;  // none: the row is display-only
};

// Row 0 holds the names and row 3 (Current Y) has no routine, so 8 editable rows times 7 outputs
// give 56 of the 96 editable cells.
const Row kOutputTable[kOutputRows] = {
    {nullptr, 0, 0, 0, 62, 1078, [](const CTarvoDoc& d, int i) { return CellName(d.yName[i]); },
     EditRoutine::View_3_EditYName},
    {"High:", 76, 50, 8, 96, 1003, [](const CTarvoDoc& d, int i) { return CellFixed5(d.ypltHI[i]); },
     EditRoutine::View_3_EditYPlotHigh},
    {"Low:", 76, 50, 8, 118, 1010, [](const CTarvoDoc& d, int i) { return CellFixed5(d.ypltLO[i]); },
     EditRoutine::View_3_EditYPlotLow},
    {"Current Y:", 75, 51, 8, 145, 1065, [](const CTarvoDoc& d, int i) { return CellFixed5(d.m_yCur[i]); },
     std::nullopt},
    {"Setpoint Target", 74, 52, 16, 180, 1017, [](const CTarvoDoc& d, int i) { return CellFixed5(d.ys[i]); },
     EditRoutine::View_3_EditYSetpoint},
    {"High Limit Target", 74, 52, 16, 202, 1024, [](const CTarvoDoc& d, int i) { return CellFixed5(d.ysH[i]); },
     EditRoutine::View_3_EditYHighLimit},
    {"Low Limit Target", 74, 52, 16, 222, 1031, [](const CTarvoDoc& d, int i) { return CellFixed5(d.ysL[i]); },
     EditRoutine::View_3_EditYLowLimit},
    {"Target Trajectory", 74, 52, 16, 241, 1038,
     [](const CTarvoDoc& d, int i) { return CellFixed5(d.ysTraj[i]); }, EditRoutine::View_3_EditYTrajectory},
    {"Type:", 76, 50, 8, 265, 1286, [](const CTarvoDoc& d, int i) { return CellInt(d.m_type[i]); },
     EditRoutine::View_3_EditYControlType},
};

// Same shape as the output table with five columns: its 8 editable rows give the other 40 editable
// cells, and row 3 (Current Un) is display-only.
const Row kInputTable[kInputRows] = {
    {nullptr, 0, 0, 0, 62, 1085, [](const CTarvoDoc& d, int j) { return CellName(d.uName[j]); },
     EditRoutine::View_3_EditUName},
    {"High:", 469, 58, 8, 96, 1045, [](const CTarvoDoc& d, int j) { return CellFixed5(d.upltHI[j]); },
     EditRoutine::View_3_EditUPlotHigh},
    {"Low:", 469, 58, 8, 118, 1050, [](const CTarvoDoc& d, int j) { return CellFixed5(d.upltLO[j]); },
     EditRoutine::View_3_EditUPlotLow},
    {"Current Un", 469, 58, 8, 145, 1072, [](const CTarvoDoc& d, int j) { return CellFixed5(d.m_uCur[j]); },
     std::nullopt},
    {"Set Us:", 469, 58, 8, 180, 1055, [](const CTarvoDoc& d, int j) { return CellFixed5(d.us[j]); },
     EditRoutine::View_3_EditUSetpoint},
    {"Delta U^", 469, 58, 8, 203, 1171, [](const CTarvoDoc& d, int j) { return CellFixed5(d.DumpcHI[j]); },
     EditRoutine::View_3_EditUDeltaHigh},
    {"Delta Uv", 469, 58, 8, 223, 1176, [](const CTarvoDoc& d, int j) { return CellFixed5(d.DumpcLO[j]); },
     EditRoutine::View_3_EditUDeltaLow},
    {"High U", 469, 58, 8, 243, 1181, [](const CTarvoDoc& d, int j) { return CellFixed5(d.umpcHI[j]); },
     EditRoutine::View_3_EditUHigh},
    {"Low U", 469, 58, 8, 263, 1186, [](const CTarvoDoc& d, int j) { return CellFixed5(d.umpcLO[j]); },
     EditRoutine::View_3_EditULow},
};

// Output rows come first, row by row. Output row 2, column 4 lands at 7*2 + 4 = 18 with id 1010 +
// 4 = 1014. Input row 1, column 3 lands at 63 + 5 + 3 = 71 with id 1045 + 3 = 1048.
std::array<int, kNumTableCells> MakeCellIds()
{
    std::array<int, kNumTableCells> ids{};
    for (int r = 0; r < kOutputRows; ++r)
        for (int i = 0; i < NY; ++i) ids[static_cast<size_t>(NY * r + i)] = kOutputTable[r].firstId + i;
    for (int r = 0; r < kInputRows; ++r)
        for (int j = 0; j < NU; ++j)
            ids[static_cast<size_t>(NY * kOutputRows + NU * r + j)] = kInputTable[r].firstId + j;
    return ids;
}

// Columns step 46 units from x 129, so output 2 starts at 129 + 92 = 221; the name row is 29 high
// and every other row 8.
QRect OutputCellRect(int row, int i)
{
    return QRect(kOutputX0 + kOutputPitch * i, kOutputTable[row].y, kOutputWidth,
                 row == 0 ? kNameHeight : kCellHeight);
}

// Input columns are not evenly spaced, so x comes from kInputX; only the name row uses the
// per-column widths of kInputNameWidth.
QRect InputCellRect(int row, int j)
{
    return row == 0 ? QRect(kInputX[j], kInputTable[row].y, kInputNameWidth[j], kNameHeight)
                    : QRect(kInputX[j], kInputTable[row].y, kInputWidth, kCellHeight);
}

// Labels take no id and never notify; the text is read as Latin-1.
FormControl Label(const char* text, int x, int y, int width, int height)
{
    return FormControl{kNoControlId, ControlKind::Label, QString::fromLatin1(text), QRect(x, y, width, height), false};
}

FormControl Cell(int id, const QString& text, const QRect& rect, bool notify)
{
    return FormControl{id, ControlKind::Cell, text, rect, notify};
}

// Every button is 50 x 14 dialog units at the given corner.
FormControl Button(int id, const char* text, int x, int y)
{
    return FormControl{id, ControlKind::Button, QString::fromLatin1(text), QRect(x, y, 50, 14), false};
}

}  // namespace

// Defined after both tables in this file, so they are initialised before this array is built from
// them.
const std::array<int, kNumTableCells> s_cellIds = MakeCellIds();

// Fixed controls come first, then each table row as its label (for rows that have one) followed by
// its cells from left to right. A cell notifies only when its row has an edit routine, which
// matches the entries of ClickMap. Value cells start as placeholders until CellTexts fills them.
FormTemplate BuildTemplate(const QString& modelPath)
{
    FormTemplate form;
    form.sizeDlu = kFormSize;
    form.fontFamily = QStringLiteral("Consolas");
    form.pointSize = 10;
    std::vector<FormControl>& c = form.controls;

    c.push_back(Button(kOpenLoopId, "OpenLoop", 559, 7));
    c.push_back(Button(kClosedLoopId, "ClosedLoop", 611, 7));
    c.push_back(Cell(kLoopStatusId, QStringLiteral("LoopStatus"), QRect(589, 25, 47, 8), false));
    c.push_back(Label("Counter:", 683, 7, 30, 8));
    c.push_back(Cell(kCounterId, QStringLiteral("Static"), QRect(715, 7, 38, 8), false));
    c.push_back(Button(kReadModelId, "ReadModel", 112, 28));
    // The real path rarely fits the label: it is shortened in its middle.
    c.push_back(FormControl{kNoControlId, ControlKind::Label, QStringLiteral("Read Model ") + modelPath,
                            QRect(88, 19, 102, 10), false, Qt::ElideMiddle});
    c.push_back(Label(kSystemHeading, 343, 7, 143, 20));
    c.push_back(Label("Plant model: textbook table of a heavy oil fractionator", 315, 23, 234, 8));
    c.push_back(Label("Plot Limits to Enter", 14, 95, 48, 19));
    c.push_back(Label("Dynamic Plant Status", 14, 145, 49, 18));
    c.push_back(Label("Data Entry: based on Loop-Status", 14, 180, 51, 25));
    c.push_back(Label("1=setpoint, 2=High, 3=Low, 4=Both limits", 75, 282, 161, 8));

    for (int r = 0; r < kOutputRows; ++r) {
        const Row& row = kOutputTable[r];
        if (row.label) c.push_back(Label(row.label, row.labelX, row.y, row.labelWidth, row.labelHeight));
        for (int i = 0; i < NY; ++i) {
            // Name cells start as Y0 to Y6 and value cells as Static.
            const QString text = r == 0 ? QStringLiteral("Y%1").arg(i) : QStringLiteral("Static");
            c.push_back(Cell(row.firstId + i, text, OutputCellRect(r, i), row.routine.has_value()));
        }
    }
    for (int r = 0; r < kInputRows; ++r) {
        const Row& row = kInputTable[r];
        if (row.label) c.push_back(Label(row.label, row.labelX, row.y, row.labelWidth, row.labelHeight));
        for (int j = 0; j < NU; ++j) {
            const QString text = r == 0 ? QStringLiteral("U%1").arg(j) : QStringLiteral("Static");
            c.push_back(Cell(row.firstId + j, text, InputCellRect(r, j), row.routine.has_value()));
        }
    }
    return form;
}

std::vector<CellText> CellTexts(const CTarvoDoc& doc)
{
    std::vector<CellText> texts;
    // 108 table cells plus the loop status and the counter give 110 entries.
    texts.reserve(kNumTableCells + 2);
    texts.push_back({kLoopStatusId, QString::fromLatin1(doc.m_closedLoop ? "ClosedLoop" : "OpenLoop")});
    // Entries run column by column, not in the row-major order of s_cellIds; each one carries its
    // id, so receivers match texts by id, not by position.
    for (int i = 0; i < NY; ++i)
        for (const Row& row : kOutputTable) texts.push_back({row.firstId + i, row.text(doc, i)});
    for (int j = 0; j < NU; ++j)
        for (const Row& row : kInputTable) texts.push_back({row.firstId + j, row.text(doc, j)});
    texts.push_back({kCounterId, CellInt(doc.m_counter)});
    return texts;
}

const std::vector<CellEdit>& ClickMap()
{
    // Built once, on the first call, from the rows that have a routine: 56 output and 40 input
    // entries. Each entry carries the column index that the routine edits.
    static const std::vector<CellEdit> map = [] {
        std::vector<CellEdit> edits;
        for (const Row& row : kOutputTable)
            if (row.routine)
                for (int i = 0; i < NY; ++i) edits.push_back({row.firstId + i, *row.routine, i});
        for (const Row& row : kInputTable)
            if (row.routine)
                for (int j = 0; j < NU; ++j) edits.push_back({row.firstId + j, *row.routine, j});
        return edits;
    }();
    return map;
}

bool SwitchLoop(CTarvoDoc& doc, bool closed)
{
    // The lock covers the test, the write and the log entry, so no other holder of the lock sees
    // the new state without its message or the message without the state.
    const auto lock = doc.LockDocument();
    // m_closedLoop is compared as nonzero. With m_closedLoop at 1 and closed true, nothing is
    // written or logged and the call returns false.
    if ((doc.m_closedLoop != 0) == closed) return false;
    doc.m_closedLoop = closed ? 1 : 0;
    doc.AddMessage(std::string(closed ? "On ClosedLoop" : "On OpenLoop"));
    return true;
}

}  // namespace tarvo::console::tables
