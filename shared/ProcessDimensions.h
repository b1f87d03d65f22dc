// Fixed sizes of the process unit and of the controller's cycle.
#pragma once

namespace tarvo {

constexpr int kNumY = 7;               // measured outputs (CVs), index i
constexpr int kNumU = 5;               // inputs, index j
constexpr int kHistLen = 600;          // samples kept in every ring
constexpr int kModelLen = 45;          // impulse-response coefficients per output/input pair
constexpr unsigned kCyclePeriodMs = 20000;  // the control cycle's period
constexpr int kMaxFileNo = 63999;      // record numbers run 1..kMaxFileNo, then 1 again
constexpr int kCounterWrap = 64000;    // the tick counter shows 0..kCounterWrap-1

}  // namespace tarvo
