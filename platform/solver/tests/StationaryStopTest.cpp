// Stops 5 (small step) and 6 (small promised decrease) read as convergence:
// the caller takes the point as a minimiser. They must come only where the
// gradient of ||F||^2, projected on the box, vanishes to the precision the
// stop stands for, however the columns of J are scaled, however they change
// between points and however few inner iterations iter2 allows.
#include "TrustRegionSolver.h"

#include "CaseName.h"
#include "MoreGarbowHillstrom.h"
#include "SolverDriver.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using solvertest::Outcome;
using solvertest::Problem;
using solvertest::RunSolver;
using solvertest::Settings;

// The tolerances of the reports: every test on, criterion 4 off.
Settings StopSettings(int iter2)
{
    Settings s;
    s.eps = {1e-11, 1e-11, 0, 1e-11, 1e-11, 1e-11};
    s.iter1 = 2000;
    s.iter2 = iter2;
    return s;
}

MatrixXd JacobianAt(const Problem& p, const std::vector<double>& x)
{
    MatrixXd jac(p.m, p.n);
    p.jacobian(x.data(), jac.data());
    return jac;
}

// The largest part of the gradient J^T F, projected on the box (a variable
// on a bound whose descent points out of the box counts 0), per unit of its
// column: max_j |g_j| / ||J(:, j)||. It is at most sqrt(||F||^2 -
// ||F + J s||^2) for the Gauss-Newton step s, the model's whole decrease. A
// column whose norm underflows counts as none, as it does for the solver.
double Slope(const Problem& p, const std::vector<double>& x, const std::vector<double>& fx)
{
    const MatrixXd jac = JacobianAt(p, x);
    const VectorXd g = jac.transpose() * Eigen::Map<const VectorXd>(fx.data(), p.m);
    double slope = 0;
    for (int j = 0; j < p.n; ++j) {
        const double column = jac.col(j).norm();
        if (column == 0)
            continue;
        const bool bounded = !p.lw.empty();
        if (bounded && x[j] <= p.lw[j] && g[j] >= 0)
            continue;
        if (bounded && x[j] >= p.up[j] && g[j] <= 0)
            continue;
        slope = std::max(slope, std::fabs(g[j]) / column);
    }
    return slope;
}

// What a claimed 5 or 6 promises of the slope: 6 a decrease of ||F|| below
// eps[4], so a model decrease of ||F||^2 below about 2 ||F|| eps[4]; 5 one
// below a rounding-level share sqrt(u) of ||F||. Twice that, and rounding.
void ExpectStationaryIfClaimed(const Problem& p, const Settings& settings, const Outcome& out)
{
    ASSERT_EQ(out.solveStatus, trsolver::kTrSuccess);
    if (out.criterion != 5 && out.criterion != 6)
        return;
    const double fnorm = out.r2;
    const double slope = Slope(p, out.x, out.fAtStop);
    const double promised = out.criterion == 6
        ? settings.eps[4]
        : std::sqrt(std::numeric_limits<double>::epsilon()) * fnorm;
    EXPECT_LE(slope, 2 * std::sqrt(2 * fnorm * promised) + 1e-10 * fnorm)
        << "criterion " << out.criterion << " after " << out.iterations << " iterations, ||F|| "
        << fnorm;
}

// ------------------------------------------------------------ problems ----

// F = ((x1 - 1) + 1e-6 (x1 - 1)^2, 0.01 tanh(x2 / 0.01) + w x2 - 0.5) from 0:
// the second column falls from 1 + w to about w within the first step, while
// the residual stays along it. A root for w > 0, at x2 = 0.49 / w.
Problem CollapsingColumn(double w)
{
    Problem p;
    p.n = 2;
    p.m = 2;
    p.residuals = [w](const double* x, double* f) {
        const double e = x[0] - 1;
        f[0] = e + 1e-6 * e * e;
        f[1] = 0.01 * std::tanh(x[1] / 0.01) + w * x[1] - 0.5;
    };
    p.jacobian = [w](const double* x, double* jac) {
        const double c = std::cosh(x[1] / 0.01);
        jac[0] = 1 + 2e-6 * (x[0] - 1);
        jac[1] = 0;
        jac[2] = 0;
        jac[3] = 1 / (c * c) + w;
    };
    p.x0 = {0, 0};
    return p;
}

// The same collapse at points on a bound: a third variable in [0, 1], held
// at 0 by F3 = x3 + 1, so every point of the solve has an active bound.
Problem BoxedCollapsingColumn(double w)
{
    const Problem inner = CollapsingColumn(w);
    Problem p;
    p.n = 3;
    p.m = 3;
    p.residuals = [inner](const double* x, double* f) {
        inner.residuals(x, f);
        f[2] = x[2] + 1;
    };
    p.jacobian = [inner](const double* x, double* jac) {
        double j2[4];
        inner.jacobian(x, j2);
        const double entries[9] = {j2[0], j2[1], 0, j2[2], j2[3], 0, 0, 0, 1};
        std::copy(entries, entries + 9, jac);
    };
    p.lw = {-1e30, -1e30, 0};
    p.up = {1e30, 1e30, 1};
    p.x0 = {0, 0, 0};
    return p;
}

