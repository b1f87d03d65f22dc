// The "Tables" form (template 311): its controls in dialog units, the texts
// of its 110 value cells and the click map of its 96 editable cells.
#pragma once

#include "FormTemplate.h"

#include <array>
#include <vector>

class CTarvoDoc;

namespace tarvo::console::tables {

constexpr int kOpenLoopId = 1001;    // push button "OpenLoop"
constexpr int kClosedLoopId = 1002;  // push button "ClosedLoop"
constexpr int kLoopStatusId = 1077;  // "OpenLoop" / "ClosedLoop"
constexpr int kCounterId = 1111;     // cycle counter
constexpr int kReadModelId = 1112;   // push button "ReadModel"

constexpr int kOutputRows = 9;
constexpr int kInputRows = 9;
constexpr int kCurrentRow = 3;       // the display-only row of each block
constexpr int kNumTableCells = 108;  // 9 x 7 output cells, then 9 x 5 input cells
constexpr int kNumEditableCells = 96;

// The value cells row by row: output i of row r at 7r + i, input j of row r
// at 63 + 5r + j.
extern const std::array<int, kNumTableCells> s_cellIds;

// The form; `modelPath` is the model file that the "ReadModel" button reads,
// named on the form beside it.
FormTemplate BuildTemplate(const QString& modelPath);

// The texts of all 110 value cells (the 108 of s_cellIds, 1077 and 1111) as
// the document holds them now; the caller holds the document's lock.
std::vector<CellText> CellTexts(const CTarvoDoc& doc);

// Cell id -> (routine, column index) for the 96 editable cells.
const std::vector<CellEdit>& ClickMap();

// The loop buttons: under the document's lock, sets m_closedLoop to `closed`
// and logs "On ClosedLoop" or "On OpenLoop" when that changes the state; a
// press that would not change it does nothing. Neither redraws nor saves:
// the loop state is no parameter. Returns whether the state changed.
bool SwitchLoop(CTarvoDoc& doc, bool closed);

}  // namespace tarvo::console::tables
