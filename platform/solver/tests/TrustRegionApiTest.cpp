// The solver's routines as a caller meets them: argument checks, check's
// findings, failures of F and J, and the memory a solve holds.
#include "TrustRegionSolver.h"

#include "CaseName.h"
#include "SolverDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace {

using namespace trsolver;

// Shared by every fixture: 3 variables and 4 residuals, so m >= n holds (the Init table refuses m
// < n). The Jacobian arrays below therefore have kN * kM = 12 entries.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kN = 3;
constexpr int kM = 4;
// Passed unchanged as the two integer arguments and the double argument that follow eps in every
// init call in this file; no test varies them.
constexpr int kIter1 = 50000;
constexpr int kIter2 = 5000;
constexpr double kRs = 0;

// A garbage value in the handle variable: init must overwrite it, never read it.
TrHandle Garbage() { return reinterpret_cast<TrHandle>(static_cast<uintptr_t>(0xDEADBEEF)); }

// ------------------------------------------------------------- init ----

struct InitCase {
    // One row of the Init table. The null flags replace x, eps or the lower bound with null, and
    // expected is the status init must return.
    const char* name;
    // Chooses dtrnlspbc_init, which also takes bounds, over dtrnlsp_init. nullBounds only matters
    // when this is true.
    bool bounded;
    int n;
    int m;
    bool nullX;
    bool nullBounds;
    bool nullEps;
    int expected;
};

class Init : public ::testing::TestWithParam<InitCase> {};

