#include "TrustRegionSolver.h"

#include "CaseName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using trsolver::djacobi;
using trsolver::kTrInvalidOption;
using trsolver::kTrSuccess;

// What the callback saw: every x' it was called with.
struct CallLog {
    int n = 0;
    std::vector<std::vector<double>> points;
};
CallLog s_log;

// F_0 = x0^2 x1, F_1 = sin(x0) + 3 x1, F_2 = exp(x1): J = [2 x0 x1, x0^2; cos x0, 3; 0, exp x1]
void Smooth(int* m, int* n, double* x, double* f)
{
    (void)m;
    s_log.points.emplace_back(x, x + *n);
    f[0] = x[0] * x[0] * x[1];
    f[1] = std::sin(x[0]) + 3 * x[1];
    f[2] = std::exp(x[1]);
}

// F = A x - b with entries of mixed magnitude, as the estimator's rows are.
constexpr int kAffineRows = 4;
constexpr int kAffineCols = 3;
const double kA[kAffineRows][kAffineCols] = {
    {1.5, -2.0, 0.25}, {0.0, 3.0, -1.0}, {10.0, 0.5, 2.0}, {-0.75, 0.0, 4.0}};
const double kB[kAffineRows] = {300.0, -12.5, 0.1, 45.0};

void Affine(int* m, int* n, double* x, double* f)
{
    (void)m;
    s_log.points.emplace_back(x, x + *n);
    for (int i = 0; i < kAffineRows; ++i) {
        f[i] = -kB[i];
        for (int j = 0; j < kAffineCols; ++j)
            f[i] += kA[i][j] * x[j];
    }
}

class FiniteDifferenceJacobian : public ::testing::Test {
protected:
    void SetUp() override { s_log = CallLog{}; }
};

TEST_F(FiniteDifferenceJacobian, SmoothFunctionMatchesAnalyticJacobian)
{
    const int n = 2;
    const int m = 3;
    double x[n] = {0.7, -1.3};
    std::vector<double> jac(m * n);
    const double eps = 1e-6;
    ASSERT_EQ(djacobi(Smooth, &n, &m, jac.data(), x, &eps), kTrSuccess);
    const double expected[m * n] = {2 * 0.7 * -1.3, std::cos(0.7), 0.0,  // column 0
                                    0.7 * 0.7, 3.0, std::exp(-1.3)};     // column 1
    for (int k = 0; k < m * n; ++k)
        EXPECT_NEAR(jac[k], expected[k], 1e-9) << "entry " << k;
}

const double kRoundingOptimalStep = std::cbrt(std::numeric_limits<double>::epsilon());

struct StepCase {
    const char* name;
    double eps;
    double expectedFactor;  // h_j / max(1, |x_j|)
};

class FiniteDifferenceJacobianStep : public ::testing::TestWithParam<StepCase> {
protected:
    void SetUp() override { s_log = CallLog{}; }
};

