#include "EstimationFixture.h"
#include "EstimationInternals.h"
#include "EstimationStatus.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace estimation_test;
namespace est = tarvo::estimation;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Full output index of compact output c of the estimator's problem.
std::vector<int> SolvedOutputs(const CTarvoDoc& doc)
{
    std::vector<int> full;
    for (int i = 0; i < NY; ++i)
        if (est::HasPrior(i))
            full.push_back(i);
    (void)doc;
    return full;
}

void ExpectFallback(const CTarvoDoc& doc, int slot, int i)
{
    const double measured = doc.m_yHist[slot][i];
    if (std::isnan(measured))
        EXPECT_TRUE(std::isnan(doc.m_yEstHist[slot][i])) << "output " << i;
    else
        EXPECT_EQ(doc.m_yEstHist[slot][i], measured) << "output " << i;
    EXPECT_EQ(doc.m_dEstHist[slot][i], 0.0) << "output " << i;
}

// Log entries that read "MHE leaving out CV <i>: <reason>".
long LeftOutLines(const CTarvoDoc& doc, int i, const char* reason)
{
    const std::string text = "MHE leaving out CV " + std::to_string(i) + ": " + reason;
    const auto texts = MessageTexts(doc);
    return static_cast<long>(std::count(texts.begin(), texts.end(), text));
}

// 100 cycles of a process whose inputs move, with noise 0.01.
void SimulateMovingProcess(CTarvoDoc& doc, unsigned seed)
{
    ProcessRun run{};
    run.noise = 0.01;
    run.moveInputs = true;
    run.seed = seed;
    SimulateProcess(doc, 100, run);
}

// One successful estimator cycle in every slot after the current one up to slot.
void RunEstimatorTo(CTarvoDoc& doc, int slot)
{
    while (doc.m_histIndex < slot) {
        ++doc.m_histIndex;
        ASSERT_EQ(doc.runMHE(), tarvo::kSolveOk) << "slot " << doc.m_histIndex;
    }
}

// --- exact data ------------------------------------------------------------

struct ExactCase {
    const char* name;
    double drift;        // drift of output i is drift * (i - 3)
    bool arrivalCost;    // m_P1, m_P2 left at 1 (else 0)
    bool moveInputs;
    int badOutput;       // -1: none
    int badInput;        // -1: none; its model is made large after the data, so using it would show
};

class EstimatorExactData : public EstimationTest, public ::testing::WithParamInterface<ExactCase> {};

// Data made by the model itself can be fitted with zero residual: every
// estimate is the measurement and every drift the true one.
TEST_P(EstimatorExactData, EstimatesEqualMeasurementsAndTrueDrift)
{
    const ExactCase& tc = GetParam();
    CTarvoDoc& doc = Doc();
    if (tc.badInput >= 0)
        for (int i = 0; i < NY; ++i)
            for (double& coefficient : doc.m_model[i][tc.badInput])
                coefficient = 0.0;
    ProcessRun run{};
    for (int i = 0; i < NY; ++i)
        run.drift[i] = tc.drift * (i - 3);
    run.moveInputs = tc.moveInputs;
    run.seed = 7;
    SimulateProcess(doc, 321, run);
    if (tc.badInput >= 0) {
        doc.uBad[tc.badInput] = 1;
        for (int i = 0; i < NY; ++i)
            for (double& coefficient : doc.m_model[i][tc.badInput])
                coefficient = 0.5;
    }
    if (tc.badOutput >= 0)
        doc.yBad[tc.badOutput] = 1;
    if (!tc.arrivalCost)
        for (int i = 0; i < NY; ++i)
            doc.m_P1[i] = doc.m_P2[i] = 0.0;

    ASSERT_EQ(doc.runMHE(), tarvo::kSolveOk);
    const int slot = Slot();
    for (int i = 0; i < NY; ++i) {
        SCOPED_TRACE(i);
        if (i == tc.badOutput) {
            ExpectFallback(doc, slot, i);
            continue;
        }
        EXPECT_NEAR(doc.m_yEstHist[slot][i], doc.m_yHist[slot][i], 1e-9);
        EXPECT_NEAR(doc.m_dEstHist[slot][i], run.drift[i], 1e-9);
    }
    EXPECT_LT(doc.r2MHE, 1e-8);
    EXPECT_GE(doc.m_mheIter, 1);
    EXPECT_GE(doc.m_mheStop, 1);
    EXPECT_LE(doc.m_mheStop, 6);
}

