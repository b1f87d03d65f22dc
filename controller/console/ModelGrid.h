// Geometry and numbers of the "Models" page: a grid of 7 x 5 cells, one per
// output/input pair, each holding the pair's step response normalised to per
// cent of its gain, its dead time and its gain. Plain functions, no painting.
//
// For the impulse-response coefficients a[0..44] of one pair:
//   Kp   = a[0] + a[1] + ... + a[44]                (summed in this order)
//   p(0) = 100 a[0] / Kp,  p(t) = p(t-1) + 100 a[t] / Kp   (running per cent)
//   r(t) = lround(p(t))                             (one pixel per per cent)
// Point t of the curve lies at (182 j + 1 + 4 t, 103 i + 102 - r(t)): 0 per
// cent just above the cell's bottom line, 100 per cent on row 103 i + 2; the
// curve is not clipped to its cell.
// Dead index d: the greatest t in 1..44 with r(t) == 0, plus 1; 0 when there
// is none (p(0) itself is not tested). The cell shows 4 d, in the pixels of
// the curve's x axis.
#pragma once

#include "ProcessDimensions.h"

#include <QPoint>
#include <QString>

#include <array>

namespace tarvo::console::models {

constexpr int kPixelsPerCoefficient = 4;
constexpr int kCurveWidth = kModelLen * kPixelsPerCoefficient;  // 180
constexpr int kCellWidth = kCurveWidth + 2;                     // 182
constexpr int kCellHeight = 103;
constexpr int kGridWidth = kNumU * kCellWidth + 1;              // 911
constexpr int kGridHeight = kNumY * kCellHeight + 1;            // 722
constexpr int kZeroPercentRow = kCellHeight - 1;                // 102, within a cell

// Rounded per cent values are kept within this many pixels of the cell: a
// point further away is off any screen, and the bound keeps every row a
// small int that the painter handles exactly.
constexpr long kPercentLimit = 30000;

constexpr const char* kNoModelText = "No Model yet in the system...";

using Coefficients = std::array<double, kModelLen>;

// The normalised step response of one pair, as the page draws it.
struct PairResponse {
    double gain = 0;          // Kp, the sum of the 45 coefficients
    bool normalised = false;  // false when Kp is 0 or not finite: no curve, no dead time
    // r(t) of every point; valid[t] false where p(t) is not a finite number
    // (a coefficient that is NaN or infinite, or one so large against Kp that
    // its share overflows), so no segment reaches that point.
    std::array<int, kModelLen> percent{};
    std::array<bool, kModelLen> valid{};
    int deadIndex = 0;        // d of the rule above; 0 when not normalised
};

PairResponse ComputeResponse(const Coefficients& a);

// Top-left corner of cell (i, j): (182 j, 103 i).
QPoint CellOrigin(int i, int j);

// Point t of the curve of cell (i, j) at the rounded per cent r.
QPoint CurvePoint(int i, int j, int t, int percent);

// The cell's two texts: "deadTime=%d" of 4 d ("deadTime=--" for a pair
// without a normalised response) and "Kp=%.4f" of the gain.
QString DeadTimeText(const PairResponse& response);
QString GainText(double gain);

}  // namespace tarvo::console::models
