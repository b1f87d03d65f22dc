#include "TrustRegionSolver.h"

#include "CaseName.h"
#include "SolverDriver.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using solvertest::Outcome;
using solvertest::Problem;
using solvertest::ResidualNorm;
using solvertest::RunSolver;
using solvertest::Settings;
using namespace trsolver;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ----------------------------------------------------------- problems ----

// F(x) = A x - b with A = U diag(sigma) V^T, sigma log-spaced from 1 down to
// 1 / condition, and b = A x_true + r with r orthogonal to range(A), so that
// x_true is the optimum and ||A x_true - b|| = residualSize.
struct Affine {
    MatrixXd a;
    VectorXd b;
};

Affine MakeAffine(int m, int n, double condition, double residualSize, double solutionSize,
                  unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal;
    auto random = [&](int rows, int cols) {
        return MatrixXd(MatrixXd::NullaryExpr(rows, cols, [&] { return normal(rng); }));
    };
    const MatrixXd u =
        Eigen::HouseholderQR<MatrixXd>(random(m, n)).householderQ() * MatrixXd::Identity(m, n);
    const MatrixXd v = Eigen::HouseholderQR<MatrixXd>(random(n, n)).householderQ();
    VectorXd sigma(n);
    for (int i = 0; i < n; ++i)
        sigma[i] = n == 1 ? 1.0 : std::pow(condition, -static_cast<double>(i) / (n - 1));
    Affine p;
    p.a = u * sigma.asDiagonal() * v.transpose();
    const VectorXd xTrue = solutionSize / std::sqrt(static_cast<double>(n)) * random(n, 1);
    VectorXd noise = random(m, 1);
    noise -= u * (u.transpose() * noise);
    if (noise.norm() > 1e-12)
        noise *= residualSize / noise.norm();
    p.b = p.a * xTrue + noise;
    return p;
}

Problem ToProblem(const Affine& affine, bool exactJacobian)
{
    Problem p;
    p.n = static_cast<int>(affine.a.cols());
    p.m = static_cast<int>(affine.a.rows());
    p.residuals = [affine](const double* x, double* f) {
        Eigen::Map<VectorXd>(f, affine.b.size()) =
            affine.a * Eigen::Map<const VectorXd>(x, affine.a.cols()) - affine.b;
    };
    if (exactJacobian)
        p.jacobian = [affine](const double*, double* jac) {
            Eigen::Map<MatrixXd>(jac, affine.a.rows(), affine.a.cols()) = affine.a;
        };
    p.x0.assign(static_cast<size_t>(p.n), 0.0);
    return p;
}

VectorXd DirectSolution(const Affine& affine)
{
    return affine.a.colPivHouseholderQr().solve(affine.b);
}

// Rosenbrock's function as least squares: F = (10 (x1 - x0^2), 1 - x0).
Problem Rosenbrock(bool exactJacobian)
{
    Problem p;
    p.n = 2;
    p.m = 2;
    p.residuals = [](const double* x, double* f) {
        f[0] = 10 * (x[1] - x[0] * x[0]);
        f[1] = 1 - x[0];
    };
    if (exactJacobian)
        p.jacobian = [](const double* x, double* jac) {
            jac[0] = -20 * x[0];
            jac[1] = -1;
            jac[2] = 10;
            jac[3] = 0;
        };
    p.x0 = {-1.2, 1.0};
    return p;
}

// What every stop must satisfy: the request names the criterion, every trial
// evaluation and every iteration whose step could not be formed is an
// iteration, f holds F at the returned x, and r1, r2 are the plain norms at
// the start and at the returned x.
void ExpectConsistentStop(const Problem& problem, const Outcome& out)
{
    ASSERT_EQ(out.solveStatus, kTrSuccess);
    EXPECT_EQ(out.request, -out.criterion);
    EXPECT_GE(out.criterion, 1);
    EXPECT_LE(out.criterion, 6);
    EXPECT_EQ(out.iterations, out.trialEvaluations + out.failedIterations);
    std::vector<double> f(static_cast<size_t>(problem.m));
    problem.residuals(out.x.data(), f.data());
    EXPECT_EQ(out.fAtStop, f);
    ASSERT_FALSE(out.evaluatedPoints.empty());
    const double start = ResidualNorm(problem, out.evaluatedPoints.front());
    EXPECT_NEAR(out.r1, start, 1e-13 * start);
    const double end = ResidualNorm(problem, out.x);
    EXPECT_NEAR(out.r2, end, 1e-13 * end + 1e-300);
    EXPECT_LE(out.r2, out.r1);
}