const ExactCase kExactCases[] = {
    {"MovingInputsWithoutArrivalCost", 0.0, false, true, -1, -1},
    {"MovingInputsAndDrift", 0.002, false, true, -1, -1},
    {"FlatDataDefaultTunings", 0.0, true, false, -1, -1},
    {"BadOutputAndBadInputLeftOut", 0.0, false, true, 1, 2},
};

INSTANTIATE_TEST_SUITE_P(Estimator, EstimatorExactData, ::testing::ValuesIn(kExactCases),
                         CaseName());

// --- agreement with a direct solve -------------------------------------------

struct JacobianCase {
    const char* name;
    bool documentEps;   // the document's 2e-12, else the tests' 1e-7
    double tolerance;   // on estimates and drifts
};

class EstimatorOptimum : public EstimationTest, public ::testing::WithParamInterface<JacobianCase> {};

// Noisy data: the estimate is the least-squares optimum of the affine
// problem, read off MheResiduals and solved by QR.
TEST_P(EstimatorOptimum, AgreesWithDirectLeastSquares)
{
    CTarvoDoc& doc = Doc();
    const JacobianCase& tc = GetParam();
    if (tc.documentEps)
        UseDocumentJacobianEps();
    ProcessRun run{};
    for (int i = 0; i < NY; ++i)
        run.drift[i] = 0.001 * (i - 2);
    run.noise = 0.02;
    run.moveInputs = true;
    run.seed = 11;
    SimulateProcess(doc, 41, run);
    doc.m_histIndex = 40;  // two cycles: the second one weighs the first one's estimate

    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_EQ(doc.runMHE(), tarvo::kSolveOk);
        const int slot = Slot();
        const Affine problem = Linearise(est::MheResiduals, est::MheVariables(), est::MheResidualCount());
        const Eigen::VectorXd best = DirectLeastSquares(problem);
        const Eigen::VectorXd f = Evaluate(est::MheResiduals, best, est::MheResidualCount());
        EXPECT_NEAR(doc.r1MHE, problem.f0.norm(), 1e-12 * problem.f0.norm());
        EXPECT_GE(doc.r2MHE, f.norm() * (1.0 - 1e-12));
        EXPECT_NEAR(doc.r2MHE, f.norm(), tc.tolerance * f.norm());
        for (int i = 0; i < NY; ++i) {
            EXPECT_NEAR(doc.m_yEstHist[slot][i], est::YHat()[0][i], tc.tolerance) << i;
            EXPECT_NEAR(doc.m_dEstHist[slot][i], est::DHat()[0][i], tc.tolerance) << i;
        }
        ++doc.m_histIndex;
    }
}

const JacobianCase kJacobianCases[] = {
    {"DocumentJacobianEps", true, 1e-6},
    {"TestJacobianEps", false, 1e-8},
};

INSTANTIATE_TEST_SUITE_P(Estimator, EstimatorOptimum, ::testing::ValuesIn(kJacobianCases), CaseName());

// --- window, moves and packing -------------------------------------------------

