#include "ControllerTargets.h"
#include "EstimationFixture.h"
#include "EstimationInternals.h"
#include "EstimationStatus.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace estimation_test;
namespace est = tarvo::estimation;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The controller runs after a successful estimate of the same cycle, which
// leaves the input moves and counts it reads.
class ControllerTest : public EstimationTest {
protected:
    void EstimateCycle() { ASSERT_EQ(Doc().runMHE(), tarvo::kSolveOk); }

    // 77 samples of the process with moving inputs and a little noise.
    void SimulateMovingInputs(unsigned seed)
    {
        ProcessRun run{};
        run.moveInputs = true;
        run.noise = 0.001;
        run.seed = seed;
        SimulateProcess(Doc(), 77, run);
    }

    // Every output a setpoint, offset from its estimate by step (i - 3).
    void SetpointsAroundEstimates(double step)
    {
        for (int i = 0; i < NY; ++i) {
            Doc().m_type[i] = est::kTypeSetpoint;
            Doc().ys[i] = Doc().m_yEstHist[Slot()][i] + step * (i - 3);
        }
    }

    // Inputs other than those listed become disturbance variables.
    void KeepMVs(std::initializer_list<int> mvs)
    {
        for (int j = 0; j < NU; ++j)
            Doc().uDV[j] = 1;
        for (int j : mvs)
            Doc().uDV[j] = 0;
    }

    void SnapshotUs()
    {
        for (int j = 0; j < NU; ++j)
            m_usBefore[j] = Doc().us[j];
    }
    // Change of us[j] since SnapshotUs.
    double Move(int j) { return Doc().us[j] - m_usBefore[j]; }

private:
    double m_usBefore[NU] = {};
};

// --- CV selection through both passes --------------------------------------------

struct SelectionCase {
    const char* name;
    uint16_t type;
    double yEst;
    double drift;
    double ys, ysH, ysL;
    int yBad, yOff;
    uint16_t status;       // m_cvStatus of output 0 after the second pass
    double reference0;     // s_ref[0] and s_ref[14] when taken
    double reference14;
};

class ControllerSelection : public ControllerTest, public ::testing::WithParamInterface<SelectionCase> {};

// Without a model the open-loop tests see only the estimate and its drift.
TEST_P(ControllerSelection, TakesOutputZeroAsTheTableSays)
{
    const SelectionCase& tc = GetParam();
    CTarvoDoc& doc = Doc();
    SetZeroModel(doc);
    EstimateCycle();
    doc.m_type[0] = tc.type;
    doc.ys[0] = tc.ys;
    doc.ysH[0] = tc.ysH;
    doc.ysL[0] = tc.ysL;
    doc.yBad[0] = tc.yBad;
    doc.yOff[0] = tc.yOff;
    SetEstimate(0, tc.yEst, tc.drift);

    ASSERT_EQ(doc.runMPC(), tarvo::kSolveOk);
    EXPECT_EQ(doc.m_cvStatus[0], tc.status);
    for (int i = 1; i < NY; ++i)
        EXPECT_EQ(doc.m_cvStatus[i], 0);
    ASSERT_EQ(est::TakenOutputs(), tc.status != 0 ? 1 : 0);
    EXPECT_EQ(est::YNotTaken()[0], tc.status != 0 ? 0 : 1);
    if (tc.status != 0) {
        EXPECT_NEAR(est::Reference()[0][0], tc.reference0, 1e-6);
        EXPECT_NEAR(est::Reference()[14][0], tc.reference14, 1e-6);
        EXPECT_EQ(est::YNow()[0], tc.yEst);  // the full double estimate
        EXPECT_EQ(est::DNow()[0], tc.drift);
    }
}

