/*
 * Exercises ChooseCvTarget, TrajectoryDecay and MoveLimits as plain functions through
 * parameterised gtest tables. Each target case expands its PredictionShape into a prediction with
 * Fill, passes it to ChooseCvTarget with the case's type, current value, setpoint and limits, and
 * compares taken, status and, only for taken cases, the target. The decay test pins the factors at
 * time constant 180 and the zero case. The limit table calls MoveLimits with fixed absolute and
 * rate bounds.
 */
#include "ControllerTargets.h"
#include "EstimationFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarvo::estimation;
using estimation_test::CaseName;

namespace {

using Prediction = double[kHorizon];

// Describes a prediction as a straight line plus at most one spike, so a table row can state a
// whole horizon in four numbers.
struct PredictionShape {
    double start;
    double step;       // added per step
    int spikeAt;       // -1: none; else prediction[spikeAt] += spike
    double spike;
};

// Step k gets start + step (k + 1), so {0.5, -0.1, -1, 0} gives 0.4, 0.3, 0.2, ... and {0.5, 0.0,
// 14, 0.31} keeps 0.5 everywhere except p[14] = 0.81.
void Fill(const PredictionShape& shape, Prediction& p)
{
    for (int k = 0; k < kHorizon; ++k)
        p[k] = shape.start + shape.step * (k + 1) + (k == shape.spikeAt ? shape.spike : 0.0);
}

// A constant prediction: step and spike zero, and spikeAt -1 never matches k.
PredictionShape Flat(double v) { return {v, 0.0, -1, 0.0}; }

// One row of kTargetCases; type 1 is setpoint, 2 high, 3 low and 4 both in the rows below, while 0
// and 5 are not taken.
struct TargetCase {
    const char* name;
    uint16_t type;
    float yc;
    // ys is single precision, so the comparison with the double prediction uses the widened float,
    // as the last two rows check.
    float ys;
    // Limits are double and are narrowed to float in the target, e.g. ysH 0.1 gives 0.1f.
    double ysH;
    double ysL;
    PredictionShape prediction;
    bool taken;
    CvStatus status;
    float target;  // only checked when taken
};

class CvTargetTest : public ::testing::TestWithParam<TargetCase> {};

// target is compared only for taken rows because not-taken rows carry 0 as a placeholder the
// function need not match.
TEST_P(CvTargetTest, TakesTheRightSideAndTarget)
{
    const TargetCase& tc = GetParam();
    Prediction p;
    Fill(tc.prediction, p);
    const CvChoice choice = ChooseCvTarget(tc.type, tc.yc, tc.ys, tc.ysH, tc.ysL, p);
    EXPECT_EQ(choice.taken, tc.taken);
    EXPECT_EQ(choice.status, tc.status);
    if (tc.taken) {
        EXPECT_EQ(choice.target, tc.target);
    }
}

// clang-format off
const TargetCase kTargetCases[] = {
    // name                          type yc     ys     ysH   ysL   prediction                   taken  status       target
    {"TypeNoneNotTaken",              0,  0.5f,  0.0f,  1.0, -1.0, Flat(5.0),                    false, kCvNotTaken, 0.f},
    {"TypeFiveNotTaken",              5,  0.5f,  0.0f,  1.0, -1.0, Flat(5.0),                    false, kCvNotTaken, 0.f},
    {"SetpointTargetsYs",             1,  0.5f,  0.25f, 1.0, -1.0, Flat(0.5),                    true,  kCvSetpoint, 0.25f},
    {"HighAboveLimitTargetsLimit",    2,  1.5f,  0.0f,  1.0, -1.0, Flat(1.5),                    true,  kCvHigh,     1.0f},
    {"HighLimitRoundedToSingle",      2,  2.0f,  0.0f,  0.1, -1.0, Flat(2.0),                    true,  kCvHigh,     0.1f},
    {"HighAtLimitRisingTestDecides",  2,  1.0f,  0.5f,  1.0, -1.0, Flat(1.0),                    true,  kCvHigh,     1.0f},
    {"HighAtLimitNotRisingNotTaken",  2,  1.0f,  2.0f,  1.0, -1.0, Flat(1.0),                    false, kCvNotTaken, 0.f},
    {"HighInsideCrossesAtLastStep",   2,  0.5f,  0.8f,  1.0, -1.0, {0.5, 0.0, 14, 0.31},         true,  kCvHigh,     0.5f},
    {"HighInsideEqualToYsNotTaken",   2,  0.5f,  0.75f, 1.0, -1.0, Flat(0.75),                   false, kCvNotTaken, 0.f},
    {"HighInsideFallingButAboveYs",   2,  0.5f,  0.0f,  1.0, -1.0, {0.5, -0.1, -1, 0.0},         true,  kCvHigh,     0.5f},
    {"HighInsideStaysBelowNotTaken",  2,  0.5f,  0.8f,  1.0, -1.0, {0.5, 0.02, -1, 0.0},         false, kCvNotTaken, 0.f},
    {"LowBelowLimitTargetsLimit",     3, -1.5f,  0.0f,  1.0, -1.0, Flat(-1.5),                   true,  kCvLow,     -1.0f},
    {"LowInsideFallingHeld",          3, -0.5f, -0.8f,  1.0, -1.0, {-0.5, -0.05, -1, 0.0},       true,  kCvLow,     -0.5f},
    {"LowInsideStaysAboveNotTaken",   3, -0.5f, -0.8f,  1.0, -1.0, {-0.5, -0.01, -1, 0.0},       false, kCvNotTaken, 0.f},
    {"BothAboveHigh",                 4,  1.5f,  0.0f,  1.0, -1.0, Flat(1.5),                    true,  kCvHigh,     1.0f},
    {"BothBelowLow",                  4, -1.5f,  0.0f,  1.0, -1.0, Flat(-1.5),                   true,  kCvLow,     -1.0f},
    {"BothCrossedLimitsLowWins",      4,  0.5f,  0.0f,  0.0,  1.0, Flat(0.5),                    true,  kCvLow,      1.0f},
    {"BothInsideRisingHeldHigh",      4,  0.5f,  0.5f,  1.0, -1.0, {0.5, 1e-6, -1, 0.0},         true,  kCvHigh,     0.5f},
    {"BothInsideFallingHeldLow",      4,  0.5f,  0.5f,  1.0, -1.0, {0.5, -1e-6, -1, 0.0},        true,  kCvLow,      0.5f},
    {"BothInsideFlatAtYsNotTaken",    4,  0.5f,  0.5f,  1.0, -1.0, Flat(0.5),                    false, kCvNotTaken, 0.f},
    // ys = 0.1 is compared as 0.10000000149011612.
    {"YsComparedInSingleBelow",       2,  0.0f,  0.1f,  1.0, -1.0, Flat(0.1000000010),           false, kCvNotTaken, 0.f},
    {"YsComparedInSingleAbove",       2,  0.0f,  0.1f,  1.0, -1.0, Flat(0.1000000020),           true,  kCvHigh,     0.0f},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(ControllerTargets, CvTargetTest, ::testing::ValuesIn(kTargetCases),
                         CaseName());

// The expected factors are exp(-4 (k+1) / 180): k = 0 gives exp(-0.0222) = 0.978023, k = 14 gives
// exp(-1/3) = 0.716531, and one minus each is the fraction already covered toward the target.
TEST(ControllerTargets, DecayFactorsAtTimeConstant180)
{
    EXPECT_NEAR(TrajectoryDecay(0, 180.0), 0.978023, 5e-7);
    EXPECT_NEAR(TrajectoryDecay(14, 180.0), 0.716531, 5e-7);
    EXPECT_NEAR(1.0 - TrajectoryDecay(0, 180.0), 0.021977, 5e-7);
    EXPECT_NEAR(1.0 - TrajectoryDecay(14, 180.0), 0.283469, 5e-7);
    // A time constant of 0 reaches the target at once; no NaN.
    EXPECT_EQ(TrajectoryDecay(0, 0.0), 0.0);
}

// Expected move range for a current input value under the fixed bounds of the test below.
struct LimitCase {
    const char* name;
    double uNow;
    double lo;
    double up;
};

class MoveLimitTest : public ::testing::TestWithParam<LimitCase> {};

// umpcHI 1, umpcLO -1, DumpcHI 0.1, DumpcLO -0.1.
TEST_P(MoveLimitTest, SmallerOfRateAndRoomToTheLimit)
{
    const LimitCase& tc = GetParam();
    const MoveRange r = MoveLimits(tc.uNow, 1.0, -1.0, 0.1, -0.1);
    EXPECT_DOUBLE_EQ(r.lo, tc.lo);
    EXPECT_DOUBLE_EQ(r.up, tc.up);
}

// The rows expect up = min(0.1, 1 - uNow) and lo = max(-0.1, -1 - uNow): uNow 0.95 gives up 0.05,
// and uNow 1.5 gives lo -0.1 above up -0.5, left in that order.
const LimitCase kLimitCases[] = {
    {"Inside", 0.0, -0.1, 0.1},
    {"NearHigh", 0.95, -0.1, 1.0 - 0.95},
    {"NearLow", -0.95, -1.0 + 0.95, 0.1},
    {"SlightlyAboveHighMovesBack", 1.05, -0.1, 1.0 - 1.05},
    {"FarAboveHighNotReordered", 1.5, -0.1, -0.5},
};

INSTANTIATE_TEST_SUITE_P(ControllerTargets, MoveLimitTest, ::testing::ValuesIn(kLimitCases),
                         CaseName());

}  // namespace