// ------------------------------------------------- affine, no bounds ----

struct AffineCase {
    const char* name;
    int m;
    int n;
    double condition;
    double residualSize;
    double solutionSize;  // ||x*||: below 100 the first step fits the initial region
    int maxIterations;
    unsigned seed;
};

class AffineUnbounded : public ::testing::TestWithParam<AffineCase> {};

TEST_P(AffineUnbounded, ReachesTheDirectQrSolution)
{
    const AffineCase& c = GetParam();
    const Affine affine = MakeAffine(c.m, c.n, c.condition, c.residualSize, c.solutionSize, c.seed);
    const Problem problem = ToProblem(affine, true);
    const Outcome out = RunSolver(problem, Settings{});
    ExpectConsistentStop(problem, out);

    const VectorXd direct = DirectSolution(affine);
    const VectorXd x = Eigen::Map<const VectorXd>(out.x.data(), c.n);
    EXPECT_LE((x - direct).norm(), 1e-9 * direct.norm());
    // 3 where the optimum fits exactly (||F*|| = 0), else 5 or 6.
    EXPECT_EQ(out.criterion == 3, c.residualSize == 0) << "criterion " << out.criterion;
    EXPECT_TRUE(out.criterion >= 3 && out.criterion != 4) << "criterion " << out.criterion;
    EXPECT_LE(out.iterations, c.maxIterations);
    EXPECT_NEAR(out.r1, affine.b.norm(), 1e-14 * affine.b.norm());
    const double optimum = (affine.a * direct - affine.b).norm();
    EXPECT_LE(out.r2, optimum * (1 + 1e-12) + 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Solver, AffineUnbounded,
    ::testing::Values(
        AffineCase{"OneByOne", 1, 1, 1, 0, 3, 1, 1},
        AffineCase{"SquareConsistent", 8, 8, 10, 0, 5, 1, 2},
        AffineCase{"TallWithResidual", 60, 40, 1e2, 1.0, 10, 1, 3},
        AffineCase{"IllConditionedConsistent", 60, 40, 1e6, 0, 10, 1, 4},
        AffineCase{"IllConditionedWithResidual", 60, 40, 1e4, 1e-2, 10, 1, 5},
        AffineCase{"EstimatorSize", 336, 224, 1e3, 1.0, 50, 1, 6},
        AffineCase{"EstimatorSizeIllConditioned", 336, 224, 1e6, 0, 50, 1, 7},
        // ||x*|| far beyond the first radius: restricted steps, then the region widens.
        AffineCase{"OptimumFarOutsideFirstRegion", 120, 80, 1e2, 1.0, 5000, 6, 8},
        AffineCase{"EstimatorSizeFarOptimum", 336, 224, 1e2, 10.0, 3000, 6, 9}),
    solvertest::CaseName<AffineCase>);

// Two equal columns: the optimum is a line, any point of it will do. Only an
// exactly zero pivot counts as rank deficiency, so the rounding-level pivot of
// the copy keeps the Gauss-Newton step outside the region; the steps along
// the line change nothing, and the region collapses (criterion 2) at the
// optimal residual.
TEST(AffineUnboundedSingular, ReachesTheOptimalResidual)
{
    Affine affine = MakeAffine(30, 10, 10, 1.0, 5, 51);
    affine.a.col(9) = affine.a.col(2);
    const Problem problem = ToProblem(affine, true);
    const Outcome out = RunSolver(problem, Settings{});
    ExpectConsistentStop(problem, out);
    EXPECT_TRUE(out.criterion == 2 || out.criterion == 5 || out.criterion == 6)
        << "criterion " << out.criterion;
    EXPECT_LE(out.iterations, 50);
    const VectorXd best = affine.a.completeOrthogonalDecomposition().solve(affine.b);
    const double optimum = (affine.a * best - affine.b).norm();
    EXPECT_NEAR(out.r2, optimum, 1e-12 * optimum);
}

// ------------------------------------------- independent column groups ----

struct GroupCase {
    const char* name;
    int groups;
    int rowsPerGroup;
    int colsPerGroup;
    int zeroRows;          // rows no variable touches
    double condition;
    bool exactJacobian;    // else djacobi at the estimator's eps
    bool bounded;          // box [-1, 1], tight enough to hold some variables
};

class ColumnGroups : public ::testing::TestWithParam<GroupCase> {};

// A Jacobian whose columns split into groups that share no row, the groups'
// columns and rows interleaved (column j and row i belong to group j % k and
// i % k) and every group of a different conditioning, so that each group's
// place in the factor must follow its variables. Unbounded, the solve ends at
// the direct QR solution of the whole problem; bounded, the optimality
// conditions hold.
TEST_P(ColumnGroups, SolveMatchesTheWholeProblem)
{
    const GroupCase& c = GetParam();
    const int m = c.groups * c.rowsPerGroup + c.zeroRows;
    const int n = c.groups * c.colsPerGroup;
    Affine affine{MatrixXd::Zero(m, n), VectorXd::Zero(m)};
    for (int g = 0; g < c.groups; ++g) {
        const double condition = std::pow(c.condition, static_cast<double>(g + 1) / c.groups);
        const Affine block = MakeAffine(c.rowsPerGroup, c.colsPerGroup, condition, 1.0, 5,
                                        static_cast<unsigned>(60 + g));
        for (int i = 0; i < c.rowsPerGroup; ++i) {
            affine.b[i * c.groups + g] = block.b[i] * (g + 1);
            for (int j = 0; j < c.colsPerGroup; ++j)
                affine.a(i * c.groups + g, j * c.groups + g) = block.a(i, j) * (g + 1);
        }
    }
    for (int i = c.groups * c.rowsPerGroup; i < m; ++i)
        affine.b[i] = 0.5;
    Problem problem = ToProblem(affine, c.exactJacobian);
    if (c.bounded) {
        problem.lw.assign(static_cast<size_t>(n), -1.0);
        problem.up.assign(static_cast<size_t>(n), 1.0);
    }
    const Outcome out = RunSolver(problem, Settings{});
    ExpectConsistentStop(problem, out);
    EXPECT_TRUE(out.criterion == 5 || out.criterion == 6) << "criterion " << out.criterion;

    const VectorXd x = Eigen::Map<const VectorXd>(out.x.data(), n);
    const VectorXd r = affine.a * x - affine.b;
    const VectorXd g = affine.a.transpose() * r;
    if (!c.bounded) {
        const VectorXd direct = DirectSolution(affine);
        EXPECT_LE((x - direct).norm(), 1e-9 * direct.norm());
        return;
    }
    int active = 0;
    for (int i = 0; i < n; ++i) {
        const double tol = 1e-9 * affine.a.col(i).norm() * r.norm();
        if (x[i] == -1.0) {
            EXPECT_GE(g[i], -tol) << "variable " << i << " at LW";
            ++active;
        } else if (x[i] == 1.0) {
            EXPECT_LE(g[i], tol) << "variable " << i << " at UP";
            ++active;
        } else {
            EXPECT_NEAR(g[i], 0.0, tol) << "free variable " << i;
        }
    }
    EXPECT_GT(active, 0) << "the case should exercise the bounds";
}

INSTANTIATE_TEST_SUITE_P(
    Solver, ColumnGroups,
    ::testing::Values(GroupCase{"EstimatorShape", 7, 48, 32, 0, 1e3, true, false},
                      GroupCase{"EstimatorShapeFiniteDifferences", 7, 48, 32, 0, 10, false, false},
                      GroupCase{"IllConditionedGroups", 4, 30, 20, 3, 1e4, true, false},
                      GroupCase{"SquareGroups", 5, 6, 6, 2, 10, true, false},
                      GroupCase{"Bounded", 5, 30, 20, 0, 1e2, true, true}),
    solvertest::CaseName<GroupCase>);

// ---------------------------------------------------- variable scale ----

struct ScaleCase {
    const char* name;
    double scale;
    bool finiteDifferences;  // djacobi at the estimator's default eps (columns exact to ~1e-10)
    double xTolerance;       // relative distance to the direct solution
};

class VariableScale : public ::testing::TestWithParam<ScaleCase> {};

// F = (S x1, x2 - 1) from (1, 0): the columns differ by S, the optimum (0, 1)
// has F = 0. A rank decision relative to the largest column drops x2.
TEST_P(VariableScale, TwoVariablesReachTheZeroResidual)
{
    const ScaleCase& c = GetParam();
    Problem problem;
    problem.n = 2;
    problem.m = 2;
    const double s = c.scale;
    problem.residuals = [s](const double* x, double* f) {
        f[0] = s * x[0];
        f[1] = x[1] - 1;
    };
    if (!c.finiteDifferences)
        problem.jacobian = [s](const double*, double* jac) {
            jac[0] = s;
            jac[1] = 0;
            jac[2] = 0;
            jac[3] = 1;
        };
    problem.x0 = {1, 0};
    const Outcome out = RunSolver(problem, Settings{});
    ExpectConsistentStop(problem, out);
    EXPECT_LE(out.r2, 1e-9);
    EXPECT_NEAR(out.x[1], 1.0, 1e-12);
}

// A 200 x 100 affine problem with one column scaled by S: the same optimum as
// the direct solve, in ||F|| and in x.
TEST_P(VariableScale, AffineProblemWithOneScaledColumnReachesTheDirectOptimum)
{
    const ScaleCase& c = GetParam();
    const Affine unscaled = MakeAffine(200, 100, 10, 10.0, 5, 61);  // ||F*|| = 10
    Affine affine = unscaled;
    affine.a.col(37) *= c.scale;
    const Problem problem = ToProblem(affine, !c.finiteDifferences);
    const Outcome out = RunSolver(problem, Settings{});
    ExpectConsistentStop(problem, out);
    // The direct solution of the unscaled problem, x_37 scaled back.
    const VectorXd direct = DirectSolution(unscaled);
    const double optimum = (unscaled.a * direct - unscaled.b).norm();
    EXPECT_NEAR(optimum, 10.0, 1e-9);
    EXPECT_NEAR(out.r2, optimum, 1e-9 * optimum);
    VectorXd x = Eigen::Map<const VectorXd>(out.x.data(), 100);
    x[37] *= c.scale;
    EXPECT_LE((x - direct).norm(), c.xTolerance * direct.norm());
}

// Rosenbrock's problem with x0 in units S times larger or smaller, unbounded
// and in a box that holds it: the solve takes the same path, evaluation by
// evaluation, to the same stop. The trust region is measured in what a step
// does to F, not in the units of any variable.
TEST(VariableScale, RescaledVariableLeavesPathAndStopUnchanged)
{
    for (const bool boxed : {false, true}) {
        Problem problem = Rosenbrock(true);
        if (boxed) {
            problem.lw = {-2, -2};
            problem.up = {0.5, 2};
        }
        const Outcome reference = RunSolver(problem, Settings{});
        for (const double s : {1e-6, 1e6, 1e12, 1e15}) {
            SCOPED_TRACE(std::string(boxed ? "boxed" : "unbounded") + ", S = " + std::to_string(s));
            const Outcome out = RunSolver(solvertest::RescaledVariable(problem, 0, s), Settings{});
            EXPECT_EQ(out.criterion, reference.criterion);
            EXPECT_EQ(out.iterations, reference.iterations);
            EXPECT_NEAR(out.r2, reference.r2, 1e-12 * reference.r2);
            ASSERT_EQ(out.evaluatedPoints.size(), reference.evaluatedPoints.size());
            for (size_t k = 0; k < out.evaluatedPoints.size(); ++k) {
                const std::vector<double>& x = reference.evaluatedPoints[k];
                EXPECT_NEAR(s * out.evaluatedPoints[k][0], x[0], 1e-9 * std::fabs(x[0])) << k;
                EXPECT_NEAR(out.evaluatedPoints[k][1], x[1], 1e-9 * std::fabs(x[1])) << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Solver, VariableScale,
                         ::testing::Values(ScaleCase{"Scale3e15", 3e15, false, 1e-9},
                                           ScaleCase{"Scale1e16", 1e16, false, 1e-9},
                                           ScaleCase{"Scale1e15", 1e15, false, 1e-9},
                                           ScaleCase{"Scale1e15Djacobi", 1e15, true, 1e-7}),
                         solvertest::CaseName<ScaleCase>);

// -------------------------------------------------- affine, bounded ----

struct BoundedCase {
    const char* name;
    int m;
    int n;
    double condition;
    double boxHalfWidth;   // LW, UP random in [-w, -w/10] and [w/10, w]
    double solutionSize;
    double startOffset;    // start x0_i = offset (outside the box when > w)
    int fixedVariables;    // leading variables with LW = UP
    bool looseBox;         // the box holds the unbounded optimum
    int maxIterations;
    unsigned seed;
};

class AffineBounded : public ::testing::TestWithParam<BoundedCase> {};

// Optimality conditions of min ||A x - b|| on the box, g = A^T (A x - b):
// g_i = 0 on free variables, g_i >= 0 at LW_i, g_i <= 0 at UP_i (relative to
// ||A(:, i)|| ||A x - b||).
TEST_P(AffineBounded, SatisfiesTheOptimalityConditions)
{
    const BoundedCase& c = GetParam();
    const Affine affine = MakeAffine(c.m, c.n, c.condition, 1.0, c.solutionSize, c.seed);
    Problem problem = ToProblem(affine, true);
    std::mt19937 rng(c.seed + 1000);
    std::uniform_real_distribution<double> width(0.1 * c.boxHalfWidth, c.boxHalfWidth);
    problem.lw.resize(static_cast<size_t>(c.n));
    problem.up.resize(static_cast<size_t>(c.n));
    for (size_t i = 0; i < problem.lw.size(); ++i) {
        problem.lw[i] = -width(rng);
        problem.up[i] = width(rng);
        if (static_cast<int>(i) < c.fixedVariables)
            problem.lw[i] = problem.up[i];
    }
    problem.x0.assign(static_cast<size_t>(c.n), c.startOffset);

    const Outcome out = RunSolver(problem, Settings{});
    ExpectConsistentStop(problem, out);
    EXPECT_TRUE(out.criterion == 5 || out.criterion == 6) << "criterion " << out.criterion;
    EXPECT_LE(out.iterations, c.maxIterations);

    const VectorXd x = Eigen::Map<const VectorXd>(out.x.data(), c.n);
    const VectorXd r = affine.a * x - affine.b;
    const VectorXd g = affine.a.transpose() * r;
    int active = 0;
    for (int i = 0; i < c.n; ++i) {
        const size_t k = static_cast<size_t>(i);
        ASSERT_GE(x[i], problem.lw[k]);
        ASSERT_LE(x[i], problem.up[k]);
        const double tol = 1e-9 * affine.a.col(i).norm() * r.norm();
        if (problem.lw[k] == problem.up[k])
            continue;
        if (x[i] == problem.lw[k]) {
            EXPECT_GE(g[i], -tol) << "variable " << i << " at LW";
            ++active;
        } else if (x[i] == problem.up[k]) {
            EXPECT_LE(g[i], tol) << "variable " << i << " at UP";
            ++active;
        } else {
            EXPECT_NEAR(g[i], 0.0, tol) << "free variable " << i;
        }
    }
    if (c.looseBox) {
        EXPECT_EQ(active, 0);
        EXPECT_LE((x - DirectSolution(affine)).norm(), 1e-9 * x.norm());
    } else {
        EXPECT_GT(active, 0) << "the case should exercise the bounds";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Solver, AffineBounded,
    ::testing::Values(
        BoundedCase{"Small", 12, 5, 10, 0.5, 5, 0, 0, false, 2, 11},
        BoundedCase{"ControllerSize", 185, 75, 1e2, 1.0, 20, 0, 0, false, 2, 12},
        BoundedCase{"ControllerSizeIllConditioned", 185, 75, 1e5, 2.0, 20, 0, 0, false, 2, 13},
        BoundedCase{"LooseBoxEqualsUnbounded", 60, 30, 1e2, 1e6, 20, 0, 0, true, 2, 14},
        BoundedCase{"StartOutsideBoxIsProjected", 40, 20, 10, 0.5, 5, 3.0, 0, false, 2, 15},
        BoundedCase{"FixedVariables", 40, 20, 10, 0.5, 5, 0, 4, false, 2, 16},
        // The box is wider than the first region: the region has to grow.
        BoundedCase{"BoxWiderThanFirstRegion", 40, 20, 10, 2000, 3000, 0, 0, false, 6, 17}),
    solvertest::CaseName<BoundedCase>);

TEST(AffineBounded, StartOutsideTheBoxIsEvaluatedProjected)
{
    const Affine affine = MakeAffine(6, 3, 10, 1.0, 5, 21);
    Problem problem = ToProblem(affine, true);
    problem.lw = {-1, -1, -1};
    problem.up = {1, 2, 3};
    problem.x0 = {-5, 0.5, 7};
    const Outcome out = RunSolver(problem, Settings{});
    ASSERT_FALSE(out.evaluatedPoints.empty());
    EXPECT_EQ(out.evaluatedPoints.front(), (std::vector<double>{-1, 0.5, 3}));
}

// ---------------------------------------------------- nonlinear ----

TEST(Nonlinear, RosenbrockConvergesFromTheUsualStart)
{
    for (bool exact : {true, false}) {
        SCOPED_TRACE(exact ? "exact Jacobian" : "djacobi");
        const Problem problem = Rosenbrock(exact);
        Settings settings;
        settings.jacEps = 1e-8;
        const Outcome out = RunSolver(problem, settings);
        ExpectConsistentStop(problem, out);
        EXPECT_NEAR(out.x[0], 1.0, 1e-9);
        EXPECT_NEAR(out.x[1], 1.0, 1e-9);
        EXPECT_LT(out.iterations, 100);
        EXPECT_NEAR(out.r1, std::hypot(10 * (1 - 1.44), 2.2), 1e-12);
    }
}

TEST(Nonlinear, BoundedRosenbrockStopsOnTheActiveBound)
{
    Problem problem = Rosenbrock(true);
    problem.lw = {-2, -2};
    problem.up = {0.5, 2};
    const Outcome out = RunSolver(problem, Settings{});
    ExpectConsistentStop(problem, out);
    EXPECT_EQ(out.x[0], 0.5);
    EXPECT_NEAR(out.x[1], 0.25, 1e-9);
    EXPECT_NEAR(out.r2, 0.5, 1e-9);
}

// F = x - 1.5 where x < 2, NaN beyond; the Jacobian handed over is half the
// true one, so the first step overshoots into the NaN region. That trial is
// rejected, not fatal, and the solve still finds x = 1.5.
TEST(Nonlinear, NonFiniteTrialIsRejectedAndTheSolveGoesOn)
{
    Problem problem;
    problem.n = 1;
    problem.m = 1;
    problem.residuals = [](const double* x, double* f) { f[0] = x[0] < 2 ? x[0] - 1.5 : kNaN; };
    problem.jacobian = [](const double*, double* jac) { jac[0] = 0.5; };
    problem.x0 = {0};
    const Outcome out = RunSolver(problem, Settings{});
    ExpectConsistentStop(problem, out);
    EXPECT_GE(out.evaluatedPoints.at(1)[0], 2.0);  // the overshoot did happen
    EXPECT_NEAR(out.x[0], 1.5, 1e-10);
}

// ------------------------------------------------- stop criteria ----

struct StopCase {
    const char* name;
    std::function<Problem()> make;
    std::array<double, 6> eps;
    int iter1;
    int criterion;
    int iterations;  // -1: not fixed
};

// F = (x0 - 1, x0 + 1): variable 1 does not enter F, its column is zero.
Problem IgnoredVariable()
{
    Problem p;
    p.n = 2;
    p.m = 2;
    p.residuals = [](const double* x, double* f) {
        f[0] = x[0] - 1;
        f[1] = x[0] + 1;
    };
    p.x0 = {0.25, 0.5};
    return p;
}

// F = x - 1 with a Jacobian of the wrong sign: every step goes uphill, every
// trial is rejected and the region collapses: 100, 1/4, 1/16, ... < 1e-3 after 5.
Problem WrongJacobian()
{
    Problem p;
    p.n = 1;
    p.m = 1;
    p.residuals = [](const double* x, double* f) { f[0] = x[0] - 1; };
    p.jacobian = [](const double*, double* jac) { jac[0] = -1; };
    p.x0 = {0};
    return p;
}

Problem SmallAffine() { return ToProblem(MakeAffine(5, 3, 10, 1.0, 2, 31), true); }

Problem ExactRosenbrock() { return Rosenbrock(true); }

class StopCriteria : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopCriteria, ReportedWithRequestAndCriterion)
{
    const StopCase& c = GetParam();
    const Problem problem = c.make();
    Settings settings;
    settings.eps = c.eps;
    settings.iter1 = c.iter1;
    settings.jacEps = 1e-7;
    const Outcome out = RunSolver(problem, settings);
    ExpectConsistentStop(problem, out);
    EXPECT_EQ(out.criterion, c.criterion);
    EXPECT_EQ(out.request, -c.criterion);
    if (c.iterations >= 0) {
        EXPECT_EQ(out.iterations, c.iterations);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Solver, StopCriteria,
    ::testing::Values(
        StopCase{"IterationLimit", ExactRosenbrock, {0, 0, 0, 0, 0, 0}, 3, 1, 3},
        StopCase{"IterationLimitZero", ExactRosenbrock, {0, 0, 0, 0, 0, 0}, 0, 1, 0},
        // Every eps 0: no test but the limit can end a solve while its steps
        // still move x; once a step leaves x as it is, the region's stop.
        StopCase{"ZerosDisableEveryTest", SmallAffine, {0, 0, 0, 0, 0, 0}, 4, 1, 4},
        StopCase{"ZerosStopWhereXStays", SmallAffine, {0, 0, 0, 0, 0, 0}, 50000, 2, 6},
        StopCase{"RegionCollapsed", WrongJacobian, {1e-3, 0, 0, 0, 0, 0}, 50000, 2, 5},
        StopCase{"ResidualSmall", ExactRosenbrock, {0, 1e-9, 0, 0, 0, 0}, 50000, 3, -1},
        StopCase{"ResidualSmallAtStart", ExactRosenbrock, {0, 1e3, 0, 0, 0, 0}, 50000, 3, 0},
        StopCase{"SingularJacobian", IgnoredVariable, {0, 0, 1e-11, 0, 0, 0}, 50000, 4, 0},
        StopCase{"StepSmall", SmallAffine, {0, 0, 0, 1e-8, 0, 0}, 50000, 5, 1},
        StopCase{"PredictedDecreaseSmall", SmallAffine, {0, 0, 0, 0, 1e-8, 0}, 50000, 6, 1}),
    solvertest::CaseName<StopCase>);

TEST(StopCriteria, WrongJacobianLeavesXAtTheStart)
{
    const Problem problem = WrongJacobian();
    Settings settings;
    settings.eps = {1e-3, 0, 0, 0, 0, 0};
    const Outcome out = RunSolver(problem, settings);
    EXPECT_EQ(out.x, problem.x0);
    EXPECT_EQ(out.r1, 1.0);
    EXPECT_EQ(out.r2, 1.0);
    EXPECT_EQ(out.jacobians, 1);
}

struct RadiusCase {
    const char* name;
    double rs;
    double eps0;
    bool stopsAtOnce;  // with criterion 2: Delta < eps0 before any step
};

class InitialRadius : public ::testing::TestWithParam<RadiusCase> {};

TEST_P(InitialRadius, NonPositiveRsMeans100)
{
    const RadiusCase& c = GetParam();
    const Problem problem = SmallAffine();
    Settings settings;
    settings.eps = {c.eps0, 0, 0, 0, 1e-10, 0};
    settings.rs = c.rs;
    const Outcome out = RunSolver(problem, settings);
    EXPECT_EQ(out.criterion == 2 && out.iterations == 0, c.stopsAtOnce);
}

INSTANTIATE_TEST_SUITE_P(
    Solver, InitialRadius,
    ::testing::Values(RadiusCase{"ZeroIsJustAbove100", 0, 100.5, true},
                      RadiusCase{"ZeroIsNotBelow100", 0, 99.5, false},
                      RadiusCase{"NegativeIs100", -5, 100.5, true},
                      RadiusCase{"PositiveIsTaken", 3, 3.5, true},
                      RadiusCase{"PositiveIsNotBelowItself", 3, 2.5, false}),
    solvertest::CaseName<RadiusCase>);

// ------------------------------------------ finite-difference Jacobian ----

struct FdCase {
    const char* name;
    int m;
    int n;
    double jacEps;
    double offset;              // added to every b_i: the size of F that rounding scales with
    bool bounded;               // box [-1, 1]
    double objectiveTolerance;  // relative excess of ||F|| over the optimum's
};

class WithFiniteDifferences : public ::testing::TestWithParam<FdCase> {};

// With djacobi's Jacobian, whose entries carry a rounding error of about
// u |F| / h, the solve must still end within a few dozen iterations, at a point
// whose ||F|| is close to the optimum's (the exact-Jacobian solve serves as the
// reference; its optimality is tested above).
TEST_P(WithFiniteDifferences, EndsQuicklyNearTheOptimum)
{
    const FdCase& c = GetParam();
    Affine affine = MakeAffine(c.m, c.n, 10, 1.0, 20, 41);
    affine.b.array() += c.offset;
    Problem problem = ToProblem(affine, false);
    Problem reference = ToProblem(affine, true);
    if (c.bounded) {
        problem.lw.assign(static_cast<size_t>(c.n), -1.0);
        problem.up.assign(static_cast<size_t>(c.n), 1.0);
        reference.lw = problem.lw;
        reference.up = problem.up;
    }
    Settings settings;
    settings.jacEps = c.jacEps;
    const Outcome out = RunSolver(problem, settings);
    ExpectConsistentStop(problem, out);
    EXPECT_LT(out.iterations, 100);
    const Outcome best = RunSolver(reference, Settings{});
    EXPECT_LE(out.r2, best.r2 * (1 + c.objectiveTolerance));

    const VectorXd x = Eigen::Map<const VectorXd>(out.x.data(), c.n);
    const VectorXd xBest = Eigen::Map<const VectorXd>(best.x.data(), c.n);
    // x to the Jacobian's precision: ~1e-10 relative. With |F| ~ 300 the
    // columns carry u 300 / h ~ 1e-11 per entry (h = cbrt(u) |x_j|, |x_j| ~ 1e3),
    // which the optimum's residual of ~3e3 turns into an error of x of up to a
    // few 1e-8, as the last Jacobians of the path happen to fall (1e-9 to
    // 3e-8 over the problems of seeds 41 to 48, whichever the path).
    EXPECT_LE((x - xBest).norm(), (c.offset > 0 ? 5e-8 : 1e-9) * xBest.norm());
    std::printf("[          ] %d iterations, %d Jacobians, criterion %d; relative distance to "
                "the optimum: x %.2g, ||F|| %.2g\n",
                out.iterations, out.jacobians, out.criterion, (x - xBest).norm() / xBest.norm(),
                out.r2 / best.r2 - 1);
}

// The offset 300 gives F entries of a few hundred, as measured plant values
// do. djacobi keeps its step at cbrt(u) whatever the tiny eps asked, so the
// columns are exact to about u 300 / 6e-6 ~ 1e-8 and the solve ends at the
// exact-Jacobian optimum.
INSTANTIATE_TEST_SUITE_P(
    Solver, WithFiniteDifferences,
    ::testing::Values(FdCase{"EstimatorEps", 336, 224, 2e-12, 0, false, 1e-12},
                      FdCase{"EstimatorEpsLargeResiduals", 336, 224, 2e-12, 300, false, 1e-12},
                      FdCase{"ModerateEps", 120, 80, 1e-7, 300, false, 1e-12},
                      FdCase{"ControllerEps", 185, 75, 5e-13, 0, true, 1e-12},
                      FdCase{"ControllerEpsLargeResiduals", 185, 75, 5e-13, 300, true, 1e-12}),
    solvertest::CaseName<FdCase>);

}  // namespace
