// Placement rules of the "Estimate" page beyond the strip-chart frame's: one
// full-height band (top 0, height H) holding, per output, the measured and
// the estimated trace between the output's plot limits, and the estimator's
// status as a white trace near the bottom. Plain functions, no painting.
//
// Label panel, seven rows 12 pixels apart per block (series i at 12 i):
//   upper limits     "%.4f"  x = W + 4,   y = 12 i
//   tag names        "%s"    x = W + 4,   y = H/4 + 12 i - 36
//   measured values  "%.4f"  x = W + 4,   y = H/2 + 12 i - 36
//   newest estimates "%.4f"  x = W + 70,  y = H/2 + 12 i - 36
//   lower limits     "%.4f"  x = W + 4,   y = H + 12 i - 84
//   newest status    "%d"    x = W + 84,  y = H - 15
// with W = m_plotWidth and H/4, H/2 truncated.
#pragma once

#include <QString>

#include <optional>

namespace tarvo::console::estimate {

constexpr int kValueOffset = 36;         // c of the value block (seven outputs)
constexpr int kLowerOffset = 84;         // d of the lower-limit block
constexpr int kNameOffset = 36;          // the name block starts 36 above H/4
constexpr int kEstimateColumnOffset = 70;
constexpr int kStatusColumnOffset = 84;
constexpr int kStatusTextRise = 15;      // status text top, above the bottom

// The status trace is the row rule with the limits 200 (top) and -10
// (bottom): row = lround((200 - s) / 210 * H). Status 0 lies at 200/210 of
// the height, -1 (slot not written) at 201/210, -2 (no model) at 202/210,
// each failure code k > 0 k 210ths above status 0.
constexpr double kStatusTop = 200;
constexpr double kStatusBottom = -10;

// Top row of the name block, H/4 - 36.
int NameBlockTop(int height);

// The output whose name a click at client y (inside the panel) hits: rows of
// 12 pixels from H/4 - 35 to H/4 + 47; none outside.
std::optional<int> NameHit(int y, int height);

// The row of status s on a page of height H.
std::optional<int> StatusRow(int status, int height);

// "%.4f" with '.' whatever the locale.
QString Fixed4(double value);

}  // namespace tarvo::console::estimate