// eps asks for a precision: below cbrt(u) the step stays at cbrt(u), above it
// the step is eps itself. Every column costs one central pair, and x comes
// back bit for bit.
TEST_P(FiniteDifferenceJacobianStep, CentralPairPerColumnWithStepMaxOfEpsAndCbrtU)
{
    const StepCase& c = GetParam();
    const int n = kAffineCols;
    const int m = kAffineRows;
    double x[n] = {0.1, -3.0e5, 1e-300};
    double original[n];
    std::memcpy(original, x, sizeof x);
    std::vector<double> jac(m * n);
    ASSERT_EQ(djacobi(Affine, &n, &m, jac.data(), x, &c.eps), kTrSuccess);
    EXPECT_EQ(std::memcmp(x, original, sizeof x), 0);

    ASSERT_EQ(s_log.points.size(), 2u * n);
    for (int j = 0; j < n; ++j) {
        const double h = c.expectedFactor * std::max(1.0, std::fabs(original[j]));
        const std::vector<double>& plus = s_log.points[2 * j];
        const std::vector<double>& minus = s_log.points[2 * j + 1];
        for (int k = 0; k < n; ++k) {
            if (k == j)
                continue;
            EXPECT_EQ(plus[k], original[k]);
            EXPECT_EQ(minus[k], original[k]);
        }
        EXPECT_NEAR(plus[j] - original[j], h, h * 1e-9) << "column " << j;
        EXPECT_NEAR(original[j] - minus[j], h, h * 1e-9) << "column " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(
    FiniteDifferenceJacobian, FiniteDifferenceJacobianStep,
    ::testing::Values(StepCase{"EstimatorDefault", 2e-12, kRoundingOptimalStep},
                      StepCase{"ControllerDefault", 5e-13, kRoundingOptimalStep},
                      StepCase{"JustBelowCbrtU", 6e-6, kRoundingOptimalStep},
                      StepCase{"CoarserThanCbrtU", 1e-4, 1e-4}),
    solvertest::CaseName<StepCase>);

// At the document's default precisions and F of a few hundred, as plant
// values are, the columns of an affine F are exact to rounding of F over the
// step (a step of eps itself would leave errors of u 300 / 2e-12 ~ 0.03).
TEST_F(FiniteDifferenceJacobian, AffineFunctionAtDefaultEpsIsExactToRounding)
{
    const int n = kAffineCols;
    const int m = kAffineRows;
    for (const double eps : {2e-12, 5e-13}) {
        double x[n] = {120.0, -85.5, 310.25};
        std::vector<double> jac(m * n);
        ASSERT_EQ(djacobi(Affine, &n, &m, jac.data(), x, &eps), kTrSuccess);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j)
                EXPECT_NEAR(jac[j * m + i], kA[i][j], 1e-8) << "eps " << eps << " " << i << "," << j;
    }
}

// Central differences are exact on an affine F up to the rounding of F itself,
// about u |F| / h per entry; dividing by the step actually taken keeps the
// rounding of x + h out of it.
TEST_F(FiniteDifferenceJacobian, AffineFunctionExactUpToRoundingOfF)
{
    const int n = kAffineCols;
    const int m = kAffineRows;
    double x[n] = {0.3, 7.0, -2.5};
    std::vector<double> jac(m * n);
    const double eps = 1e-7;
    ASSERT_EQ(djacobi(Affine, &n, &m, jac.data(), x, &eps), kTrSuccess);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
            EXPECT_NEAR(jac[j * m + i], kA[i][j], 1e-6) << i << "," << j;
}

TEST_F(FiniteDifferenceJacobian, StepBelowSpacingOfDoublesStillGivesFiniteColumns)
{
    const int n = kAffineCols;
    const int m = kAffineRows;
    double x[n] = {1e20, 0.0, 1.0};
    std::vector<double> jac(m * n);
    const double eps = 1e-30;
    ASSERT_EQ(djacobi(Affine, &n, &m, jac.data(), x, &eps), kTrSuccess);
    for (double v : jac)
        EXPECT_TRUE(std::isfinite(v));
}

struct BadArgumentCase {
    const char* name;
    int n;
    int m;
    double eps;
};

class FiniteDifferenceJacobianBadArguments : public ::testing::TestWithParam<BadArgumentCase> {};

TEST_P(FiniteDifferenceJacobianBadArguments, RefusedWithoutTouchingFjacOrCallingF)
{
    s_log = CallLog{};
    const BadArgumentCase& c = GetParam();
    double x[kAffineCols] = {1, 2, 3};
    std::vector<double> jac(kAffineRows * kAffineCols, 42.0);
    EXPECT_EQ(djacobi(Affine, &c.n, &c.m, jac.data(), x, &c.eps), kTrInvalidOption);
    for (double v : jac)
        EXPECT_EQ(v, 42.0);
    EXPECT_TRUE(s_log.points.empty());
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    FiniteDifferenceJacobian, FiniteDifferenceJacobianBadArguments,
    ::testing::Values(BadArgumentCase{"ZeroVariables", 0, kAffineRows, 1e-6},
                      BadArgumentCase{"NegativeVariables", -1, kAffineRows, 1e-6},
                      BadArgumentCase{"ZeroResiduals", kAffineCols, 0, 1e-6},
                      BadArgumentCase{"NegativeResiduals", kAffineCols, -4, 1e-6},
                      BadArgumentCase{"ZeroEps", kAffineCols, kAffineRows, 0.0},
                      BadArgumentCase{"NegativeEps", kAffineCols, kAffineRows, -1e-6},
                      BadArgumentCase{"NaNEps", kAffineCols, kAffineRows, kNaN}),
    solvertest::CaseName<BadArgumentCase>);

TEST_F(FiniteDifferenceJacobian, NullArgumentsAreRefused)
{
    const int n = kAffineCols;
    const int m = kAffineRows;
    double x[n] = {1, 2, 3};
    double jac[m * n] = {};
    const double eps = 1e-6;
    EXPECT_EQ(djacobi(nullptr, &n, &m, jac, x, &eps), kTrInvalidOption);
    EXPECT_EQ(djacobi(Affine, &n, &m, nullptr, x, &eps), kTrInvalidOption);
    EXPECT_EQ(djacobi(Affine, &n, &m, jac, nullptr, &eps), kTrInvalidOption);
    EXPECT_EQ(djacobi(Affine, &n, &m, jac, x, nullptr), kTrInvalidOption);
    EXPECT_TRUE(s_log.points.empty());
}

}  // namespace
