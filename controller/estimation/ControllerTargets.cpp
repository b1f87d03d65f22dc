/*
 * Decides, by the variable's type (setpoint, high, low or both), whether a controlled variable is
 * taken and at what target. It also supplies an exponential reference decay and a move range
 * clipped by both absolute and step limits.
 */
#include "ControllerTargets.h"

#include <cmath>

namespace tarvo::estimation {

namespace {

// The comparison is strict, so a prediction exactly at the level does not count.
bool RisesAbove(const double (&prediction)[kHorizon], double level)
{
    for (double p : prediction)
        if (p > level)
            return true;
    return false;
}

bool FallsBelow(const double (&prediction)[kHorizon], double level)
{
    for (double p : prediction)
        if (p < level)
            return true;
    return false;
}

}  // namespace

CvChoice ChooseCvTarget(uint16_t type, float yc, float ys, double ysH, double ysL,
                        const double (&prediction)[kHorizon])
{
    // yc and ys arrive as floats. They are widened so that comparisons with ysH and ysL happen in
    // double.
    const double ycWide = static_cast<double>(yc);
    const double ysWide = static_cast<double>(ys);
    const CvChoice notTaken{false, kCvNotTaken, ys};
    const CvChoice heldHigh{true, kCvHigh, yc};
    const CvChoice heldLow{true, kCvLow, yc};

    switch (type) {
    case kTypeSetpoint:
        return {true, kCvSetpoint, ys};
    case kTypeHigh:
        // A value already past the limit targets the limit itself: ysH 10 and yc 12 give kCvHigh
        // with target 10.
        if (ycWide > ysH)
            return {true, kCvHigh, static_cast<float>(ysH)};
        return RisesAbove(prediction, ysWide) ? heldHigh : notTaken;
    case kTypeLow:
        if (ycWide < ysL)
            return {true, kCvLow, static_cast<float>(ysL)};
        return FallsBelow(prediction, ysWide) ? heldLow : notTaken;
    case kTypeBoth: {
        const bool above = ysH < ycWide;
        const bool below = ycWide < ysL;
        if (above || below) {
            // Both can hold only when ysL > ysH; the low side then wins.
            if (below)
                return {true, kCvLow, static_cast<float>(ysL)};
            return {true, kCvHigh, static_cast<float>(ysH)};
        }
        if (RisesAbove(prediction, ysWide))
            return heldHigh;
        if (FallsBelow(prediction, ysWide))
            return heldLow;
        return notTaken;
    }
    // An unknown type is not taken and keeps ys as its target.
    default:
        return notTaken;
    }
}

double TrajectoryDecay(int k, double timeConstant)
{
    // For example, k 0 with timeConstant 8 gives exp(-0.5), about 0.61, and the factor shrinks as
    // k grows.
    return std::exp(-4.0 * static_cast<double>(k + 1) / timeConstant);
}

MoveRange MoveLimits(double uNow, double umpcHI, double umpcLO, double DumpcHI, double DumpcLO)
{
    const double roomUp = umpcHI - uNow;
    const double roomDown = umpcLO - uNow;
    MoveRange range;
    // Example: uNow 50, umpcHI 55 and DumpcHI 10 give up 5. umpcLO 20 and DumpcLO -10 give
    // roomDown -30, so lo is -10.
    range.up = roomUp > DumpcHI ? DumpcHI : roomUp;
    range.lo = DumpcLO <= roomDown ? roomDown : DumpcLO;
    return range;
}

}  // namespace tarvo::estimation
