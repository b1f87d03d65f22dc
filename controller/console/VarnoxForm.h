// The "Varnox" form (template 108): its 208 controls in dialog units, the
// texts of its 159 value cells and the click map of its 143 editable cells.
#pragma once

#include "FormTemplate.h"

#include <array>
#include <vector>

class CTarvoDoc;

namespace tarvo::console::varnox {

constexpr int kLoopStatusId = 1077;   // "OpenLoop" / "ClosedLoop"
constexpr int kCounterId = 1111;      // cycle counter
constexpr int kMheStatusId = 1300;    // estimator status of the newest slot
constexpr int kMpcStatusId = 1301;    // controller status of the newest slot
constexpr int kJacEpsMheId = 1302;
constexpr int kJacEpsMpcId = 1303;

constexpr int kOutputRows = 13;
constexpr int kInputRows = 10;
constexpr int kNumTolerances = 6;
constexpr int kNumTableCells = 157;
constexpr int kNumEditableCells = 143;
constexpr int kNumControls = 208;     // 49 fixed labels and 159 value cells

// Positions in s_cellIds.
constexpr int kInputBase = 91;        // input j of row r at 91 + 5r + j (output i of row r at 7r + i)
constexpr int kEpsMheBase = 141;      // epsMHE k at 141 + k
constexpr int kEpsMpcBase = 147;      // epsMPC k at 147 + k
constexpr int kJacEpsMhePos = 153;
constexpr int kJacEpsMpcPos = 154;
constexpr int kMheStatusPos = 155;
constexpr int kMpcStatusPos = 156;

// The value cells of the form in field order.
extern const std::array<int, kNumTableCells> s_cellIds;

FormTemplate BuildTemplate();

// The texts of all 159 value cells (the 157 of s_cellIds, 1077 and 1111) as
// the document holds them now; the caller holds the document's lock.
std::vector<CellText> CellTexts(const CTarvoDoc& doc);

// Cell id -> (routine, position in the row) for the 143 editable cells; the
// two jac cells carry index 0, which their routines ignore.
const std::vector<CellEdit>& ClickMap();

}  // namespace tarvo::console::varnox