// Slot 3: window rows 0..3 come from slots 3..0, rows 4..15 from 599..588;
// move row 3 is u(0) - u(599). A bad output and a bad input are packed out,
// the weights too: each tuning of its own output over that output's range.
TEST_F(EstimationTest, WindowAndMovesFollowTheRingAcrossItsStart)
{
    CTarvoDoc& doc = Doc();
    SetDistinctTunings(doc);
    for (int i = 0; i < NY; ++i)
        doc.ymheHI[i] = 0.1 + 0.02 * i;
    for (int s = 0; s < NH; ++s) {
        for (int i = 0; i < NY; ++i)
            doc.m_yHist[s][i] = 0.001 * s + 0.1 * i;
        for (int j = 0; j < NU; ++j)
            doc.m_uHist[s][j] = 0.01 * ((s * (j + 3)) % 17) + j;
    }
    doc.m_histIndex = 3;
    doc.yBad[1] = 1;
    doc.uBad[3] = 1;
    ASSERT_EQ(doc.runMHE(), tarvo::kSolveOk);

    const int outputs[] = {0, 2, 3, 4, 5, 6};
    const int inputs[] = {0, 1, 2, 4};
    ASSERT_EQ(est::MheOutputs(), 6);
    ASSERT_EQ(est::ActiveInputs(), 4);
    EXPECT_EQ(est::MheVariables(), 32 * 6);
    EXPECT_EQ(est::MheResidualCount(), 48 * 6);
    const int windowSlots[est::kWindow] = {3, 2, 1, 0, 599, 598, 597, 596, 595, 594, 593, 592, 591, 590, 589, 588};
    for (int c = 0; c < 6; ++c)
        for (int r = 0; r < est::kWindow; ++r)
            ASSERT_EQ(est::YWindow()[r][c], doc.m_yHist[windowSlots[r]][outputs[c]]) << r << "," << c;
    for (int c = 0; c < 4; ++c) {
        const int j = inputs[c];
        EXPECT_EQ(est::InputMoves()[3][c], doc.m_uHist[0][j] - doc.m_uHist[599][j]);
        EXPECT_EQ(est::InputMoves()[0][c], doc.m_uHist[3][j] - doc.m_uHist[2][j]);
        EXPECT_EQ(est::InputMoves()[60][c], doc.m_uHist[543][j] - doc.m_uHist[542][j]);
        for (int c2 = 0; c2 < 6; ++c2)
            EXPECT_EQ(est::MheModel()[c2][c][7], doc.m_model[outputs[c2]][j][7]);
    }
    for (int c = 0; c < 6; ++c) {
        const int i = outputs[c];
        const double range = 0.2 + 0.02 * i;
        const double tunings[] = {doc.m_P1[i], doc.m_P2[i], doc.m_Q1[i], doc.m_Q2[i], doc.m_R1[i]};
        for (int which = 0; which < 5; ++which)
            EXPECT_DOUBLE_EQ(est::MheWeight(which)[c], tunings[which] / range) << which << "," << c;
    }
    ExpectFallback(doc, 3, 1);
    EXPECT_EQ(SolvedOutputs(doc), std::vector<int>(std::begin(outputs), std::end(outputs)));
}

// --- failure paths -----------------------------------------------------------------

struct FailureCase {
    const char* name;
    std::function<void(CTarvoDoc&)> arrange;
    int status;
};

class EstimatorFailure : public EstimationTest, public ::testing::WithParamInterface<FailureCase> {};

// Every failure leaves the measurement and drift 0 in the slot and the get
// outputs as they were; TearDown checks that no solver memory is held.
TEST_P(EstimatorFailure, LeavesMeasurementsAndReportsItsCode)
{
    CTarvoDoc& doc = Doc();
    ProcessRun run{};
    run.noise = 0.01;
    run.moveInputs = true;
    run.seed = 3;
    SimulateProcess(doc, 17, run);
    GetParam().arrange(doc);
    MarkGetOutputs();

    EXPECT_EQ(doc.runMHE(), GetParam().status);
    for (int i = 0; i < NY; ++i)
        ExpectFallback(doc, Slot(), i);
    EXPECT_TRUE(MheGetOutputsUntouched());
}

const FailureCase kFailureCases[] = {
    {"NoModel", [](CTarvoDoc& d) { d.m_modelRead = 0; }, tarvo::kNoModel},
    {"EveryOutputBad", [](CTarvoDoc& d) { for (auto& b : d.yBad) b = 1; }, tarvo::kAllocationFailed},
    {"EveryRangeZero", [](CTarvoDoc& d) { for (auto& lo : d.ymheLO) lo = 0.1; }, tarvo::kAllocationFailed},
    {"JacobianEpsZero", [](CTarvoDoc& d) { d.jac_epsMHE = 0.0; }, tarvo::kJacobianFailed},
    {"NegativeTolerance", [](CTarvoDoc& d) { d.epsMHE[3] = -1e-11; }, tarvo::kInvalidTolerances},
    {"NaNTolerance", [](CTarvoDoc& d) { d.epsMHE[0] = kNaN; }, tarvo::kInvalidTolerances},
    {"InputNotANumber", [](CTarvoDoc& d) { d.m_uHist[d.m_histIndex][2] = kNaN; }, tarvo::kInvalidResiduals},
    {"TwoFindingsLowerCodeWins", [](CTarvoDoc& d) { d.m_uHist[d.m_histIndex][2] = kNaN; d.epsMHE[1] = -1.0; },
     tarvo::kInvalidResiduals},
};

