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
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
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

using LongVector = Eigen::Matrix<long double, Eigen::Dynamic, 1>;

// ||F|| - ||F + J s|| for a step s, in extended precision, so that a step of
// huge entries whose products cancel is still judged right; -inf when s is
// not finite.
long double NormDecrease(const MatrixXd& jac, const VectorXd& f, const VectorXd& s)
{
    if (!s.allFinite())
        return -std::numeric_limits<long double>::infinity();
    const LongVector fl = f.cast<long double>();
    const LongVector r = fl + jac.cast<long double>() * s.cast<long double>();
    return fl.norm() - r.norm();
}

// A step of non-finite or enormous entries, shrunk until it fits in a double
// with room to spare: the best the model offers over finite steps.
VectorXd Representable(VectorXd s)
{
    for (double& v : s)
        if (std::isnan(v))
            v = 0;
    const double largest = s.cwiseAbs().maxCoeff();
    if (largest > 1e300)
        s *= 1e300 / largest;
    return s;
}

// Minimiser of ||F + J s|| over the free variables (the others stay at
// held[j]) by a column-pivoted QR of J with unit columns, directions whose
// pivot falls below threshold left out. The held entries are copied into s.
VectorXd PivotedQrStep(const MatrixXd& jac, const VectorXd& f, const std::vector<bool>& free,
                       const VectorXd& held, double threshold)
{
    const Eigen::Index n = jac.cols();
    std::vector<Eigen::Index> cols;
    for (Eigen::Index j = 0; j < n; ++j)
        if (free[static_cast<size_t>(j)] && jac.col(j).norm() > 0)
            cols.push_back(j);
    VectorXd s = held;
    for (Eigen::Index j = 0; j < n; ++j)
        if (free[static_cast<size_t>(j)])
            s[j] = 0;
    if (cols.empty())
        return s;
    const VectorXd rhs = -(f + jac * s);
    MatrixXd unit(jac.rows(), static_cast<Eigen::Index>(cols.size()));
    VectorXd scale(unit.cols());
    for (Eigen::Index k = 0; k < unit.cols(); ++k) {
        scale[k] = jac.col(cols[static_cast<size_t>(k)]).norm();
        unit.col(k) = jac.col(cols[static_cast<size_t>(k)]) / scale[k];
    }
    Eigen::ColPivHouseholderQR<MatrixXd> qr(unit);
    qr.setThreshold(threshold);
    const VectorXd y = qr.solve(rhs);
    for (Eigen::Index k = 0; k < unit.cols(); ++k)
        s[cols[static_cast<size_t>(k)]] = y[k] / scale[k];
    return s;
}

// The best decrease of ||F|| that the linear model at x offers, over the box
// where there is one, found apart from the solver: Gauss-Newton steps by a
// column-pivoted QR at several rank thresholds (so that neither a direction
// at rounding level nor one just above it hides the rest), and bounded, an
// active-set loop of its own that factors the free columns afresh at every
// pass. Every step is evaluated in extended precision and only steps inside
// the box count, so the figure is a decrease the model truly offers.
long double BestModelDecrease(const Problem& p, const std::vector<double>& xv,
                              const std::vector<double>& fv)
{
    const MatrixXd jac = JacobianAt(p, xv);
    const Eigen::Map<const VectorXd> f(fv.data(), p.m);
    const Eigen::Index n = p.n;
    const double thresholds[] = {1e-14, 1e-12, 1e-10, 1e-8, 1e-6};
    long double best = 0;
    if (p.lw.empty()) {
        const std::vector<bool> all(static_cast<size_t>(n), true);
        for (const double t : thresholds)
            best = std::max(best, NormDecrease(jac, f, Representable(PivotedQrStep(
                                                           jac, f, all, VectorXd::Zero(n), t))));
        return best;
    }
    VectorXd lo(n);
    VectorXd hi(n);
    for (Eigen::Index j = 0; j < n; ++j) {
        lo[j] = p.lw[static_cast<size_t>(j)] - xv[static_cast<size_t>(j)];
        hi[j] = p.up[static_cast<size_t>(j)] - xv[static_cast<size_t>(j)];
    }
    for (const double t : thresholds) {
        // Active set: a variable is held at a bound (s_j = lo_j or hi_j) or
        // free; free ones take the least-squares move, cut back to the box
        // where it leaves it; a held one is freed when its gradient points
        // into the box. Every pass factors afresh; a pass cap keeps it finite,
        // and whatever point it ends on is inside the box.
        VectorXd s = VectorXd::Zero(n);
        std::vector<bool> free(static_cast<size_t>(n), true);
        VectorXd held = VectorXd::Zero(n);
        for (int pass = 0; pass < 20 * static_cast<int>(n) + 20; ++pass) {
            const VectorXd target = PivotedQrStep(jac, f, free, held, t);
            if (!target.allFinite())
                break;
            double alpha = 1;
            Eigen::Index blocking = -1;
            for (Eigen::Index j = 0; j < n; ++j) {
                if (!free[static_cast<size_t>(j)])
                    continue;
                const double d = target[j] - s[j];
                const double room = d < 0 ? lo[j] - s[j] : hi[j] - s[j];
                if ((d < 0 && target[j] < lo[j]) || (d > 0 && target[j] > hi[j])) {
                    const double a = std::clamp(room / d, 0.0, 1.0);
                    if (a < alpha) {
                        alpha = a;
                        blocking = j;
                    }
                }
            }
            s += alpha * (target - s);
            for (Eigen::Index j = 0; j < n; ++j)
                s[j] = std::clamp(s[j], lo[j], hi[j]);
            if (blocking >= 0) {
                free[static_cast<size_t>(blocking)] = false;
                held[blocking] = target[blocking] < lo[blocking] ? lo[blocking] : hi[blocking];
                s[blocking] = held[blocking];
                continue;
            }
            const VectorXd g = jac.transpose() * (f + jac * s);
            Eigen::Index release = -1;
            double steepest = 0;
            for (Eigen::Index j = 0; j < n; ++j) {
                if (free[static_cast<size_t>(j)] || !(lo[j] < hi[j]))
                    continue;
                const double column = jac.col(j).norm();
                const double inward = s[j] <= lo[j] ? -g[j] : g[j];
                if (column > 0 && inward / column > steepest) {
                    steepest = inward / column;
                    release = j;
                }
            }
            if (release < 0 || steepest <= 1e-14 * (f + jac * s).norm())
                break;
            free[static_cast<size_t>(release)] = true;
        }
        best = std::max(best, NormDecrease(jac, f, s));
    }
    return best;
}

