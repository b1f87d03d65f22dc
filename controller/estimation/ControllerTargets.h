// Pure pieces of the controller's set-up: the target of a controlled output,
// the decay of reference trajectories and move bounds, and the move range of
// one input. No document, no file-scope state.
#pragma once

#include <cstdint>

namespace tarvo::estimation {

constexpr int kHorizon = 15;  // controller steps; also the length of the open-loop tests

// How a pass takes an output (m_cvStatus values).
enum CvStatus : uint16_t {
    kCvNotTaken = 0,
    kCvSetpoint = 1,  // type 1, target ys
    kCvHigh = 2,      // from the high side: target ysH, or held at the estimate
    kCvLow = 3,       // from the low side: target ysL, or held at the estimate
};

// Control types of m_type; any other value leaves the output uncontrolled.
enum CvType : uint16_t { kTypeNone = 0, kTypeSetpoint = 1, kTypeHigh = 2, kTypeLow = 3, kTypeBoth = 4 };

struct CvChoice {
    bool taken;       // the output is tracked in this pass
    CvStatus status;  // how it is taken (kCvNotTaken when not)
    float target;     // yt, held in single precision
};

// Target of one output of the given type, from its estimate yc and setpoint ys
// (both already rounded to single precision) and its limits. prediction[k] is
// the output predicted k + 1 samples after the newest without further moves;
// it decides a limit-type output that lies inside its limits:
//   rising  test: some prediction[k] >  double(ys)  -> held at yc, high side
//   falling test: some prediction[k] <  double(ys)  -> held at yc, low side
// A limit that becomes the target is rounded to single precision; every
// comparison is in double with the single-precision value widened.
CvChoice ChooseCvTarget(uint16_t type, float yc, float ys, double ysH, double ysL,
                        const double (&prediction)[kHorizon]);

// exp(-4 (k + 1) / timeConstant): what is left after step k of a first-order
// approach. The reference covers 1 - TrajectoryDecay of the way to its target;
// the move bounds shrink by TrajectoryDecay along the horizon.
double TrajectoryDecay(int k, double timeConstant);

// Largest moves of one input for the first step, before the decay:
//   up = min(DumpcHI, umpcHI - uNow),  lo = max(DumpcLO, umpcLO - uNow).
// Neither clamped nor reordered: an input beyond a limit gives lo > up or a
// bound that pushes it back.
struct MoveRange {
    double lo;
    double up;
};
MoveRange MoveLimits(double uNow, double umpcHI, double umpcLO, double DumpcHI, double DumpcLO);

}  // namespace tarvo::estimation