INSTANTIATE_TEST_SUITE_P(Estimator, EstimatorFailure, ::testing::ValuesIn(kFailureCases),
                         CaseName());

// --- outputs that cannot be weighed --------------------------------------------------

struct ExclusionCase {
    const char* name;
    std::function<void(CTarvoDoc&, int slot)> spoil;  // spoils output 4
};

class EstimatorExclusion : public EstimationTest, public ::testing::WithParamInterface<ExclusionCase> {};

// An output whose weights or window hold no number is left out like a bad
// output; the others are solved as usual.
TEST_P(EstimatorExclusion, OutputIsLeftOutOthersSolved)
{
    CTarvoDoc& doc = Doc();
    ProcessRun run{};
    run.noise = 0.01;
    run.moveInputs = true;
    run.seed = 5;
    SimulateProcess(doc, 250, run);
    GetParam().spoil(doc, Slot());

    ASSERT_EQ(doc.runMHE(), tarvo::kSolveOk);
    EXPECT_EQ(est::MheOutputs(), 6);
    ExpectFallback(doc, Slot(), 4);
    EXPECT_EQ(SolvedOutputs(doc), (std::vector<int>{0, 1, 2, 3, 5, 6}));
    for (int i : {0, 1, 2, 3, 5, 6}) {
        EXPECT_TRUE(std::isfinite(doc.m_yEstHist[Slot()][i]));
        EXPECT_NE(doc.m_yEstHist[Slot()][i], doc.m_yHist[Slot()][i]) << "output " << i << " was not solved";
    }
}

const ExclusionCase kExclusionCases[] = {
    {"RangeZero", [](CTarvoDoc& d, int) { d.ymheHI[4] = d.ymheLO[4] = 0.3; }},
    {"InfiniteTuning", [](CTarvoDoc& d, int) { d.m_R1[4] = kInf; }},
    {"MeasurementNotANumberInWindow", [](CTarvoDoc& d, int slot) { d.m_yHist[(slot + NH - 9) % NH][4] = kNaN; }},
    {"NewestMeasurementInfinite", [](CTarvoDoc& d, int slot) { d.m_yHist[slot][4] = kInf; }},
};

INSTANTIATE_TEST_SUITE_P(Estimator, EstimatorExclusion, ::testing::ValuesIn(kExclusionCases),
                         CaseName());

// A window value that is no number leaves the output out for as long as it
// stays in the window, 16 cycles; the log says so once per output and streak.
TEST_F(EstimationTest, WindowWithoutNumberLoggedOncePerStreak)
{
    CTarvoDoc& doc = Doc();
    SimulateMovingProcess(doc, 9);
    auto lines = [&doc](int i) { return LeftOutLines(doc, i, "window not a number"); };
    auto cycleTo = [&doc](int slot) { RunEstimatorTo(doc, slot); };

    ASSERT_EQ(doc.runMHE(), tarvo::kSolveOk);
    doc.m_yHist[101][4] = kNaN;
    doc.m_yHist[103][2] = kInf;
    doc.m_yHist[106][4] = kNaN;  // a second gap inside the same streak
    doc.yBad[5] = 1;             // a bad output's window is not looked at
    doc.m_yHist[102][5] = kNaN;
    cycleTo(110);
    EXPECT_EQ(lines(4), 1);
    EXPECT_EQ(lines(2), 1);
    EXPECT_EQ(lines(5), 0);
    EXPECT_FALSE(est::HasPrior(4));
    EXPECT_FALSE(est::HasPrior(2));

    // Output 2's gap leaves its window after slot 118, output 4's after 121.
    doc.m_yHist[120][2] = kNaN;  // 2 had a clean window at 119: a new streak
    doc.m_yHist[121][4] = kNaN;  // 4 is still in its streak, which now lasts to 136
    cycleTo(140);
    EXPECT_EQ(lines(2), 2);
    EXPECT_EQ(lines(4), 1);
    EXPECT_TRUE(est::HasPrior(4));

    doc.m_yHist[141][4] = kNaN;
    cycleTo(141);
    EXPECT_EQ(lines(4), 2);
    EXPECT_EQ(lines(2), 2);
}