TEST_P(Init, RefusesBadSizesAndArrays)
{
    const InitCase& c = GetParam();
    // Sizes are clamped to at least 1, so data() points at real storage even for n = 0 or n = -2.
    // For those rows the size is then the only thing init can refuse.
    std::vector<double> x(static_cast<size_t>(std::max(c.n, 1)), 0.0);
    std::vector<double> lw(x.size(), -1.0);
    std::vector<double> up(x.size(), 1.0);
    const double eps[6] = {1e-11, 1e-11, 1e-11, 1e-11, 1e-11, 1e-11};
    // Taken before init so that a refused init, and a successful one after delete, must both leave
    // the allocation count unchanged.
    const long before = LiveAllocations();
    // Because the variable starts non-null, the EXPECT_EQ(handle, nullptr) below holds only if a
    // refusing init writes null into it.
    TrHandle handle = Garbage();
    double* xp = c.nullX ? nullptr : x.data();
    const double* ep = c.nullEps ? nullptr : eps;
    const int status =
        c.bounded ? dtrnlspbc_init(&handle, &c.n, &c.m, xp, c.nullBounds ? nullptr : lw.data(),
                                   up.data(), ep, &kIter1, &kIter2, &kRs)
                  : dtrnlsp_init(&handle, &c.n, &c.m, xp, ep, &kIter1, &kIter2, &kRs);
    EXPECT_EQ(status, c.expected);
    // Only a successful init leaves a handle to release, and it is freed with the delete of its
    // own family.
    if (status == kTrSuccess) {
        EXPECT_NE(handle, nullptr);
        EXPECT_EQ(c.bounded ? dtrnlspbc_delete(&handle) : dtrnlsp_delete(&handle), kTrSuccess);
    }
    // Reached on both paths: a refused init must have nulled the handle, and a successful delete
    // must null it too.
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(LiveAllocations(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Solver, Init,
    ::testing::Values(InitCase{"Square", false, 3, 3, false, false, false, kTrSuccess},
                      InitCase{"Tall", false, 3, 5, false, false, false, kTrSuccess},
                      InitCase{"ZeroVariables", false, 0, 4, false, false, false, kTrInvalidOption},
                      InitCase{"NegativeVariables", false, -2, 4, false, false, false,
                               kTrInvalidOption},
                      InitCase{"ZeroResiduals", false, 3, 0, false, false, false, kTrInvalidOption},
                      InitCase{"FewerResidualsThanVariables", false, 3, 2, false, false, false,
                               kTrInvalidOption},
                      InitCase{"NullX", false, 3, 4, true, false, false, kTrInvalidOption},
                      InitCase{"NullEps", false, 3, 4, false, false, true, kTrInvalidOption},
                      InitCase{"BoundedSquare", true, 3, 3, false, false, false, kTrSuccess},
                      InitCase{"BoundedFewerResiduals", true, 3, 2, false, false, false,
                               kTrInvalidOption},
                      InitCase{"BoundedNullBounds", true, 3, 4, false, true, false,
                               kTrInvalidOption}),
    solvertest::CaseName<InitCase>);

// x and eps are valid here, so the null handle pointer is the only defect being refused.
TEST(InitArguments, NullHandleVariableIsRefused)
{
    double x[kN] = {};
    const double eps[6] = {};
    EXPECT_EQ(dtrnlsp_init(nullptr, &kN, &kM, x, eps, &kIter1, &kIter2, &kRs), kTrInvalidOption);
}

// ------------------------------------------------------------ check ----

// Arguments of one check call; a row spoils one or two of them.
struct CheckArgs {
    // handle is the pointer actually passed to check; the other three let a spoil lambda swap in
    // the fixture's other handle or a null one.
    TrHandle* handle = nullptr;
    TrHandle* unboundedHandle = nullptr;  // the fixture's handles, for rows that swap them
    TrHandle* boundedHandle = nullptr;
    // Points at a variable holding null, unlike the NoHandleVariable row, which passes a null
    // pointer itself; both must set info[0] = 1.
    TrHandle* noHandle = nullptr;         // a handle variable holding null
    int n = kN;
    int m = kM;
    // 12 entries, so the indices 5, 7 and back() (11) used by the rows are all inside the
    // Jacobian.
    std::vector<double> fjac = std::vector<double>(kN * kM, 0.0);
    std::vector<double> fvec = std::vector<double>(kM, 0.0);
    std::vector<double> lw = std::vector<double>(kN, -1.0);
    std::vector<double> up = std::vector<double>(kN, 1.0);
    std::vector<double> eps = std::vector<double>(6, 1e-11);
    // These flags null an argument at call time while its vector stays allocated.
    bool nullFjac = false;
    bool nullFvec = false;
    bool nullLw = false;
    bool nullUp = false;
    bool nullEps = false;
};

struct CheckCase {
    const char* name;
    bool bounded;
    std::function<void(CheckArgs&)> spoil;
    // Unbounded slots are handle, Jacobian, residuals, eps; bounded adds lower and upper before
    // eps. Codes: 0 fine, 1 null or wrong handle, 2 NaN, 3 infinity, 4 negative eps or lower above
    // upper.
    std::vector<int> expected;  // info[0..3] or info[0..5]
};

// Both families are initialised for every row, so a row can hand check the other family's handle
// and still have both handles deleted in TearDown.
class Check : public ::testing::TestWithParam<CheckCase> {
protected:
    void SetUp() override
    {
        // These bounds go only to init; check examines the separate arrays in CheckArgs.
        std::vector<double> lw(kN, -1.0);
        std::vector<double> up(kN, 1.0);
        ASSERT_EQ(dtrnlsp_init(&m_unbounded, &kN, &kM, m_x.data(), m_eps.data(), &kIter1, &kIter2,
                               &kRs),
                  kTrSuccess);
        ASSERT_EQ(dtrnlspbc_init(&m_bounded, &kN, &kM, m_xb.data(), lw.data(), up.data(),
                                 m_eps.data(), &kIter1, &kIter2, &kRs),
                  kTrSuccess);
    }
    void TearDown() override
    {
        EXPECT_EQ(dtrnlsp_delete(&m_unbounded), kTrSuccess);
        EXPECT_EQ(dtrnlspbc_delete(&m_bounded), kTrSuccess);
    }

    std::vector<double> m_x = std::vector<double>(kN, 0.0);
    std::vector<double> m_xb = std::vector<double>(kN, 0.0);
    std::vector<double> m_eps = std::vector<double>(6, 1e-11);
    TrHandle m_unbounded = nullptr;
    TrHandle m_bounded = nullptr;
    // Stays null and is never initialised; the NullHandle row passes its address.
    TrHandle m_none = nullptr;
};

TEST_P(Check, ReportsEachArraysFinding)
{
    const CheckCase& c = GetParam();
    CheckArgs a;
    a.unboundedHandle = &m_unbounded;
    a.boundedHandle = &m_bounded;
    a.noHandle = &m_none;
    a.handle = c.bounded ? &m_bounded : &m_unbounded;
    // Valid rows have no spoil and run with the defaults.
    if (c.spoil)
        c.spoil(a);
    // Pre-filled with -1 so that any slot check fails to write shows up as a mismatch.
    std::vector<int> info(c.expected.size(), -1);
    const double* fjac = a.nullFjac ? nullptr : a.fjac.data();
    const double* fvec = a.nullFvec ? nullptr : a.fvec.data();
    const double* eps = a.nullEps ? nullptr : a.eps.data();
    const double* lw = a.nullLw ? nullptr : a.lw.data();
    const double* up = a.nullUp ? nullptr : a.up.data();
    const int status =
        c.bounded ? dtrnlspbc_check(a.handle, &a.n, &a.m, fjac, fvec, lw, up, eps, info.data())
                  : dtrnlsp_check(a.handle, &a.n, &a.m, fjac, fvec, eps, info.data());
    // Findings are reported through info, not the status, so even a spoiled row must return
    // success.
    EXPECT_EQ(status, kTrSuccess);
    EXPECT_EQ(info, c.expected);
}

// Worked rows: m = 3 against init's 4 is a handle finding (1). Inf at fjac[0] before NaN at
// fjac[1] still gives 2. lw[1] = 2 above up[1] = 1 marks both bound slots 4, while equal bounds
// pass. Each slot is reported on its own (TwoFindings gives 2 and 4).
INSTANTIATE_TEST_SUITE_P(
    Solver, Check,
    ::testing::Values(
        CheckCase{"Valid", false, nullptr, {0, 0, 0, 0}},
        CheckCase{"NullHandle", false, [](CheckArgs& a) { a.handle = a.noHandle; }, {1, 0, 0, 0}},
        CheckCase{"NoHandleVariable", false, [](CheckArgs& a) { a.handle = nullptr; },
                  {1, 0, 0, 0}},
        CheckCase{"BoundedHandle", false, [](CheckArgs& a) { a.handle = a.boundedHandle; },
                  {1, 0, 0, 0}},
        CheckCase{"SizesOtherThanInit", false,
                  [](CheckArgs& a) { a.m = kM - 1; a.fvec.resize(kM - 1); },
                  {1, 0, 0, 0}},
        CheckCase{"NullJacobian", false, [](CheckArgs& a) { a.nullFjac = true; }, {0, 1, 0, 0}},
        CheckCase{"NaNInJacobian", false, [](CheckArgs& a) { a.fjac.back() = kNaN; }, {0, 2, 0, 0}},
        CheckCase{"InfinityInJacobian", false, [](CheckArgs& a) { a.fjac[5] = -kInf; },
                  {0, 3, 0, 0}},
        CheckCase{"NaNBeatsInfinity", false,
                  [](CheckArgs& a) { a.fjac[0] = kInf; a.fjac[1] = kNaN; },
                  {0, 2, 0, 0}},
        CheckCase{"NullResiduals", false, [](CheckArgs& a) { a.nullFvec = true; }, {0, 0, 1, 0}},
        CheckCase{"InfinityInResiduals", false, [](CheckArgs& a) { a.fvec[0] = kInf; },
                  {0, 0, 3, 0}},
        CheckCase{"NullEps", false, [](CheckArgs& a) { a.nullEps = true; }, {0, 0, 0, 1}},
        CheckCase{"NaNInEps", false, [](CheckArgs& a) { a.eps[5] = kNaN; }, {0, 0, 0, 2}},
        CheckCase{"InfinityInEps", false, [](CheckArgs& a) { a.eps[0] = kInf; }, {0, 0, 0, 3}},
        CheckCase{"NegativeEps", false, [](CheckArgs& a) { a.eps[3] = -1e-11; }, {0, 0, 0, 4}},
        CheckCase{"ZeroEpsIsValid", false, [](CheckArgs& a) { a.eps.assign(6, 0.0); },
                  {0, 0, 0, 0}},
        CheckCase{"TwoFindings", false, [](CheckArgs& a) { a.fvec[1] = kNaN; a.eps[1] = -1; },
                  {0, 0, 2, 4}},
        CheckCase{"BoundedValid", true, nullptr, {0, 0, 0, 0, 0, 0}},
        CheckCase{"BoundedUnboundedHandle", true,
                  [](CheckArgs& a) { a.handle = a.unboundedHandle; },
                  {1, 0, 0, 0, 0, 0}},
        CheckCase{"BoundedNullLower", true, [](CheckArgs& a) { a.nullLw = true; },
                  {0, 0, 0, 1, 0, 0}},
        CheckCase{"BoundedNaNInUpper", true, [](CheckArgs& a) { a.up[2] = kNaN; },
                  {0, 0, 0, 0, 2, 0}},
        CheckCase{"BoundedInfiniteLower", true, [](CheckArgs& a) { a.lw[0] = -kInf; },
                  {0, 0, 0, 3, 0, 0}},
        CheckCase{"BoundedLowerAboveUpper", true, [](CheckArgs& a) { a.lw[1] = 2; },
                  {0, 0, 0, 4, 4, 0}},
        CheckCase{"BoundedEqualBoundsValid", true, [](CheckArgs& a) { a.lw[1] = a.up[1] = 0.5; },
                  {0, 0, 0, 0, 0, 0}},
        CheckCase{"BoundedNegativeEps", true, [](CheckArgs& a) { a.eps[0] = -1; },
                  {0, 0, 0, 0, 0, 4}},
        CheckCase{"BoundedNaNJacobianAndNullUpper", true,
                  [](CheckArgs& a) { a.fjac[3] = kNaN; a.nullUp = true; },
                  {0, 2, 0, 0, 1, 0}}),
    solvertest::CaseName<CheckCase>);

// With no info array, or no valid sizes, check cannot report per slot, so it refuses through the
// status instead.
TEST(CheckArguments, NoInfoOrNoSizesIsRefused)
{
    TrHandle handle = nullptr;
    const double fjac[kN * kM] = {};
    const double fvec[kM] = {};
    const double eps[6] = {};
    int info[4];
    const int zero = 0;
    EXPECT_EQ(dtrnlsp_check(&handle, &kN, &kM, fjac, fvec, eps, nullptr), kTrInvalidOption);
    // n = 0 is refused even though it points at a real int.
    EXPECT_EQ(dtrnlsp_check(&handle, &zero, &kM, fjac, fvec, eps, info), kTrInvalidOption);
    EXPECT_EQ(dtrnlsp_check(&handle, &kN, nullptr, fjac, fvec, eps, info), kTrInvalidOption);
}

// -------------------------------------------------- solve's failures ----

// A solve by hand: each step is one solve call with the arrays below.
class SolveByHand : public ::testing::Test {
protected:
    void InitUnbounded()
    {
        ASSERT_EQ(dtrnlsp_init(&m_handle, &kN, &kM, m_x.data(), m_eps.data(), &kIter1, &kIter2,
                               &kRs),
                  kTrSuccess);
    }
    void InitBounded()
    {
        ASSERT_EQ(dtrnlspbc_init(&m_handle, &kN, &kM, m_x.data(), m_lw.data(), m_up.data(),
                                 m_eps.data(), &kIter1, &kIter2, &kRs),
                  kTrSuccess);
    }
    // m_request carries the solver's request back to the caller; each call hands over whatever m_f
    // and m_jac hold at that moment.
    int Step() { return dtrnlsp_solve(&m_handle, m_f.data(), m_jac.data(), &m_request); }
    int StepBounded() { return dtrnlspbc_solve(&m_handle, m_f.data(), m_jac.data(), &m_request); }
    // A null m_handle means no init succeeded, so there is nothing to release.
    void TearDown() override
    {
        if (m_handle != nullptr) {
            EXPECT_EQ(dtrnlsp_delete(&m_handle), kTrSuccess);
        }
    }

    TrHandle m_handle = nullptr;
    int m_request = 0;
    std::vector<double> m_x = std::vector<double>(kN, 0.0);
    // Four residuals of 1.0 give ||F|| = sqrt(4) = 2, which AStoppedSolveRepeatsItsStop relies on.
    std::vector<double> m_f = std::vector<double>(kM, 1.0);
    std::vector<double> m_jac = std::vector<double>(kN * kM, 0.0);
    std::vector<double> m_lw = std::vector<double>(kN, -1.0);
    std::vector<double> m_up = std::vector<double>(kN, 1.0);
    std::vector<double> m_eps = std::vector<double>(6, 1e-11);
};

// The first step answers with request 1. The NaN put into m_f is then seen by the next call,
// before any iteration has counted.
TEST_F(SolveByHand, NonFiniteResidualsAtTheStartFailTheSolve)
{
    InitUnbounded();
    ASSERT_EQ(Step(), kTrSuccess);
    ASSERT_EQ(m_request, 1);
    m_f[2] = kNaN;
    EXPECT_EQ(Step(), kTrInvalidOption);
    // A failed solve keeps failing rather than restarting.
    EXPECT_EQ(Step(), kTrInvalidOption);  // and stays failed
    int iterations = -1;
    int criterion = -1;
    double r1 = -1;
    double r2 = -1;
    EXPECT_EQ(dtrnlsp_get(&m_handle, &iterations, &criterion, &r1, &r2), kTrSuccess);
    // get still works on the failed handle and reports no iterations and criterion 0.
    EXPECT_EQ(iterations, 0);
    EXPECT_EQ(criterion, 0);
}

TEST_F(SolveByHand, NonFiniteJacobianFailsTheSolve)
{
    InitUnbounded();
    ASSERT_EQ(Step(), kTrSuccess);
    // The second step leaves request 2 with finite residuals. The Jacobian handed over next has
    // one infinite entry out of twelve.
    ASSERT_EQ(Step(), kTrSuccess);
    ASSERT_EQ(m_request, 2);
    m_jac.assign(m_jac.size(), 1.0);
    m_jac[7] = kInf;
    EXPECT_EQ(Step(), kTrInvalidOption);
}

TEST_F(SolveByHand, HandleOfTheOtherFamilyIsRefused)
{
    InitUnbounded();
    // The wrong family's solve is refused without harming the handle. The next own-family call
    // then gives the same request 1 a fresh handle gives.
    EXPECT_EQ(StepBounded(), kTrInvalidOption);
    EXPECT_EQ(Step(), kTrSuccess);  // still usable with its own family
    EXPECT_EQ(m_request, 1);
}

TEST_F(SolveByHand, BoundsOutOfOrderAreRefused)
{
    // lw[1] = 2 is above up[1] = 1, yet InitBounded still asserts success. The order is refused
    // only when the first bounded solve runs.
    m_lw[1] = 2;
    InitBounded();
    EXPECT_EQ(StepBounded(), kTrInvalidOption);
}

TEST_F(SolveByHand, AStoppedSolveRepeatsItsStop)
{
    m_eps = {0, 1e3, 0, 0, 0, 0};  // ||F|| = 2 < 1e3: criterion 3 at once
    InitUnbounded();
    ASSERT_EQ(Step(), kTrSuccess);
    ASSERT_EQ(Step(), kTrSuccess);
    // Ones in the Jacobian are supplied in answer to request 2; with eps[1] = 1e3 the solve then
    // stops with request -3.
    m_jac.assign(m_jac.size(), 1.0);
    ASSERT_EQ(Step(), kTrSuccess);
    ASSERT_EQ(m_request, -3);
    // A copy of x, so the loop can show that repeated calls leave x unchanged.
    const std::vector<double> x = m_x;
    for (int k = 0; k < 3; ++k) {
        // Reset each time, so the -3 seen afterwards is written by solve and is not left over from
        // the last call.
        m_request = 0;
        EXPECT_EQ(Step(), kTrSuccess);
        EXPECT_EQ(m_request, -3);
        EXPECT_EQ(m_x, x);
    }
}

TEST(SolverArguments, NullArgumentsAreRefused)
{
    TrHandle none = nullptr;
    int request = 0;
    int iterations = 0;
    int criterion = 0;
    double r = 0;
    double f[kM] = {};
    double jac[kN * kM] = {};
    // A handle variable holding null and a null handle pointer are both refused, by solve, get and
    // delete of both families.
    EXPECT_EQ(dtrnlsp_solve(&none, f, jac, &request), kTrInvalidOption);
    EXPECT_EQ(dtrnlsp_solve(nullptr, f, jac, &request), kTrInvalidOption);
    EXPECT_EQ(dtrnlspbc_solve(&none, f, jac, &request), kTrInvalidOption);
    EXPECT_EQ(dtrnlsp_get(&none, &iterations, &criterion, &r, &r), kTrInvalidOption);
    EXPECT_EQ(dtrnlspbc_get(nullptr, &iterations, &criterion, &r, &r), kTrInvalidOption);
    EXPECT_EQ(dtrnlsp_delete(&none), kTrInvalidOption);
    EXPECT_EQ(dtrnlspbc_delete(nullptr), kTrInvalidOption);

    double x[kN] = {};
    const double eps[6] = {};
    TrHandle handle = nullptr;
    ASSERT_EQ(dtrnlsp_init(&handle, &kN, &kM, x, eps, &kIter1, &kIter2, &kRs), kTrSuccess);
    // With a live handle, a null request, null residuals or a null output are still refused. The
    // handle survives these refusals, because delete still succeeds on it.
    EXPECT_EQ(dtrnlsp_solve(&handle, f, jac, nullptr), kTrInvalidOption);
    EXPECT_EQ(dtrnlsp_solve(&handle, nullptr, jac, &request), kTrInvalidOption);
    EXPECT_EQ(dtrnlsp_get(&handle, nullptr, &criterion, &r, &r), kTrInvalidOption);
    EXPECT_EQ(dtrnlsp_delete(&handle), kTrSuccess);
}

// ----------------------------------------------------------- memory ----

// Nothing of a solve outlives delete and the buffer release: the count of live
// blocks (the handle's own and djacobi's included) is back where it started.
TEST(SolverMemory, NothingIsHeldAfterDeleteAndBufferRelease)
{
    // Both families run the same problem; SCOPED_TRACE labels a failure with the family.
    for (bool bounded : {false, true}) {
        SCOPED_TRACE(bounded ? "bounded" : "unbounded");
        const long before = LiveAllocations();
        solvertest::Problem problem;
        problem.n = 2;
        problem.m = 3;
        // Three residuals in two unknowns, so m > n: f = (x0 - 1, x1 + 2, x0 * x1).
        problem.residuals = [](const double* x, double* f) {
            f[0] = x[0] - 1;
            f[1] = x[1] + 2;
            f[2] = x[0] * x[1];
        };
        problem.x0 = {0.5, 0.5};
        if (bounded) {
            // The bounds contain the start point (0.5, 0.5).
            problem.lw = {-5, -1};
            problem.up = {5, 5};
        }
        solvertest::Settings settings;
        settings.jacEps = 1e-8;
        const solvertest::Outcome out = solvertest::RunSolver(problem, settings);
        // At least one iteration, so the count below follows a real solve, not one that failed at
        // the start.
        EXPECT_GT(out.iterations, 0);
        // Release happens before the count, because the final equality requires blocks beyond the
        // handle to be freed too.
        mkl_free_buffers();
        EXPECT_EQ(LiveAllocations(), before);
    }
}

// Shows the handle is counted while it lives. Without this, the equal counts in the other memory
// tests could hold even if LiveAllocations saw nothing.
TEST(SolverMemory, ALiveHandleShowsInTheCount)
{
    const long before = LiveAllocations();
    double x[kN] = {};
    const double eps[6] = {};
    TrHandle handle = nullptr;
    ASSERT_EQ(dtrnlsp_init(&handle, &kN, &kM, x, eps, &kIter1, &kIter2, &kRs), kTrSuccess);
    EXPECT_GT(LiveAllocations(), before);
    ASSERT_EQ(dtrnlsp_delete(&handle), kTrSuccess);
    EXPECT_EQ(LiveAllocations(), before);
}

}  // namespace