// What a claimed 5 or 6 allows the model to still offer, as a decrease of
// ||F||: 6 promises less than eps[4]; 5 a step shorter than eps[3] (so at
// most ||J|| eps[3]) that promises at most a rounding-level share sqrt(u) of
// ||F||. Twice that, and the rounding of F itself.
double AllowedDecrease(const Problem& p, const Settings& settings, const Outcome& out)
{
    const double fnorm = out.r2;
    const double rounding = 1e-14 * fnorm;
    if (out.criterion == 6)
        return 2 * settings.eps[4] + rounding;
    const double jnorm = Eigen::JacobiSVD<MatrixXd>(JacobianAt(p, out.x)).singularValues()(0);
    const double promised =
        std::min(std::sqrt(std::numeric_limits<double>::epsilon()) * fnorm, jnorm * settings.eps[3]);
    return 2 * promised + rounding;
}

// Whether a stop claims 5 or 6 while the model at the returned point still
// offers more than the claim allows; the decrease found goes to *found.
bool FalseClaim(const Problem& p, const Settings& settings, const Outcome& out, double* found)
{
    *found = 0;
    if (out.criterion != 5 && out.criterion != 6)
        return false;
    *found = static_cast<double>(BestModelDecrease(p, out.x, out.fAtStop));
    return !(*found <= AllowedDecrease(p, settings, out));
}

void ExpectStationaryIfClaimed(const Problem& p, const Settings& settings, const Outcome& out)
{
    ASSERT_EQ(out.solveStatus, trsolver::kTrSuccess);
    double found = 0;
    EXPECT_FALSE(FalseClaim(p, settings, out, &found))
        << "criterion " << out.criterion << " after " << out.iterations << " iterations, ||F|| "
        << out.r2 << ": the model still offers a decrease of " << found << ", allowed "
        << AllowedDecrease(p, settings, out);
}

// ||F(x)|| by the scaled sum, which neither overflows nor underflows.
double RobustNorm(const Problem& p, const std::vector<double>& x)
{
    VectorXd f(p.m);
    p.residuals(x.data(), f.data());
    return f.stableNorm();
}

// The lowest ||F|| among the points the solve evaluated when it lies below
// ||F|| at the point the solve returned (the best point it found) by more
// than the rounding of F itself; -1 when none does.
double LowerEvaluatedNorm(const Problem& p, const Outcome& out)
{
    const double returned = Eigen::Map<const VectorXd>(out.fAtStop.data(), p.m).stableNorm();
    double lowest = returned;
    for (const std::vector<double>& x : out.evaluatedPoints)
        lowest = std::min(lowest, RobustNorm(p, x));
    return lowest < returned - 1e-14 * returned ? lowest : -1;
}