// k such pairs coupled by one row 1e-3 (x1 + ... + xk - k): the collapse
// inside a larger Jacobian that the previous factor no longer fits.
Problem CollapsingColumns(int k, double w)
{
    Problem p;
    p.n = k;
    p.m = k + 1;
    p.residuals = [k, w](const double* x, double* f) {
        double sum = 0;
        for (int i = 0; i < k; ++i) {
            const double target = 0.3 + 0.1 * i;
            f[i] = 0.01 * std::tanh(x[i] / 0.01) + w * x[i] - target;
            sum += x[i];
        }
        f[k] = 1e-3 * (sum - k);
    };
    p.jacobian = [k, w](const double* x, double* jac) {
        const int m = k + 1;
        for (int j = 0; j < k; ++j) {
            for (int i = 0; i < m; ++i)
                jac[j * m + i] = 0;
            const double c = std::cosh(x[j] / 0.01);
            jac[j * m + j] = 1 / (c * c) + w;
            jac[j * m + k] = 1e-3;
        }
    };
    p.x0.assign(static_cast<size_t>(k), 0.0);
    return p;
}

Problem AffineProblem(const MatrixXd& a, const VectorXd& b)
{
    Problem p;
    p.n = static_cast<int>(a.cols());
    p.m = static_cast<int>(a.rows());
    p.residuals = [a, b](const double* x, double* f) {
        Eigen::Map<VectorXd>(f, b.size()) = a * Eigen::Map<const VectorXd>(x, a.cols()) - b;
    };
    p.jacobian = [a](const double*, double* jac) {
        Eigen::Map<MatrixXd>(jac, a.rows(), a.cols()) = a;
    };
    p.x0.assign(static_cast<size_t>(p.n), 0.0);
    return p;
}

MatrixXd RandomMatrix(int rows, int cols, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal;
    return MatrixXd::NullaryExpr(rows, cols, [&] { return normal(rng); });
}

// F = (S x1, x2 - 1) from (1, 0): columns 1e16 apart.
Problem TwoScales(double s)
{
    MatrixXd a(2, 2);
    a << s, 0, 0, 1;
    Problem p = AffineProblem(a, VectorXd::Unit(2, 1));
    p.x0 = {1, 0};
    return p;
}

// 200 x 100 with one column scaled by 1e15, ||F|| > 0 at the optimum.
Problem OneScaledColumn()
{
    MatrixXd a = RandomMatrix(200, 100, 7);
    a.col(37) *= 1e15;
    return AffineProblem(a, RandomMatrix(200, 1, 8));
}

// Box [0, 1]^2, F = x - (2, 0.5), from (0, 1): both variables start on a
// bound, the first belongs on its upper bound, the second inside.
Problem SmallBox()
{
    MatrixXd a = MatrixXd::Identity(2, 2);
    VectorXd b(2);
    b << 2, 0.5;
    Problem p = AffineProblem(a, b);
    p.lw = {0, 0};
    p.up = {1, 1};
    p.x0 = {0, 1};
    return p;
}

// 90 x 60 in the box [-1, 1]^60, unconstrained optimum of size about 3, from
// a corner of the box.
Problem RandomBox()
{
    const MatrixXd a = RandomMatrix(90, 60, 11);
    const VectorXd b = a * (3 * RandomMatrix(60, 1, 12)) + 0.1 * RandomMatrix(90, 1, 13);
    Problem p = AffineProblem(a, b);
    p.lw.assign(60, -1.0);
    p.up.assign(60, 1.0);
    for (int j = 0; j < 60; ++j)
        p.x0[static_cast<size_t>(j)] = j % 2 == 0 ? -1.0 : 1.0;
    return p;
}

Problem FromMinpack(const solvertest::MghProblem& mgh, double factor)
{
    Problem p;
    p.n = mgh.n;
    p.m = mgh.m;
    p.residuals = [mgh](const double* x, double* f) { solvertest::MghResiduals(mgh, x, f); };
    p.jacobian = [mgh](const double* x, double* jac) { solvertest::MghJacobian(mgh, x, jac); };
    p.x0 = solvertest::MghStart(mgh, factor);
    return p;
}

// Rosenbrock's problem of the MINPACK set in a box that holds x1 below its
// optimum: x = (0.5, 0.25) with the bound on x1 active.
Problem BoxedRosenbrock()
{
    for (const solvertest::MghRun& run : solvertest::MinpackDriverRuns()) {
        if (std::string(run.problem.name) != "Rosenbrock")
            continue;
        Problem p = FromMinpack(run.problem, 1);
        p.lw = {-2, -2};
        p.up = {0.5, 2};
        return p;
    }
    ADD_FAILURE() << "no Rosenbrock in the MINPACK set";
    return Problem{};
}

// ------------------------------------------------------- reproducers ----