// reference(k) = yc + (1 - exp(-4 (k+1) / 180)) (yt - yc): 0.021977 and 0.283469 of the way.
// clang-format off
const SelectionCase kSelectionCases[] = {
    // name                        type yEst          drift  ys    ysH  ysL  bad off status ref0                      ref14
    {"SetpointReferenceFactors",   1,   0.0,          0.0,   1.0,  1.0, -1.0, 0, 0, 1, 0.021977,                  0.283469},
    {"NoTypeNotTaken",             0,   0.0,          0.0,   1.0,  1.0, -1.0, 0, 0, 0, 0, 0},
    {"TypeBeyondFourNotTaken",     7,   0.0,          0.0,   1.0,  1.0, -1.0, 0, 0, 0, 0, 0},
    {"OffNeverTaken",              1,   0.0,          0.0,   1.0,  1.0, -1.0, 0, 1, 0, 0, 0},
    {"BadNeverTaken",              4,   5.0,          0.0,   0.0,  1.0, -1.0, 1, 0, 0, 0, 0},
    {"HighAboveLimit",             2,   1.5,          0.0,   0.0,  1.0, -1.0, 0, 0, 2, 1.5 - 0.021977 * 0.5,   1.5 - 0.283469 * 0.5},
    {"HighDriftCrossesYsAtStep13", 2,   0.5,          0.04,  1.0,  2.0, -1.0, 0, 0, 2, 0.5,                       0.5},
    {"HighDriftShortOfYs",         2,   0.5,          0.03,  1.0,  2.0, -1.0, 0, 0, 0, 0, 0},
    {"HighEstimateRoundsToLimit",  2,   1.00000001,   0.0,   2.0,  1.0, -1.0, 0, 0, 0, 0, 0},
    {"HighYsComparedInSingle",     2,   0.1000000010, 0.0,   0.1,  1.0, -1.0, 0, 0, 0, 0, 0},
    {"HighJustAboveSingleYs",      2,   0.1000000020, 0.0,   0.1,  1.0, -1.0, 0, 0, 2, 0.1, 0.1},
    {"LowBelowLimit",              3,  -1.5,          0.0,   0.0,  1.0, -1.0, 0, 0, 3, -1.5 + 0.021977 * 0.5, -1.5 + 0.283469 * 0.5},
    {"LowDriftCrossesYs",          3,  -0.5,         -0.05, -1.0,  1.0, -2.0, 0, 0, 3, -0.5,                      -0.5},
    {"BothCrossedLimitsLowWins",   4,   0.5,          0.0,   0.0,  0.0,  1.0, 0, 0, 3, 0.5 + 0.021977 * 0.5,   0.5 + 0.283469 * 0.5},
    {"BothInsideDriftingDown",     4,   0.0,         -1e-9,  0.0,  1.0, -1.0, 0, 0, 3, 0.0,                       0.0},
    {"BothInsideFlatAtYs",         4,   0.25,         0.0,   0.25, 1.0, -1.0, 0, 0, 0, 0, 0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Controller, ControllerSelection, ::testing::ValuesIn(kSelectionCases),
                         CaseName());

// Past moves enter the open-loop test through the model: a step of input 3
// three samples ago lifts output 0 across ys although it is flat now, and
// only the last term of the sum of the step that crosses sees it.
TEST_F(ControllerTest, PastMovesEnterTheOpenLoopTest)
{
    CTarvoDoc& doc = Doc();
    SetZeroModel(doc);
    for (int l = 0; l < CTarvoDoc::NK; ++l)
        doc.m_model[0][3][l] = 0.1;
    KeepMVs({0, 1, 2, 4});  // input 3 a DV, so no planned move hides its past step
    const int slot = 10;
    doc.m_histIndex = slot;
    for (int s = slot - 2; s <= slot; ++s)
        doc.m_uHist[s][3] = 1.0;  // the step arrived 2 samples before the newest
    EstimateCycle();
    doc.m_type[0] = tarvo::estimation::kTypeHigh;
    doc.ys[0] = 1.15;
    doc.ysH[0] = 2.0;
    SetEstimate(0, 0.0, 0.0);
    // Each step k adds sum_{q=0}^{13-k} 0.1 du[q], du[2] = 1 the only move:
    // 0.1 for k <= 11, so p(10) = 1.1 and p(11) = 1.2 > 1.15, by the term
    // q = 2 = 13 - k, the last one of step 11.
    ASSERT_EQ(doc.runMPC(), tarvo::kSolveOk);
    EXPECT_EQ(doc.m_cvStatus[0], est::kCvHigh);

    // The same step, but input 3 is bad: it enters nothing.
    doc.uBad[3] = 1;
    EstimateCycle();
    SetEstimate(0, 0.0, 0.0);
    ASSERT_EQ(doc.runMPC(), tarvo::kSolveOk);
    EXPECT_EQ(doc.m_cvStatus[0], est::kCvNotTaken);
}

// --- the optimum ---------------------------------------------------------------------

struct OptimumCase {
    const char* name;
    int dv;             // -1: none
    int badInput;       // -1: none
    bool documentEps;   // the document's Jacobian step 5e-13, else the tests' 1e-7
    double tolerance;   // on the moves
};

class ControllerOptimum : public ControllerTest, public ::testing::WithParamInterface<OptimumCase> {};

// Wide bounds: the step-0 moves applied to us are those of the least-squares
// optimum of the affine problem read off MpcResiduals; DVs and bad inputs keep us.
TEST_P(ControllerOptimum, StepZeroOfTheDirectSolveReachesUs)
{
    const OptimumCase& tc = GetParam();
    CTarvoDoc& doc = Doc();
    SimulateMovingInputs(31);
    if (tc.documentEps)
        UseDocumentJacobianEps();
    if (tc.dv >= 0)
        doc.uDV[tc.dv] = 1;
    if (tc.badInput >= 0)
        doc.uBad[tc.badInput] = 1;
    EstimateCycle();
    SetpointsAroundEstimates(0.05);
    for (int j = 0; j < NU; ++j) {
        doc.us[j] = doc.m_uHist[Slot()][j];
        doc.DumpcHI[j] = 10.0;
        doc.DumpcLO[j] = -10.0;
        doc.umpcHI[j] = 100.0;
        doc.umpcLO[j] = -100.0;
        doc.m_F[j] = 0.5 + 0.1 * j;
    }
    doc.uIrvSel[1] = 1;
    doc.usIrv[1] = 0.3;
    SnapshotUs();

    ASSERT_EQ(doc.runMPC(), tarvo::kSolveOk);
    const int expectedMVs = NU - (tc.dv >= 0) - (tc.badInput >= 0);
    ASSERT_EQ(est::MVs(), expectedMVs);
    ASSERT_EQ(est::TakenOutputs(), NY);
    const Affine problem = Linearise(est::MpcResiduals, est::MpcVariables(), est::MpcResidualCount());
    const Eigen::VectorXd best = DirectLeastSquares(problem);
    const double bestNorm = (problem.A * best + problem.f0).norm();
    EXPECT_GE(doc.r2MPC1, bestNorm * (1.0 - 1e-12));
    EXPECT_NEAR(doc.r2MPC1, bestNorm, tc.tolerance);
    EXPECT_NEAR(doc.r1MPC1, problem.f0.norm(), 1e-12);
    for (int j = 0, u = 0; j < NU; ++j) {
        SCOPED_TRACE(j);
        if (j == tc.dv || j == tc.badInput) {
            EXPECT_EQ(Move(j), 0.0);
            continue;
        }
        EXPECT_NEAR(Move(j), best[u], tc.tolerance);
        // Both passes take the same outputs, so the first moves are the same optimum.
        EXPECT_NEAR(est::FirstMoves()[u], best[u], tc.tolerance);
        ++u;
    }
    if (tc.dv >= 0) {  // a DV's past moves still enter the prediction
        for (int c = 0; c < NY; ++c)
            EXPECT_EQ(est::MpcModelU()[c][tc.dv][3], doc.m_model[c][tc.dv][3]);
    }
}

const OptimumCase kOptimumCases[] = {
    {"FiveMVs", -1, -1, false, 1e-8},
    {"FiveMVsDocumentJacobianEps", -1, -1, true, 2e-4},
    {"InputTwoIsDV", 2, -1, false, 1e-8},
    {"InputThreeBad", -1, 3, false, 1e-8},
};

INSTANTIATE_TEST_SUITE_P(Controller, ControllerOptimum, ::testing::ValuesIn(kOptimumCases),
                         CaseName());

// The residuals at a point that differs from the last one evaluated in full
// in a single move are those of a full evaluation there, for a move at every
// step of every MV, small (a finite-difference step) and large, either sign.
TEST_F(ControllerTest, OneChangedMoveGivesTheResidualsOfAFullEvaluation)
{
    CTarvoDoc& doc = Doc();
    SimulateMovingInputs(5);
    EstimateCycle();
    SetpointsAroundEstimates(0.1);
    doc.uIrvSel[2] = 1;
    doc.usIrv[2] = 0.4;
    ASSERT_EQ(doc.runMPC(), tarvo::kSolveOk);

    int m = est::MpcResidualCount();
    int n = est::MpcVariables();
    ASSERT_EQ(n, 15 * NU);
    std::vector<double> base(static_cast<size_t>(n));
    std::vector<double> far(static_cast<size_t>(n));
    for (int v = 0; v < n; ++v) {
        base[static_cast<size_t>(v)] = 0.01 * std::sin(v + 1.0);
        far[static_cast<size_t>(v)] = 1.0 + 0.1 * v;
    }
    std::vector<double> scratch(static_cast<size_t>(m));
    std::vector<double> changed(static_cast<size_t>(m));
    std::vector<double> full(static_cast<size_t>(m));
    for (const double delta : {6e-6, -6e-6, 0.3, -2.0}) {
        for (int v = 0; v < n; ++v) {
            SCOPED_TRACE("move " + std::to_string(v) + ", change " + std::to_string(delta));
            std::vector<double> x = base;
            x[static_cast<size_t>(v)] += delta;
            est::MpcResiduals(&m, &n, far.data(), scratch.data());
            est::MpcResiduals(&m, &n, base.data(), scratch.data());
            est::MpcResiduals(&m, &n, x.data(), changed.data());  // one move off base
            est::MpcResiduals(&m, &n, far.data(), scratch.data());
            est::MpcResiduals(&m, &n, x.data(), full.data());     // many moves off far
            for (int i = 0; i < m; ++i) {
                const size_t r = static_cast<size_t>(i);
                ASSERT_NEAR(changed[r], full[r], 1e-13 * (1 + std::fabs(full[r]))) << "row " << i;
            }
        }
    }
    // The base point itself, asked again, gives its own residuals.
    est::MpcResiduals(&m, &n, base.data(), full.data());
    est::MpcResiduals(&m, &n, base.data(), changed.data());
    EXPECT_EQ(changed, full);
}

// Tight bounds: the moves are those of the box-constrained optimum, within
// the bounds exp(-4 (k+1) / usTraj) [lo, up].
TEST_F(ControllerTest, BoundedOptimumWithinShrinkingBounds)
{
    CTarvoDoc& doc = Doc();
    ProcessRun run{};
    run.moveInputs = true;
    run.seed = 37;
    SimulateProcess(doc, 200, run);
    KeepMVs({0, 2, 4});
    EstimateCycle();
    for (int i : {0, 3, 5}) {
        doc.m_type[i] = est::kTypeSetpoint;
        doc.ys[i] = doc.m_yEstHist[Slot()][i] + (i == 3 ? -1.0 : 1.0);
    }
    doc.usTraj[2] = 30.0;
    doc.umpcHI[4] = doc.m_uHist[Slot()][4] + 0.04;
    SnapshotUs();

    ASSERT_EQ(doc.runMPC(), tarvo::kSolveOk);
    ASSERT_EQ(est::MVs(), 3);
    const int nuc = est::MVs();
    const Affine problem = Linearise(est::MpcResiduals, est::MpcVariables(), est::MpcResidualCount());
    Eigen::VectorXd lw(est::MpcVariables());
    Eigen::VectorXd up(est::MpcVariables());
    const int mvs[] = {0, 2, 4};
    for (int u = 0; u < nuc; ++u) {
        const int j = mvs[u];
        const est::MoveRange r = est::MoveLimits(doc.m_uHist[Slot()][j], doc.umpcHI[j], doc.umpcLO[j],
                                                 doc.DumpcHI[j], doc.DumpcLO[j]);
        for (int k = 0; k < est::kHorizon; ++k) {
            lw[nuc * k + u] = est::TrajectoryDecay(k, doc.usTraj[j]) * r.lo;
            up[nuc * k + u] = est::TrajectoryDecay(k, doc.usTraj[j]) * r.up;
        }
    }
    const Eigen::VectorXd best = BoxLeastSquares(problem, lw, up);
    int active = 0;
    for (int u = 0; u < nuc; ++u) {
        const int j = mvs[u];
        SCOPED_TRACE(j);
        EXPECT_NEAR(Move(j), best[u], 1e-7);
        EXPECT_GE(Move(j), lw[u]);
        EXPECT_LE(Move(j), up[u]);
        EXPECT_LE(doc.m_uHist[Slot()][j] + Move(j), doc.umpcHI[j] + 1e-15);
        active += (Move(j) == lw[u] || Move(j) == up[u]);
    }
    EXPECT_GE(active, 1) << "the case should push a move onto its bound";
    for (int j : {1, 3})
        EXPECT_EQ(Move(j), 0.0);
}

// --- bounds of single moves --------------------------------------------------------

struct BoundCase {
    const char* name;
    double uNow;
    double push;        // setpoint of output 0 relative to its estimate; 0: not controlled
    int status;
    double move;        // expected move of MV 0
};

class ControllerBounds : public ControllerTest, public ::testing::WithParamInterface<BoundCase> {};

// One MV acting on output 0 (gain 1 per lag). DumpcHI/LO 0.1 / -0.1, umpcHI/LO 1 / -1.
TEST_P(ControllerBounds, StepZeroMoveKeepsRateAndLimits)
{
    const BoundCase& tc = GetParam();
    CTarvoDoc& doc = Doc();
    SetZeroModel(doc);
    for (int l = 0; l < CTarvoDoc::NK; ++l)
        doc.m_model[0][0][l] = 1.0;
    for (int s = 0; s < NH; ++s)
        doc.m_uHist[s][0] = tc.uNow;
    KeepMVs({0});
    EstimateCycle();
    if (tc.push != 0.0) {
        doc.m_type[0] = est::kTypeSetpoint;
        doc.ys[0] = tc.push;
    }
    SetEstimate(0, 0.0, 0.0);
    doc.us[0] = tc.uNow;
    UseDocumentJacobianEps();  // the moves sit on their bounds, exact at any step
    SnapshotUs();
    MarkGetOutputs();

    ASSERT_EQ(doc.runMPC(), tc.status);
    EXPECT_NEAR(Move(0), tc.move, 5e-8);
    if (tc.status != tarvo::kSolveOk) {
        EXPECT_TRUE(MpcGetOutputsUntouched());
    } else if (tc.uNow <= doc.umpcHI[0] && tc.uNow >= doc.umpcLO[0]) {
        EXPECT_TRUE(tc.uNow + Move(0) <= doc.umpcHI[0] && tc.uNow + Move(0) >= doc.umpcLO[0]);
    }
}

// clang-format off
const BoundCase kBoundCases[] = {
    {"PushUpSaturatesAtRate",       0.0,   50.0, tarvo::kSolveOk,             0.1 * 0.978023},
    {"PushDownSaturatesAtRate",     0.0,  -50.0, tarvo::kSolveOk,            -0.1 * 0.978023},
    {"PushUpNearHighLimit",         0.95,  50.0, tarvo::kSolveOk,             0.05 * 0.978023},
    {"PushDownNearLowLimit",       -0.95, -50.0, tarvo::kSolveOk,            -0.05 * 0.978023},
    {"AboveHighLimitMovesBack",     1.05,   0.0, tarvo::kSolveOk,            -0.05 * 0.978023},
    {"FarAboveHighLimitCrossedBounds", 1.5, 0.0, tarvo::kInvalidLowerBounds,  0.0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Controller, ControllerBounds, ::testing::ValuesIn(kBoundCases),
                         CaseName());

// --- nothing to track ----------------------------------------------------------------

// Only move penalties: zero moves. With an IRV on input 1 (F = G = 1) the
// fifteen equal moves x minimise 15 x^2 + (15 x + u - irv)^2: x = (irv - u) / 16.
TEST_F(ControllerTest, WithoutTrackedOutputsOnlyTheIrvMoves)
{
    CTarvoDoc& doc = Doc();
    EstimateCycle();
    SnapshotUs();
    ASSERT_EQ(doc.runMPC(), tarvo::kSolveOk);
    EXPECT_EQ(est::TakenOutputs(), 0);
    for (int j = 0; j < NU; ++j)
        EXPECT_EQ(Move(j), 0.0) << j;

    doc.uIrvSel[1] = 1;
    doc.usIrv[1] = 0.5;
    SnapshotUs();
    ASSERT_EQ(doc.runMPC(), tarvo::kSolveOk);
    EXPECT_NEAR(Move(1), 0.5 / 16.0, 1e-9);
    for (int j : {0, 2, 3, 4})
        EXPECT_NEAR(Move(j), 0.0, 1e-12) << j;
}

// --- failures ---------------------------------------------------------------------------

struct ControllerFailureCase {
    const char* name;
    std::function<void(CTarvoDoc&)> arrange;
    int status;
};

class ControllerFailure : public ControllerTest, public ::testing::WithParamInterface<ControllerFailureCase> {};

// A failed controller moves nothing and reaches no get; the second pass has
// recorded its selection.
TEST_P(ControllerFailure, LeavesUsAndReportsItsCode)
{
    CTarvoDoc& doc = Doc();
    EstimateCycle();
    doc.m_type[0] = est::kTypeSetpoint;
    doc.ys[0] = 0.5;
    GetParam().arrange(doc);
    SnapshotUs();
    MarkGetOutputs();

    EXPECT_EQ(doc.runMPC(), GetParam().status);
    for (int j = 0; j < NU; ++j)
        EXPECT_EQ(Move(j), 0.0) << j;
    EXPECT_TRUE(MpcGetOutputsUntouched());
    EXPECT_EQ(doc.m_cvStatus[0], est::kCvSetpoint);
    for (int u = 0; u < NU; ++u)
        EXPECT_EQ(est::FirstMoves()[u], 0.0);
}

const ControllerFailureCase kControllerFailureCases[] = {
    {"EveryInputDV", [](CTarvoDoc& d) { for (auto& dv : d.uDV) dv = 1; }, tarvo::kAllocationFailed},
    {"EveryInputBad", [](CTarvoDoc& d) { for (auto& b : d.uBad) b = 1; }, tarvo::kAllocationFailed},
    {"JacobianEpsZero", [](CTarvoDoc& d) { d.jac_epsMPC = 0.0; }, tarvo::kJacobianFailed},
    {"NegativeTolerance", [](CTarvoDoc& d) { d.epsMPC[2] = -1.0; }, tarvo::kInvalidTolerances},
    {"SetpointNotANumber", [](CTarvoDoc& d) { d.ys[0] = kNaN; }, tarvo::kInvalidResiduals},
    {"TrackingWeightInfinite", [](CTarvoDoc& d) { d.m_E[0] = std::numeric_limits<double>::infinity(); },
     tarvo::kInvalidResiduals},
    {"InputFarAboveItsLimit", [](CTarvoDoc& d) { d.m_uHist[d.m_histIndex][3] = 1.5; }, tarvo::kInvalidLowerBounds},
    {"HighLimitNotANumber", [](CTarvoDoc& d) { d.umpcHI[1] = kNaN; }, tarvo::kInvalidUpperBounds},
    {"TwoFindingsLowerCodeWins", [](CTarvoDoc& d) { d.umpcHI[1] = kNaN; d.epsMPC[0] = -1.0; },
     tarvo::kInvalidUpperBounds},
};

INSTANTIATE_TEST_SUITE_P(Controller, ControllerFailure, ::testing::ValuesIn(kControllerFailureCases),
                         CaseName());

// --- the passes together -------------------------------------------------------------------

// Output 0 (type 2, inside, drifting 0.04 toward ys 1) is held by the first
// pass, whose step-0 move on MV 0 (gain -1 per lag) cancels the drift. The
// second pass sees that move in its test, no longer takes output 0, and only
// the IRV of MV 1 moves.
class ControllerPasses : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        CTarvoDoc& doc = Doc();
        SetZeroModel(doc);
        for (int l = 0; l < CTarvoDoc::NK; ++l) {
            doc.m_model[0][0][l] = -1.0;
            doc.m_model[1][0][l] = 1.0;
        }
        KeepMVs({0, 1});
        EstimateCycle();
        doc.m_type[0] = est::kTypeHigh;
        doc.ys[0] = 1.0;
        doc.ysH[0] = 2.0;
        SetEstimate(0, 0.5, 0.04);
        doc.uIrvSel[1] = 1;
        doc.usIrv[1] = 0.5;
    }

    static constexpr double kIrvMove = 0.5 / 16.0;
};