// The first evaluation at a point evaluated before in the same solve, as
// "evaluation k repeats evaluation j"; empty when every point is new.
std::string RepeatedEvaluation(const Outcome& out)
{
    std::map<std::vector<double>, size_t> seen;
    for (size_t k = 0; k < out.evaluatedPoints.size(); ++k) {
        const auto [at, inserted] = seen.emplace(out.evaluatedPoints[k], k);
        if (!inserted)
            return "evaluation " + std::to_string(k) + " repeats evaluation "
                + std::to_string(at->second);
    }
    return {};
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

// Rosenbrock's problem of the MINPACK set from its usual start.
Problem MinpackRosenbrock()
{
    for (const solvertest::MghRun& run : solvertest::MinpackDriverRuns())
        if (std::string(run.problem.name) == "Rosenbrock")
            return FromMinpack(run.problem, 1);
    ADD_FAILURE() << "no Rosenbrock in the MINPACK set";
    return Problem{};
}

// The same in a box that holds x1 below its optimum: x = (0.5, 0.25) with the
// bound on x1 active.
Problem BoxedRosenbrock()
{
    Problem p = MinpackRosenbrock();
    p.lw = {-2, -2};
    p.up = {0.5, 2};
    return p;
}

// F = x - 2 in the box [0, 1] from 0, on the bound: the optimum is the other
// bound. With iter2 = 1 the active-set method only frees x before it must
// return, the step is 0, and the region falls to 0 with it.
Problem OneVariableBox()
{
    Problem p = AffineProblem(MatrixXd::Identity(1, 1), VectorXd::Constant(1, 2.0));
    p.lw = {0};
    p.up = {1};
    return p;
}

// F = S (x - 1, 1) from 0: ||F||^2 overflows from S = 1.34e154 on, while
// every value the solve needs is finite. The optimum x = 1 has ||F|| = S.
Problem LargeResidual(double s)
{
    MatrixXd a(2, 1);
    a << s, 0;
    VectorXd b(2);
    b << s, -s;
    return AffineProblem(a, b);
}

// F = S (x - 1, x + 1) from 5: every entry of F and J is of order S. From
// S = 1e-154 on their squares underflow; the optimum x = 0 has ||F|| = S sqrt(2).
Problem TinyResidual(double s)
{
    MatrixXd a(2, 1);
    a << s, s;
    VectorXd b(2);
    b << s, -s;
    Problem p = AffineProblem(a, b);
    p.x0 = {5};
    return p;
}

// F = (exp(x1 + x2) - 1, w (x2 - 3 + x1 / 2)) from x0, unbounded.
Problem Exponential(double w, std::vector<double> x0)
{
    Problem p;
    p.n = 2;
    p.m = 2;
    p.residuals = [w](const double* x, double* f) {
        f[0] = std::exp(x[0] + x[1]) - 1;
        f[1] = w * (x[1] - 3 + x[0] / 2);
    };
    p.jacobian = [w](const double* x, double* jac) {
        const double e = std::exp(x[0] + x[1]);
        jac[0] = e;
        jac[1] = w / 2;
        jac[2] = e;
        jac[3] = w;
    };
    p.x0 = std::move(x0);
    return p;
}

// The exponential with w = 1, x2 in [0, 0.1], from (400, 0): ||F|| falls
// from 5e173 to about 2.8 while the steps walk x1 down, and the optimum holds
// x2 on its upper bound.
Problem ExponentialInABox()
{
    Problem p = Exponential(1, {400, 0});
    p.lw = {-1e30, 0};
    p.up = {1e30, 0.1};
    return p;
}

// MINPACK's linear function of rank 1 in n variables and m residuals,
// f_i = i (x1 + 2 x2 + ... + n xn) - 1, from x0 = (start, ..., start). Its
// optimum is a line; near it a trial's ||F|| and ||F(x)|| differ in the last
// bits while its decrease term by term may be positive.
Problem LinearRank1(int n, int m, double start)
{
    for (const solvertest::MghRun& run : solvertest::MinpackDriverRuns())
        if (std::string(run.problem.name) == "LinearRank1") {
            solvertest::MghProblem mgh = run.problem;
            mgh.n = n;
            mgh.m = m;
            mgh.x0.assign(static_cast<size_t>(n), start);
            return FromMinpack(mgh, 1);
        }
    ADD_FAILURE() << "no LinearRank1 in the MINPACK set";
    return Problem{};
}

Problem MinpackProblem(const char* name, double factor)
{
    for (const solvertest::MghRun& run : solvertest::MinpackDriverRuns())
        if (std::string(run.problem.name) == name)
            return FromMinpack(run.problem, factor);
    ADD_FAILURE() << "no " << name << " in the MINPACK set";
    return Problem{};
}

// F = (a x1 - 2.224..., 4.17... x2 + 4.099...) with a = 3.5e-321: the first
// column's length is a denormal, and no step in the doubles moves F1; x2
// alone brings ||F|| from 6.36 to 2.224.
Problem DenormalColumn()
{
    MatrixXd a(2, 2);
    a << 3.5226880548480879e-321, 0, 0, 4.1706368188938443;
    VectorXd b(2);
    b << 2.2240573675489239, -4.099890532535273;
    Problem p = AffineProblem(a, b);
    p.x0 = {0.40959288000369137, 0.4460810851059695};
    return p;
}

// The same kind of column inside a coupled pair: f = A x - t with A's first
// column of length 4e-322 mixed into both rows.
Problem CoupledDenormalColumn()
{
    const double a1 = 3.853712037561723e-322;
    const double a2 = 61.646325157616225;
    const double k = 0.5401362729421948;
    MatrixXd a(2, 2);
    a << a1 + k * (-0.18701362951055575 * a1), k * (-0.42155521185568251 * a2),
        k * (-0.41781455990630056 * a1), a2 + k * (0.4675987221396895 * a2);
    VectorXd t(2);
    t << 1.8766927798472588, 0.76029005933229432;
    Problem p = AffineProblem(a, t);
    p.x0 = {-0.32845308984359084, 0.45904736662555834};
    return p;
}

// F = S (x - 4) from 0: F, J and ||F|| all denormal for S below 2.2e-308.
Problem DenormalResidual(double s)
{
    MatrixXd a(1, 1);
    a << s;
    return AffineProblem(a, VectorXd::Constant(1, 4 * s));
}

// The exponential with w = 1000 from (700, 0), unbounded: ||F|| falls from
// 1e304 to its root 0, and the unit of the model with it.
Problem SteepExponential() { return Exponential(1000, {700, 0}); }

// F = 1e-300 (x + 1e308) from 1e308: the Gauss-Newton step, -2e308, is
// beyond the doubles, and so is the column for the factor: no claim.
Problem StepBeyondTheDoubles()
{
    Problem p = AffineProblem(MatrixXd::Constant(1, 1, 1e-300), VectorXd::Constant(1, -1e8));
    p.x0 = {1e308};
    return p;
}

// Outputs that saturate: F_j = e_j tanh(x_j / e_j) + w_j x_j - t_j, and rows
// c (b . x - s) that couple them weakly. Past a few e_j from 0 a column keeps
// only w_j and its share of the coupling rows, orders below its length at the
// start, and the columns become nearly dependent through the coupling rows.
struct Saturating {
    std::vector<double> e, w, t;  // one per variable
    std::vector<std::vector<double>> b;  // one per coupling row, n entries
    std::vector<double> s, c;     // one per coupling row
};

Problem SaturatingOutputs(const Saturating& q)
{
    Problem p;
    p.n = static_cast<int>(q.e.size());
    p.m = p.n + static_cast<int>(q.c.size());
    p.residuals = [q](const double* x, double* f) {
        const size_t n = q.e.size();
        for (size_t j = 0; j < n; ++j)
            f[j] = q.e[j] * std::tanh(x[j] / q.e[j]) + q.w[j] * x[j] - q.t[j];
        for (size_t r = 0; r < q.c.size(); ++r) {
            double sum = 0;
            for (size_t j = 0; j < n; ++j)
                sum += q.b[r][j] * x[j];
            f[n + r] = q.c[r] * (sum - q.s[r]);
        }
    };
    p.jacobian = [q](const double* x, double* jac) {
        const size_t n = q.e.size();
        const size_t m = n + q.c.size();
        for (size_t j = 0; j < n; ++j) {
            double* column = jac + j * m;
            std::fill(column, column + m, 0.0);
            const double sech = 1 / std::cosh(x[j] / q.e[j]);
            column[j] = sech * sech + q.w[j];
            for (size_t r = 0; r < q.c.size(); ++r)
                column[n + r] = q.c[r] * q.b[r][j];
        }
    };
    p.x0.assign(q.e.size(), 0.0);
    return p;
}

// The first k of five saturating outputs and one coupling row 2.5e-6 strong.
// After the first step the columns keep about 1e-10 of their length outside
// the coupling row, together still worth a decrease of ||F|| of 4e-2.
Problem NearlyDependentSaturation(int k)
{
    const double e[] = {0.015686950812002502, 0.00033850943584365025, 0.00024336926949308804,
                        0.0081799751028192071, 0.00012618025839447597};
    const double w[] = {2.2365226641176622e-16, 0, 0, 0, 0};
    const double t[] = {-0.54236695725629935, -0.021053217023855219, -3.1458072903131389,
                        2.3618488717802562, 1.2056776547370152};
    const double b[] = {1.0553505968142054, 1.0953541597560059, 0.075004969787417747,
                        0.06837496565737354, 1.2052621832739421};
    Saturating q;
    q.e.assign(e, e + k);
    q.w.assign(w, w + k);
    q.t.assign(t, t + k);
    q.b = {std::vector<double>(b, b + k)};
    q.s = {0.24277363175617678};
    q.c = {2.4808528058457286e-06};
    return SaturatingOutputs(q);
}

// Two saturating outputs without coupling. After the first step F_1's column
// is a denormal (its Gauss-Newton step overflows), while F_0 keeps a root
// near x_0 = -8.1e9 through w_0.
Problem UnderflowingColumn()
{
    Saturating q;
    q.e = {0.10720001954636868, 0.0032279442603165482};
    q.w = {1.4241689309036027e-10, 0};
    q.t = {-1.257683524491201, -1.1476421562080434};
    return SaturatingOutputs(q);
}

Settings SaturationSettings(double singularColumn)
{
    Settings s;
    s.eps = {1e-11, 1e-11, singularColumn, 1e-11, 1e-11, 1e-11};
    s.iter1 = 5000;
    s.iter2 = 5000;
    return s;
}

// Members of the random family below that met a fault, as the family drew
// them: saturating outputs, a box where they had one, and their settings.
struct FamilyRow {
    std::string name;
    Saturating q;
    std::vector<double> lw, up;  // both empty: unbounded
    double singularColumn;       // eps[2]
    int iter2;
    bool failsSteps = false;     // see ClaimCase
    bool denormals = false;      // see ClaimCase
};

std::vector<FamilyRow> FamilyRows()
{
    return {
        // Seed 1, run 21948: five outputs saturate one after another,
        // coupled by a row 3.6e-8 strong.
        {"FamilySeed1Run21948",
         {{0.00025965035857395606, 0.011303552739270631, 0.064875838557481302,
           0.00075678225994653544, 0.0049175972147632073},
          {0, 0, 0, 2.6588608309014247e-12, 0},
          {0.36762077221099787, 0.21581707001562428, 1.907121822489332, 0.35518200294851449,
           1.9200048878147977},
          {{0.80772443569900654, 0.56068886459820799, 1.2896479076995879, 0.70935649614883867,
            1.0897639990151153}},
          {-0.34876732203986799},
          {3.588698205884282e-08}},
         {},
         {},
         1e-11,
         3,
         false,
         true},
        // Seed 3, run 6182: three outputs in a box. After the first step two
        // outputs have saturated, one column is 0 and one a denormal
        // (6e-323), which the factor takes at its own length.
        {"FamilySeed3Run6182",
         {{0.0007935716993642105, 0.00610863601694991, 0.00016246071736821687},
          {2.5929618000582321e-10, 0, 0},
          {2.1667488886666484, 2.270464644083944, 0.112259359308559},
          {},
          {},
          {}},
         {-0.61047588293286092, -0.010253566336014803, -0.03169906486174498},
         {1e30, 1e30, 0.06840632398618586},
         0,
         3,
         false,
         true},
        // Seed 3, run 2967: four outputs in a box saturate one after another;
        // the convergence test at a new point runs on the free columns and
        // must weigh F in the unit of ||F||.
        {"FamilySeed3Run2967",
         {{0.00011533755424447032, 0.038720019323087405, 0.0015045209369286142,
           0.085062711422977208},
          {0, 3.7720846140770528e-16, 2.0353122560896819e-15, 4.0747210640580362e-14},
          {1.430716911319684, -0.82065775238350736, 0.49014752212068308, -0.7592609588629089},
          {{0.32953560966534806, 0.39720295984823112, 0.35584897958995904, 0.45725593646732554}},
          {0.47431848552532058},
          {7.8887107649083683e-06}},
         {-1e30, -0.065773927992231154, -1.2418039667503902, -0.06834785204838062},
         {0.029000833594367954, 1.1423987096744868, 1e30, 1e30},
         0,
         3},
        // Seed 1, run 1448: five outputs in a box, no coupling. Outputs
        // saturate until one column's norm is a denormal (2.6e-310) and
        // another's 1.6e-111, whose square underflows: a step that is no
        // number must never read as one of length 0.
        {"FamilySeed1Run1448",
         {{0.00077000505107700931, 0.022553080879533664, 0.0031064311921089847,
           0.018407055671560923, 0.037033553221130867},
          {3.7091202653394797e-15, 0, 0, 3.0196344430443141e-13, 0},
          {0.86377390246574315, -0.24775742161335484, -1.6137299805619438, -1.7674748939769527,
           -0.61384906352150037},
          {},
          {},
          {}},
         {-7.2788702366953686, -1e30, -0.036671962845952026, -0.94623822482465958,
          -4.7500237870764703},
         {1e30, 8.4967314843217601, 0.79447649147204702, 0.017487929440383292, 1e30},
         0,
         5000},
        // Seed 3, run 15875: two outputs in a box, iter2 3. The first
        // output saturates until its column is a denormal some 2^1030 below
        // ||F||: a column that must be left out of the factor, or the step
        // it asks for overflows and the bounded step comes to a false 5.
        {"FamilySeed3Run15875",
         {{0.00063715485889114464, 0.086312663618369881},
          {4.6429892376724049e-10, 0},
          {-1.1458834871769898, 1.8780418242305472},
          {},
          {},
          {}},
         {-1e30, -0.15508575371014627},
         {0.019937438235339215, 1e30},
         0,
         3,
         false,
         true},
        // Seed 2, run 111: four outputs in a box and a coupling row. Near its
        // end the solve returns, step after step, to a few points that leave
        // ||F|| as it was at a point many trials back: a point evaluated 17
        // trials before must not be asked for again.
        {"FamilySeed2Run111",
         {{0.0021799544885684032, 0.0044121548033395908, 0.059822393711277427,
           0.0047905978039583423},
          {7.2410276358372357e-17, 1.714916067660634e-15, 0, 1.4215504152805698e-12},
          {0.78641514502334764, 0.090415365795215363, 0.57799397883043202, -1.9819146004880457},
          {{0.10064460279932372, 0.62345244639494335, 0.36647626046486348, 0.22511051581736483}},
          {0.078756356567847977},
          {5.0413167817827092e-08}},
         {-8.172492991368923, -1e30, -0.95790441088089595, -1e30},
         {0.022751807880257061, 1e30, 1e30, 0.013481477830658414},
         1e-11,
         5000},
        // Seed 1, run 898: five outputs and a coupling row, iter2 1. With one
        // Newton step on the Levenberg-Marquardt parameter the step lands
        // 1e35 beyond the region, where the model promises nothing, yet its
        // point lowers ||F|| by 3%: the solve must not return a worse point.
        {"FamilySeed1Run898",
         {{0.00036724034283408861, 0.012305833074578262, 0.0070598554446855474,
           0.014783837347731796, 0.049036825088812623},
          {0, 1.5772400483212875e-14, 0, 0, 0},
          {-0.90701674568187152, 0.93549148434268403, 0.29514727295875487, -3.6192803861916856,
           -0.083180675266597476},
          {{0.81329387719807678, 0.99190425693026985, 1.1931397535618338, 0.10578565587091623,
            0.7188599837736841}},
          {0.86717774547459869},
          {0.059952681808505055}},
         {},
         {},
         1e-11,
         1},
    };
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

// ------------------------------------------------ a random family ----

// One to five saturating outputs with random widths, floors and targets, up
// to two weak coupling rows, an exact Jacobian, half of them in a box, and an
// inner limit iter2 either tight or loose.
struct FamilyMember {
    Problem problem;
    Settings settings;
};

FamilyMember RandomSaturation(std::mt19937& rng)
{
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::normal_distribution<double> normal;
    const auto logUniform = [&](double lo, double hi) { return std::pow(10.0, lo + (hi - lo) * uniform(rng)); };
    const int n = 1 + static_cast<int>(uniform(rng) * 5);
    const int rows = static_cast<int>(uniform(rng) * 3);
    Saturating q;
    for (int j = 0; j < n; ++j) {
        q.e.push_back(logUniform(-4, -1));
        q.w.push_back(uniform(rng) < 0.4 ? 0.0 : logUniform(-17, -8));
        q.t.push_back(1.5 * normal(rng));
    }
    for (int r = 0; r < rows; ++r) {
        std::vector<double> b;
        for (int j = 0; j < n; ++j)
            b.push_back(1.3 * uniform(rng));
        q.b.push_back(b);
        q.s.push_back(0.5 * normal(rng));
        q.c.push_back(logUniform(-8, -1));
    }
    FamilyMember member{SaturatingOutputs(q), SaturationSettings(uniform(rng) < 0.5 ? 0.0 : 1e-11)};
    if (uniform(rng) < 0.5) {
        for (int j = 0; j < n; ++j) {
            member.problem.lw.push_back(uniform(rng) < 0.25 ? -1e30 : -logUniform(-2, 1));
            member.problem.up.push_back(uniform(rng) < 0.25 ? 1e30 : logUniform(-2, 1));
        }
    }
    member.settings.iter2 = uniform(rng) < 0.5 ? 1 + static_cast<int>(uniform(rng) * 3) : 5000;
    return member;
}

struct FamilyTally {
    int runs = 0;
    int claims = 0;       // stops with 5 or 6
    int falseClaims = 0;  // of those, with more decrease left than the claim allows
    int missedBest = 0;   // runs that returned a point worse than one they evaluated
    int repeated = 0;     // runs that evaluated some point twice
    std::string firstFalse;
    std::string firstMissed;
    std::string firstRepeated;
};

FamilyTally RunFamily(unsigned seed, int runs)
{
    std::mt19937 rng(seed);
    FamilyTally tally;
    for (int k = 0; k < runs; ++k) {
        const FamilyMember member = RandomSaturation(rng);
        const Outcome out = RunSolver(member.problem, member.settings);
        ++tally.runs;
        const std::string repeat = RepeatedEvaluation(out);
        if (!repeat.empty() && tally.repeated++ < 5)
            tally.firstRepeated += "run " + std::to_string(k) + ": " + repeat + "\n";
        const double lower = LowerEvaluatedNorm(member.problem, out);
        if (lower >= 0 && tally.missedBest++ < 5) {
            std::ostringstream text;
            text << "run " << k << ": criterion " << out.criterion << ", returned ||F|| "
                 << out.r2 << ", evaluated " << lower << "\n";
            tally.firstMissed += text.str();
        }
        if (out.criterion != 5 && out.criterion != 6)
            continue;
        ++tally.claims;
        double found = 0;
        if (FalseClaim(member.problem, member.settings, out, &found)) {
            std::ostringstream text;
            text << "run " << k << ": n " << member.problem.n << ", m " << member.problem.m
                 << (member.problem.lw.empty() ? "" : ", boxed") << ", iter2 "
                 << member.settings.iter2 << ", criterion " << out.criterion << " after "
                 << out.iterations << " iterations, ||F|| " << out.r2 << ", decrease left " << found
                 << ", allowed " << AllowedDecrease(member.problem, member.settings, out) << "\n";
            if (tally.falseClaims++ < 5)
                tally.firstFalse += text.str();
        }
    }
    return tally;
}

TEST(StationaryStops, RandomSaturatingFamilyClaimsNothingFalse)
{
    const FamilyTally tally = RunFamily(20261214, 200);
    EXPECT_EQ(tally.falseClaims, 0) << tally.firstFalse;
    EXPECT_EQ(tally.missedBest, 0) << tally.firstMissed;
    EXPECT_EQ(tally.repeated, 0) << tally.firstRepeated;
    EXPECT_GT(tally.claims, tally.runs / 10);  // the check has claims to look at
}

// The same family at scale, outside the default run:
//   solver_tests --gtest_also_run_disabled_tests --gtest_filter='*LargeRandomSaturating*'
// TARVO_FAMILY_RUNS and TARVO_FAMILY_SEED choose the count and the seed.
TEST(StationaryStops, DISABLED_LargeRandomSaturatingFamily)
{
    const char* runs = std::getenv("TARVO_FAMILY_RUNS");
    const char* seed = std::getenv("TARVO_FAMILY_SEED");
    const FamilyTally tally = RunFamily(seed != nullptr ? static_cast<unsigned>(std::stoul(seed)) : 1u,
                                        runs != nullptr ? std::stoi(runs) : 30000);
    std::printf("family: %d runs, %d claims of 5 or 6, %d false, %d not the best point, %d with a "
                "point evaluated twice\n",
                tally.runs, tally.claims, tally.falseClaims, tally.missedBest, tally.repeated);
    EXPECT_EQ(tally.falseClaims, 0) << tally.firstFalse;
    EXPECT_EQ(tally.missedBest, 0) << tally.firstMissed;
    EXPECT_EQ(tally.repeated, 0) << tally.firstRepeated;
}

// ------------------------------------------- every claim, many problems ----

struct ClaimCase {
    std::string name;
    std::function<Problem()> make;
    Settings settings;
    // Where a row pins the stop too: the criterion (0: any) and ||F|| at the
    // point the solve must reach (negative: any).
    int criterion = 0;
    double reachedNorm = -1;
    // Some iteration's trial step is no number, and must end without an
    // evaluation (the protocol's lone 0), never in a claim.
    bool failsSteps = false;
    // The most iterations the stop may take (negative: any).
    int maxIterations = -1;
    // F or J holds denormals on the way: no power of two scales them exactly,
    // so the row is left out of ResidualUnits.
    bool denormals = false;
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
            cases.push_back({name, [mgh, factor] { return FromMinpack(mgh, factor); },
                             StopSettings(100)});
        }
    }
    cases.push_back({"TwoScales1e16", [] { return TwoScales(1e16); }, StopSettings(100)});
    cases.push_back({"OneColumnScaled1e15", OneScaledColumn, StopSettings(100)});
    for (int iter2 = 1; iter2 <= 3; ++iter2) {
        const std::string suffix = "_iter2_" + std::to_string(iter2);
        cases.push_back({"SmallBox" + suffix, SmallBox, StopSettings(iter2)});
        cases.push_back({"RandomBox" + suffix, RandomBox, StopSettings(iter2)});
        cases.push_back({"BoxedRosenbrock" + suffix, BoxedRosenbrock, StopSettings(iter2)});
    }
    const std::pair<const char*, double> floors[] = {
        {"_w0", 0.0}, {"_w1e_16", 1e-16}, {"_w1e_13", 1e-13}, {"_w1e_10", 1e-10}, {"_w1e_6", 1e-6}};
    for (const auto& [suffix, w] : floors) {
        cases.push_back({std::string("CollapsingColumn") + suffix,
                         [w = w] { return CollapsingColumn(w); }, StopSettings(100)});
        cases.push_back({std::string("BoxedCollapsingColumn") + suffix,
                         [w = w] { return BoxedCollapsingColumn(w); }, StopSettings(100)});
        cases.push_back({std::string("CollapsingColumns5") + suffix,
                         [w = w] { return CollapsingColumns(5, w); }, StopSettings(100)});
    }
    for (int k = 3; k <= 5; ++k) {
        ClaimCase c{"NearlyDependentSaturation" + std::to_string(k),
                    [k] { return NearlyDependentSaturation(k); }, SaturationSettings(1e-11)};
        c.denormals = k == 4;
        cases.push_back(c);
    }
    {
        ClaimCase c{"UnderflowingColumn", UnderflowingColumn, SaturationSettings(0)};
        c.denormals = true;
        cases.push_back(c);
    }

    // A region of 0, held there by a step of 0 that no bound forced: no
    // claim, and the region's own criterion although eps[0] is 0.
    Settings collapsed = StopSettings(1);
    collapsed.eps = {0, 0, 0, 1e-11, 1e-11, 1e-11};
    collapsed.iter1 = 100;
    cases.push_back({"CollapsedRegionIter2_1", OneVariableBox, collapsed, 2});

    // ||F||^2 beyond the doubles: the optimum is reached and claimed.
    Settings large = StopSettings(100);
    large.eps[2] = 1e-11;
    const std::pair<const char*, double> sizes[] = {
        {"1_2e154", 1.2e154}, {"1_4e154", 1.4e154}, {"1e300", 1e300}};
    for (const auto& [suffix, size] : sizes) {
        cases.push_back({std::string("LargeResidual") + suffix,
                         [size = size] { return LargeResidual(size); }, large, 0, size});
    }
    cases.push_back({"LargeResidualBoxed1e300",
                     [] {
                         Problem p = LargeResidual(1e300);
                         p.lw = {-10};
                         p.up = {10};
                         return p;
                     },
                     large, 0, 1e300});

    // F and J of order S, their squares below the doubles from S = 1e-154 on:
    // the solve goes on to the optimum x = 0 and claims it there.
    Settings tiny = StopSettings(100);
    tiny.eps = {0, 0, 0, 1e-11, 0, 0};
    const std::pair<const char*, double> tinySizes[] = {{"1e_170", 1e-170}, {"1e_300", 1e-300}};
    for (const auto& [suffix, size] : tinySizes) {
        cases.push_back({std::string("TinyResidual") + suffix,
                         [size = size] { return TinyResidual(size); }, tiny, 5,
                         size * std::sqrt(2.0)});
    }

    // ||F|| falls 173 orders below ||F(x0)||, then the optimum on x2's upper
    // bound: reached, nothing claimed before it.
    {
        ClaimCase c{"ExponentialInABox", ExponentialInABox, Settings{}, 6, 2.7735024595182200};
        c.maxIterations = 450;
        cases.push_back(c);
    }

    // x1 in units S times larger: the same solve to the root, with the
    // default tolerances (eps[0] among them) and iter2 5000.
    const std::pair<const char*, double> units[] = {
        {"1", 1.0}, {"1e6", 1e6}, {"1e12", 1e12}, {"1e15", 1e15}};
    for (const auto& [suffix, scale] : units) {
        cases.push_back({std::string("RescaledRosenbrock") + suffix,
                         [scale = scale] {
                             return solvertest::RescaledVariable(MinpackRosenbrock(), 0, scale);
                         },
                         Settings{}, 3, 0.0});
    }

    // A trial whose ||F|| comes out an ulp above the one at x is rejected
    // and narrows the region: no point twice, and the region's stop soon
    // after the optimum.
    Settings allOn = StopSettings(5000);
    allOn.eps = {1e-11, 1e-11, 1e-11, 1e-11, 1e-11, 1e-11};
    allOn.iter1 = 10000;
    const std::tuple<int, int, double> lines[] = {{2, 5, 1}, {2, 5, 100}, {8, 11, 10}};
    for (const auto& [n, m, start] : lines) {
        ClaimCase c{"LinearRank1_n" + std::to_string(n) + "_m" + std::to_string(m) + "_x"
                        + std::to_string(static_cast<int>(start)),
                    [n = n, m = m, start = start] { return LinearRank1(n, m, start); }, allOn, 2};
        c.maxIterations = 60;
        cases.push_back(c);
    }
    Settings stepOnly = StopSettings(5000);
    stepOnly.eps = {0, 0, 0, 1e-11, 0, 0};
    stepOnly.iter1 = 5000;
    {
        ClaimCase c{"LinearRank1_n5_m10_StepTestOnly", [] { return LinearRank1(5, 10, 1); }, stepOnly, 2};
        c.maxIterations = 60;
        cases.push_back(c);
    }
    stepOnly.iter1 = 50000;
    {
        ClaimCase c{"ExponentialInABox_StepTestOnly", ExponentialInABox, stepOnly, 2, 2.7735024595182200};
        c.maxIterations = 500;
        cases.push_back(c);
    }
    // Every eps 0: the solve ends with 2 once a step leaves x as it is.
    Settings none = StopSettings(100);
    none.eps = {0, 0, 0, 0, 0, 0};
    none.iter1 = 2000;
    {
        ClaimCase c{"Rosenbrock_NoTolerances", MinpackRosenbrock, none, 2, 0.0};
        c.maxIterations = 40;
        cases.push_back(c);
        c = ClaimCase{"LinearFullRank_NoTolerances",
                      [] { return MinpackProblem("LinearFullRank", 1); }, none, 2, std::sqrt(5.0)};
        c.maxIterations = 5;
        cases.push_back(c);
    }
    // The model's unit follows ||F|| down: the root of MINPACK's helical
    // valley (||F|| passes 1e-188 on the way) and of a steep exponential.
    {
        ClaimCase c{"HelicalValley_StepTestOnly", [] { return MinpackProblem("HelicalValley", 1); },
                    stepOnly, 5, 0.0};
        c.maxIterations = 40;
        c.denormals = true;  // ||F|| passes through the denormals to its root
        cases.push_back(c);
        c = ClaimCase{"SteepExponential", SteepExponential, Settings{}, 3, 0.0};
        c.maxIterations = 800;
        cases.push_back(c);
    }
    // A column or a residual below the normal doubles.
    {
        Settings promise = StopSettings(5000);
        promise.eps = {0, 0, 0, 0, 3.6892939571407742e-9, 0};
        promise.iter1 = 6;
        ClaimCase c{"DenormalColumn", DenormalColumn, promise, 2, 2.2240573675489239};
        c.maxIterations = 6;
        c.denormals = true;
        cases.push_back(c);
        Settings coupled = StopSettings(4);
        coupled.eps = {0, 0, 0, 2.5085854509389329e-11, 0, 2.5151529013179314e-14};
        coupled.iter1 = 1000;
        c = ClaimCase{"CoupledDenormalColumn", CoupledDenormalColumn, coupled, 2, 1.9824129294743309};
        c.maxIterations = 20;
        c.denormals = true;
        cases.push_back(c);
    }
    const std::pair<const char*, double> denormalSizes[] = {
        {"1e_310", 1e-310}, {"1e_312", 1e-312}, {"1e_316", 1e-316}, {"1e_320", 1e-320}};
    for (const auto& [suffix, size] : denormalSizes) {
        // To the root and claimed there; with eps[4] on, whose decrease is
        // absolute, 6 at once: ||F|| itself is below it.
        ClaimCase c{std::string("DenormalResidual") + suffix,
                    [size = size] { return DenormalResidual(size); }, stepOnly, 5, 0.0};
        c.maxIterations = 2;
        c.denormals = true;
        cases.push_back(c);
        Settings absolute = StopSettings(5000);
        absolute.eps = {1e-11, 0, 0, 1e-11, 1e-11, 1e-11};
        c = ClaimCase{std::string("DenormalResidualEps4_") + suffix,
                      [size = size] { return DenormalResidual(size); }, absolute, 6};
        c.maxIterations = 0;
        c.denormals = true;
        cases.push_back(c);
    }
    {
        ClaimCase c{"StepBeyondTheDoubles", StepBeyondTheDoubles, StopSettings(100), 2, 2e8};
        c.maxIterations = 2;
        cases.push_back(c);
    }
    for (const FamilyRow& row : FamilyRows()) {
        Settings settings = SaturationSettings(row.singularColumn);
        settings.iter2 = row.iter2;
        ClaimCase c{row.name,
                    [row] {
                        Problem p = SaturatingOutputs(row.q);
                        p.lw = row.lw;
                        p.up = row.up;
                        return p;
                    },
                    settings};
        c.failsSteps = row.failsSteps;
        c.denormals = row.denormals;
        cases.push_back(c);
    }
    return cases;
}