// Weights that are no numbers (a tuning value that is none, or a zero range)
// leave the output out as long as they stay so; the log says so once per
// output and streak, as for a window.
TEST_F(EstimationTest, WeightsWithoutNumbersLoggedOncePerStreak)
{
    CTarvoDoc& doc = Doc();
    SimulateMovingProcess(doc, 11);
    auto lines = [&doc](int i) { return LeftOutLines(doc, i, "weights not numbers"); };
    auto cycle = [&doc](int cycles) { RunEstimatorTo(doc, doc.m_histIndex + cycles); };

    ASSERT_EQ(doc.runMHE(), tarvo::kSolveOk);  // a clean look ends any earlier streak
    const double q1 = doc.m_Q1[4];
    doc.m_Q1[4] = kNaN;
    doc.ymheLO[2] = doc.ymheHI[2];
    doc.yBad[5] = 1;  // a bad output's weights are not looked at
    doc.m_R1[5] = kNaN;
    cycle(3);
    EXPECT_EQ(lines(4), 1);
    EXPECT_EQ(lines(2), 1);
    EXPECT_EQ(lines(5), 0);
    EXPECT_EQ(SolvedOutputs(doc), (std::vector<int>{0, 1, 3, 6}));

    doc.m_Q1[4] = q1;  // the streak of 4 ends; 2 stays in its own
    cycle(1);
    EXPECT_EQ(SolvedOutputs(doc), (std::vector<int>{0, 1, 3, 4, 6}));
    doc.m_P2[4] = kNaN;
    cycle(2);
    EXPECT_EQ(lines(4), 2);
    EXPECT_EQ(lines(2), 1);
    const auto texts = MessageTexts(doc);
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.find("window not a number") != std::string::npos; }),
              0);
}

// --- arrival-cost priors -----------------------------------------------------------------

// The arrival cost weighs the oldest row against the previous call's estimate
// of the same sample (its row 14); after a call that did not solve an output,
// against the newest measurement and drift 0.
TEST_F(EstimationTest, ArrivalCostUsesThePreviousCallsEstimate)
{
    CTarvoDoc& doc = Doc();
    ProcessRun run{};
    run.noise = 0.02;
    run.moveInputs = true;
    run.seed = 23;
    SimulateProcess(doc, 105, run);
    doc.m_histIndex = 100;

    auto expectMeasurementPrior = [&](int i, int c) {
        EXPECT_EQ(est::YPrior()[c], doc.m_yHist[Slot()][i]) << i;
        EXPECT_EQ(est::DPrior()[c], 0.0) << i;
    };

    // First call: no earlier estimate.
    ASSERT_EQ(doc.runMHE(), tarvo::kSolveOk);
    for (int i = 0; i < NY; ++i)
        expectMeasurementPrior(i, i);
    double row14y[NY];
    double row14d[NY];
    for (int i = 0; i < NY; ++i) {
        row14y[i] = est::YHat()[14][i];
        row14d[i] = est::DHat()[14][i];
        EXPECT_EQ(doc.m_yPrior[i], row14y[i]);
        EXPECT_EQ(doc.m_dPrior[i], row14d[i]);
    }

    // Next cycle, output 2 now bad: the others carry their estimate forward.
    ++doc.m_histIndex;
    doc.yBad[2] = 1;
    ASSERT_EQ(doc.runMHE(), tarvo::kSolveOk);
    for (int i = 0, c = 0; i < NY; ++i) {
        if (i == 2)
            continue;
        EXPECT_EQ(est::YPrior()[c], row14y[i]) << i;
        EXPECT_EQ(est::DPrior()[c], row14d[i]) << i;
        ++c;
    }

    // Output 2 good again: it starts from its measurement, the others still carry.
    ++doc.m_histIndex;
    doc.yBad[2] = 0;
    for (int i = 0; i < NY; ++i)
        row14y[i] = doc.m_yPrior[i];
    ASSERT_EQ(doc.runMHE(), tarvo::kSolveOk);
    expectMeasurementPrior(2, 2);
    EXPECT_EQ(est::YPrior()[0], row14y[0]);

    // A failed call breaks the chain for every output.
    ++doc.m_histIndex;
    doc.jac_epsMHE = 0.0;
    ASSERT_EQ(doc.runMHE(), tarvo::kJacobianFailed);
    doc.jac_epsMHE = 2e-12;
    ++doc.m_histIndex;
    ASSERT_EQ(doc.runMHE(), tarvo::kSolveOk);
    for (int i = 0; i < NY; ++i)
        expectMeasurementPrior(i, i);
}

}  // namespace