TEST_F(ControllerPasses, SecondPassSeesTheFirstMoves)
{
    CTarvoDoc& doc = Doc();
    SnapshotUs();
    ASSERT_EQ(doc.runMPC(), tarvo::kSolveOk);
    const double firstMove = est::FirstMoves()[0];
    EXPECT_GT(firstMove, 0.0);
    EXPECT_LE(0.5 + 15 * (0.04 - firstMove), 1.0) << "the first move keeps the prediction at or under ys";
    EXPECT_EQ(doc.m_cvStatus[0], est::kCvNotTaken);
    EXPECT_EQ(est::TakenOutputs(), 0);
    EXPECT_NEAR(Move(0), 0.0, 1e-12);
    EXPECT_NEAR(Move(1), kIrvMove, 1e-9);
}

TEST_F(ControllerPasses, FirstPassFailsSecondSucceeds)
{
    CTarvoDoc& doc = Doc();
    ASSERT_EQ(doc.runMPC(), tarvo::kSolveOk);
    const double firstMove = est::FirstMoves()[0];

    // Next cycle: output 0's tracking weight is no number. The first pass
    // takes it and fails; the second, seeing the kept first move, does not.
    doc.m_E[0] = kNaN;
    MarkGetOutputs();
    SnapshotUs();
    ASSERT_EQ(doc.runMPC(), tarvo::kSolveOk);
    EXPECT_EQ(est::FirstMoves()[0], firstMove);
    EXPECT_EQ(doc.r1MPC, -7.5);  // the first pass never reached get
    EXPECT_NE(doc.r1MPC1, -7.5);
    EXPECT_NEAR(Move(1), kIrvMove, 1e-9);
}

TEST_F(ControllerPasses, FirstPassSucceedsSecondFails)
{
    // Output 1 (type 2, flat at 0.5 under ys 0.6) is taken only once the first
    // move (gain +1 per lag) lifts its prediction; its weight is no number.
    CTarvoDoc& doc = Doc();
    doc.m_type[1] = est::kTypeHigh;
    doc.ys[1] = 0.6;
    doc.ysH[1] = 2.0;
    SetEstimate(1, 0.5, 0.0);
    doc.m_E[1] = kNaN;
    MarkGetOutputs();
    SnapshotUs();

    EXPECT_EQ(doc.runMPC(), tarvo::kInvalidResiduals);
    EXPECT_GT(est::FirstMoves()[0], 0.0);
    EXPECT_EQ(doc.m_cvStatus[0], est::kCvNotTaken);
    EXPECT_EQ(doc.m_cvStatus[1], est::kCvHigh);
    EXPECT_NE(doc.r2MPC, -7.5);
    EXPECT_EQ(doc.r2MPC1, -7.5);
    for (int j = 0; j < NU; ++j)
        EXPECT_EQ(Move(j), 0.0) << j;
}

}  // namespace