void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.name; }

class StationaryClaims : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(StationaryClaims, ClaimedConvergenceHasNoSlopeLeft)
{
    const ClaimCase& c = GetParam();
    const Problem p = c.make();
    const Outcome out = RunSolver(p, c.settings);
    ExpectStationaryIfClaimed(p, c.settings, out);
    if (c.criterion != 0) {
        EXPECT_EQ(out.criterion, c.criterion);
    }
    EXPECT_LT(LowerEvaluatedNorm(p, out), 0) << "a point evaluated on the way beats the returned one";
    EXPECT_EQ(RepeatedEvaluation(out), "") << "criterion " << out.criterion << " after "
                                          << out.iterations << " iterations";
    if (c.maxIterations >= 0) {
        EXPECT_LE(out.iterations, c.maxIterations) << "criterion " << out.criterion;
    }
    if (c.reachedNorm >= 0) {
        // A stop with 6 may come eps[4] short of the optimum.
        const double tolerance =
            c.reachedNorm > 0 ? std::max(1e-12 * c.reachedNorm, c.settings.eps[4]) : 1e-12;
        EXPECT_NEAR(out.r2, c.reachedNorm, tolerance)
            << "criterion " << out.criterion << " after " << out.iterations << " iterations";
    }
    if (c.failsSteps) {
        EXPECT_GT(out.failedIterations, 0) << "no iteration without an evaluation";
    }
}