// The second column shrinks by about 13 orders within the first step. A
// convergence test that solves at the new point with the previous factor
// sees that column's share of the gradient below its rounding floor; the
// solve must not end there with F2 = -0.49 but go on to the root.
TEST(StationaryStops, CollapsedColumnIsFollowedToTheRoot)
{
    for (const double w : {1e-13, 1e-14}) {
        SCOPED_TRACE("w = " + std::to_string(w));
        const Problem p = CollapsingColumn(w);
        const Settings settings = StopSettings(100);
        const Outcome out = RunSolver(p, settings);
        ASSERT_EQ(out.solveStatus, trsolver::kTrSuccess);
        EXPECT_EQ(out.criterion, 3);
        EXPECT_LT(out.r2, 1e-11);
        EXPECT_NEAR(out.x[1], 0.49 / w, 1e-6 * 0.49 / w);

        // On a bound the test at the new point works on the free columns.
        const Problem boxed = BoxedCollapsingColumn(w);
        const Outcome held = RunSolver(boxed, settings);
        ASSERT_EQ(held.solveStatus, trsolver::kTrSuccess);
        EXPECT_TRUE(held.criterion == 5 || held.criterion == 6) << held.criterion;
        EXPECT_EQ(held.x[2], 0.0);
        EXPECT_NEAR(held.r2, 1.0, 1e-11);
        EXPECT_NEAR(held.x[1], 0.49 / w, 1e-6 * 0.49 / w);
    }
}

// With iter2 = 1 the active-set method of the bounded step only frees one
// variable before it must return: its step is 0. That is no stationary
// point: no convergence may be claimed, and x stays where it was.
TEST(StationaryStops, BoundedStepCutShortByIter2ClaimsNoConvergence)
{
    const Problem p = SmallBox();
    const Outcome out = RunSolver(p, StopSettings(1));
    ASSERT_EQ(out.solveStatus, trsolver::kTrSuccess);
    EXPECT_NE(out.criterion, 5);
    EXPECT_NE(out.criterion, 6);
    EXPECT_EQ(out.x, p.x0);

    // Two inner iterations (free, then solve) per step reach the optimum.
    const Outcome two = RunSolver(p, StopSettings(2));
    ASSERT_EQ(two.solveStatus, trsolver::kTrSuccess);
    EXPECT_TRUE(two.criterion == 5 || two.criterion == 6) << two.criterion;
    EXPECT_EQ(two.x[0], 1.0);
    EXPECT_NEAR(two.x[1], 0.5, 1e-12);
}

// ------------------------------------------- every claim, many problems ----

struct ClaimCase {
    std::string name;
    std::function<Problem()> make;
    int iter2;
};

std::vector<ClaimCase> ClaimCases()
{
    std::vector<ClaimCase> cases;
    for (const solvertest::MghRun& run : solvertest::MinpackDriverRuns()) {
        double factor = 1;
        for (int k = 0; k < run.starts; ++k, factor *= 10) {
            const solvertest::MghProblem mgh = run.problem;
            const std::string name = std::string("Minpack_") + mgh.name + "_n"
                + std::to_string(mgh.n) + "_m" + std::to_string(mgh.m) + "_x"
                + std::to_string(static_cast<int>(factor));
            cases.push_back({name, [mgh, factor] { return FromMinpack(mgh, factor); }, 100});
        }
    }
    cases.push_back({"TwoScales1e16", [] { return TwoScales(1e16); }, 100});
    cases.push_back({"OneColumnScaled1e15", OneScaledColumn, 100});
    for (int iter2 = 1; iter2 <= 3; ++iter2) {
        const std::string suffix = "_iter2_" + std::to_string(iter2);
        cases.push_back({"SmallBox" + suffix, SmallBox, iter2});
        cases.push_back({"RandomBox" + suffix, RandomBox, iter2});
        cases.push_back({"BoxedRosenbrock" + suffix, BoxedRosenbrock, iter2});
    }
    const std::pair<const char*, double> floors[] = {
        {"_w0", 0.0}, {"_w1e_16", 1e-16}, {"_w1e_13", 1e-13}, {"_w1e_10", 1e-10}, {"_w1e_6", 1e-6}};
    for (const auto& [suffix, w] : floors) {
        cases.push_back({std::string("CollapsingColumn") + suffix,
                         [w = w] { return CollapsingColumn(w); }, 100});
        cases.push_back({std::string("BoxedCollapsingColumn") + suffix,
                         [w = w] { return BoxedCollapsingColumn(w); }, 100});
        cases.push_back({std::string("CollapsingColumns5") + suffix,
                         [w = w] { return CollapsingColumns(5, w); }, 100});
    }
    return cases;
}

void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.name; }

class StationaryClaims : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(StationaryClaims, ClaimedConvergenceHasNoSlopeLeft)
{
    const ClaimCase& c = GetParam();
    const Problem p = c.make();
    const Settings settings = StopSettings(c.iter2);
    const Outcome out = RunSolver(p, settings);
    ExpectStationaryIfClaimed(p, settings, out);
}

INSTANTIATE_TEST_SUITE_P(Solver, StationaryClaims, ::testing::ValuesIn(ClaimCases()),
                         [](const ::testing::TestParamInfo<ClaimCase>& row) { return row.param.name; });

}  // namespace