INSTANTIATE_TEST_SUITE_P(Solver, StationaryClaims, ::testing::ValuesIn(ClaimCases()),
                         [](const ::testing::TestParamInfo<ClaimCase>& row) { return row.param.name; });

// --------------------------------------------------- F in other units ----

// The same problem with F and J times factor.
Problem ScaledResiduals(const Problem& problem, double factor)
{
    Problem p = problem;
    p.residuals = [problem, factor](const double* x, double* f) {
        problem.residuals(x, f);
        for (int i = 0; i < problem.m; ++i)
            f[i] *= factor;
    };
    p.jacobian = [problem, factor](const double* x, double* jac) {
        problem.jacobian(x, jac);
        for (int i = 0; i < problem.m * problem.n; ++i)
            jac[i] *= factor;
    };
    return p;
}

// Whether F and J times the power of two factor are F and J to the last
// bit, in another unit, at every point the solve evaluated: no entry
// overflows or leaves the normal doubles.
bool ScalesExactly(const Problem& p, const Outcome& out, double factor)
{
    std::vector<double> f(static_cast<size_t>(p.m));
    std::vector<double> jac(static_cast<size_t>(p.m) * static_cast<size_t>(p.n));
    const auto exact = [factor](double v) {
        const double scaled = v * factor;
        return v == 0 || (std::isfinite(scaled) && std::fabs(scaled) >= std::numeric_limits<double>::min()
                          && std::fabs(v) >= std::numeric_limits<double>::min());
    };
    for (const std::vector<double>& x : out.evaluatedPoints) {
        p.residuals(x.data(), f.data());
        p.jacobian(x.data(), jac.data());
        if (!std::all_of(f.begin(), f.end(), exact) || !std::all_of(jac.begin(), jac.end(), exact))
            return false;
    }
    return true;
}

class ResidualUnits : public ::testing::TestWithParam<ClaimCase> {};

// F in a unit 2^k times larger or smaller, J alike: every figure the solver
// judges by is relative to ||F||, so the solve takes the same path,
// evaluation by evaluation, to the same stop, however far below or above
// the doubles' range ||F||^2 and the products of F and J fall. The
// tolerances on absolute values of F and J (eps[1], eps[2], eps[4]) are off.
TEST_P(ResidualUnits, PowerOfTwoTimesFTakesTheSamePath)
{
    const ClaimCase& c = GetParam();
    Settings settings = c.settings;
    settings.eps[1] = 0;
    settings.eps[2] = 0;
    settings.eps[4] = 0;
    const Problem p = c.make();
    const Outcome reference = RunSolver(p, settings);
    ASSERT_EQ(reference.solveStatus, trsolver::kTrSuccess);
    int scalesRun = 0;
    for (const int k : {-600, -300, 300, 600}) {
        const double factor = std::ldexp(1.0, k);
        if (!ScalesExactly(p, reference, factor))
            continue;
        ++scalesRun;
        SCOPED_TRACE("F times 2^" + std::to_string(k));
        const Outcome out = RunSolver(ScaledResiduals(p, factor), settings);
        ASSERT_EQ(out.solveStatus, trsolver::kTrSuccess);
        EXPECT_EQ(out.criterion, reference.criterion);
        EXPECT_EQ(out.iterations, reference.iterations);
        EXPECT_EQ(out.failedIterations, reference.failedIterations);
        EXPECT_EQ(out.r1, std::ldexp(reference.r1, k));
        EXPECT_EQ(out.r2, std::ldexp(reference.r2, k));
        ASSERT_EQ(out.evaluatedPoints.size(), reference.evaluatedPoints.size());
        for (size_t e = 0; e < out.evaluatedPoints.size(); ++e)
            ASSERT_EQ(out.evaluatedPoints[e], reference.evaluatedPoints[e]) << "evaluation " << e;
    }
    EXPECT_GT(scalesRun, 0) << "F or J holds denormals: mark the row";
}

// The rows whose F and J stay in the normal doubles.
std::vector<ClaimCase> NormalCases()
{
    std::vector<ClaimCase> cases;
    for (const ClaimCase& c : ClaimCases())
        if (!c.denormals)
            cases.push_back(c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Solver, ResidualUnits, ::testing::ValuesIn(NormalCases()),
                         [](const ::testing::TestParamInfo<ClaimCase>& row) { return row.param.name; });

}  // namespace
