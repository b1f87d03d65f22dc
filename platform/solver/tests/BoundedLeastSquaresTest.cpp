#include "internal/BoundedLeastSquares.h"

#include "CaseName.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using trsolver::internal::kAtLower;
using trsolver::internal::kAtUpper;
using trsolver::internal::kFree;
using trsolver::internal::SolveBoundedLeastSquares;

struct BvlsCase {
    const char* name;
    int rows;
    int cols;
    double boxWidth;     // lo in [-w, 0], hi in [0, w]
    int duplicateCols;   // trailing columns copied from leading ones (rank deficiency)
    int fixedVars;       // leading variables with lo = hi = 0
    int oneSidedVars;    // variables with lo = 0 (a start on the lower bound)
    unsigned seed;
    double condition = 1;     // ratio of A's largest to smallest singular value (1: plain Gaussian)
    double columnSpread = 1;  // ratio of the largest to the smallest column scale
    int leastIterations = 0;  // the case is meant to change the free set this often at least
    // When > 0, b = -A z0 instead of a random vector, with z0 inside the box
    // for this share of the variables and beyond a bound for the others, so
    // that the optimum keeps free variables however A is conditioned; the
    // case then asserts that some stay free.
    double insideShare = 0;
};

// Gradient g = A^T (A z + b) satisfies the optimality conditions of the box:
// zero on free variables, >= 0 at a lower bound, <= 0 at an upper bound, each
// to a share of its own column's length, so that a short column is held to
// the same standard as a long one.
void ExpectKkt(const MatrixXd& a, const VectorXd& b, const VectorXd& lo, const VectorXd& hi,
               const VectorXd& z)
{
    const VectorXd r = a * z + b;
    const VectorXd g = a.transpose() * r;
    for (Eigen::Index i = 0; i < z.size(); ++i) {
        const double scale = 1e-9 * (a.col(i).norm() * r.norm() + 1e-300);
        ASSERT_GE(z[i], lo[i]) << i;
        ASSERT_LE(z[i], hi[i]) << i;
        if (lo[i] == hi[i])
            continue;
        if (z[i] == lo[i])
            EXPECT_GE(g[i], -scale) << "at lower " << i;
        else if (z[i] == hi[i])
            EXPECT_LE(g[i], scale) << "at upper " << i;
        else
            EXPECT_NEAR(g[i], 0.0, scale) << "free " << i;
    }
}

class BoundedLeastSquares : public ::testing::TestWithParam<BvlsCase> {};

TEST_P(BoundedLeastSquares, ReachesTheOptimumOfTheBox)
{
    const BvlsCase& c = GetParam();
    std::mt19937 rng(c.seed);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    MatrixXd a(c.rows, c.cols);
    for (Eigen::Index i = 0; i < a.size(); ++i)
        a.data()[i] = normal(rng);
    if (c.condition > 1) {  // A = U diag(sigma) V^T, sigma spread geometrically
        const int r = std::min(c.rows, c.cols);
        const auto orthonormal = [r](const MatrixXd& m) -> MatrixXd {
            return Eigen::HouseholderQR<MatrixXd>(m).householderQ() * MatrixXd::Identity(m.rows(), r);
        };
        const MatrixXd u = orthonormal(a);
        const MatrixXd v = orthonormal(MatrixXd::NullaryExpr(c.cols, r, [&] { return normal(rng); }));
        VectorXd sigma(r);
        for (int i = 0; i < r; ++i)
            sigma[i] = std::pow(c.condition, -double(i) / std::max(1, r - 1));
        a = u * sigma.asDiagonal() * v.transpose();
    }
    for (int j = 0; j < c.cols; ++j)
        a.col(j) *= std::pow(c.columnSpread, -double(j) / std::max(1, c.cols - 1));
    for (int k = 0; k < c.duplicateCols; ++k)
        a.col(c.cols - 1 - k) = a.col(k);
    VectorXd b(c.rows);
    for (Eigen::Index i = 0; i < b.size(); ++i)
        b[i] = 5 * normal(rng);
    VectorXd lo(c.cols);
    VectorXd hi(c.cols);
    for (int i = 0; i < c.cols; ++i) {
        lo[i] = -c.boxWidth * uniform(rng);
        hi[i] = c.boxWidth * uniform(rng);
        if (i < c.fixedVars)
            lo[i] = hi[i] = 0;
        else if (i < c.fixedVars + c.oneSidedVars)
            lo[i] = 0;
    }

    if (c.insideShare > 0) {
        VectorXd z0(c.cols);
        for (int i = 0; i < c.cols; ++i) {
            const double side = uniform(rng) < 0.5 ? lo[i] : hi[i];
            z0[i] = uniform(rng) < c.insideShare ? 0.5 * side * uniform(rng) : 3 * side;
        }
        b = -(a * z0);
    }

    VectorXd z(c.cols);
    std::vector<signed char> state(static_cast<size_t>(c.cols));
    std::vector<double> triangleR(static_cast<size_t>(c.cols) * static_cast<size_t>(c.cols));
    std::vector<int> triangleOrder(static_cast<size_t>(c.cols));
    trsolver::internal::FreeTriangle triangle{triangleR.data(), triangleOrder.data()};
    const auto result = SolveBoundedLeastSquares(a, b, lo.data(), hi.data(), 1e-12, 5000, z.data(),
                                                 state.data(), &triangle);
    EXPECT_TRUE(result.optimal);
    EXPECT_GE(result.iterations, c.leastIterations);
    ExpectKkt(a, b, lo, hi, z);
    int free = 0;
    for (int i = 0; i < c.cols; ++i) {
        const signed char s = state[static_cast<size_t>(i)];
        free += s == kFree;
        if (s != kFree) {
            EXPECT_EQ(z[i], s == kAtLower ? lo[i] : hi[i]) << i;
        }
    }
    if (c.insideShare > 0) {
        EXPECT_GT(free, 0) << "no free variable: the zero-gradient check tested nothing";
    }
    // The triangle handed back is that of the free columns: A_F = Q R, so
    // A_F^T A_F = R^T R.
    if (triangle.count < 0)
        return;
    ASSERT_EQ(triangle.count, free);
    MatrixXd aFree(c.rows, free);
    for (int k = 0; k < free; ++k) {
        ASSERT_EQ(state[static_cast<size_t>(triangleOrder[static_cast<size_t>(k)])], kFree);
        aFree.col(k) = a.col(triangleOrder[static_cast<size_t>(k)]);
    }
    const MatrixXd r =
        Eigen::Map<const MatrixXd>(triangleR.data(), free, free).triangularView<Eigen::Upper>();
    const MatrixXd gram = aFree.transpose() * aFree;
    EXPECT_LE((gram - r.transpose() * r).norm(), 1e-10 * gram.norm());
}

INSTANTIATE_TEST_SUITE_P(
    Bvls, BoundedLeastSquares,
    ::testing::Values(BvlsCase{"OneVariable", 1, 1, 0.5, 0, 0, 0, 1},
                      BvlsCase{"LooseBoxIsUnconstrained", 30, 10, 1e6, 0, 0, 0, 2},
                      BvlsCase{"TightBoxManyActive", 30, 10, 0.05, 0, 0, 0, 3},
                      BvlsCase{"ControllerSize", 75, 75, 0.3, 0, 0, 0, 4},
                      BvlsCase{"TallControllerSize", 185, 75, 0.3, 0, 0, 0, 5},
                      BvlsCase{"RankDeficient", 40, 20, 0.5, 5, 0, 0, 6},
                      BvlsCase{"FixedVariables", 30, 12, 0.5, 0, 4, 0, 7},
                      BvlsCase{"StartOnLowerBounds", 30, 12, 0.5, 0, 0, 6, 8},
                      BvlsCase{"EverythingAtOnce", 60, 30, 0.2, 3, 3, 5, 9},
                      // Long runs of bound switches on the updated factorisation
                      // of the free columns, past the point where it is
                      // computed afresh, square (the trust-region step) and tall.
                      BvlsCase{"ManySwitchesSquare", 150, 150, 0.02, 0, 0, 0, 21, 1, 1, 150},
                      BvlsCase{"ManySwitchesTall", 400, 120, 0.005, 0, 0, 0, 22, 1, 1, 120},
                      BvlsCase{"ManySwitchesSmall", 30, 20, 0.02, 0, 0, 0, 23, 1, 1, 20},
                      // Conditioning: the optimum keeps free variables, on
                      // which the gradient must vanish.
                      BvlsCase{"IllConditioned", 120, 80, 0.05, 0, 0, 0, 24, 1e6, 1, 40, 0.5},
                      BvlsCase{"NearlySingular", 120, 80, 0.05, 0, 0, 0, 25, 1e12, 1, 40, 0.5},
                      BvlsCase{"ColumnsScaledApart", 120, 80, 0.05, 0, 0, 0, 26, 1, 1e10, 40, 0.5},
                      // Short columns want long moves, which the box cuts.
                      BvlsCase{"ColumnsScaledFarApart", 60, 30, 1, 0, 0, 0, 29, 1, 1e24, 10},
                      BvlsCase{"SwitchesWithDependentColumns", 100, 60, 0.05, 6, 4, 8, 27, 1, 1, 30},
                      BvlsCase{"MoreColumnsThanRows", 20, 40, 0.05, 0, 0, 0, 28, 1, 1, 10}),
    solvertest::CaseName<BvlsCase>);

// Cut short, the method still returns a point in the box that is no worse than
// the start z = 0.
TEST(BoundedLeastSquaresLimit, CutShortRunIsFeasibleAndNoWorseThanStart)
{
    std::mt19937 rng(11);
    std::normal_distribution<double> normal;
    const MatrixXd a = MatrixXd::NullaryExpr(40, 20, [&] { return normal(rng); });
    const VectorXd b = VectorXd::NullaryExpr(40, [&] { return 10 * normal(rng); });
    const VectorXd lo = VectorXd::Constant(20, -0.1);
    const VectorXd hi = VectorXd::Constant(20, 0.1);
    for (int limit = 1; limit <= 4; ++limit) {
        VectorXd z(20);
        std::vector<signed char> state(20);
        SolveBoundedLeastSquares(a, b, lo.data(), hi.data(), 1e-12, limit, z.data(), state.data());
        EXPECT_LE((a * z + b).norm(), b.norm()) << "limit " << limit;
        EXPECT_TRUE((z.array() >= lo.array()).all() && (z.array() <= hi.array()).all());
    }
}

TEST(BoundedLeastSquaresLimit, ZeroColumnStaysAtItsStart)
{
    MatrixXd a = MatrixXd::Identity(3, 2);
    a.col(1).setZero();
    const VectorXd b = VectorXd::Constant(3, 1.0);
    const double lo[2] = {-5, -5};
    const double hi[2] = {5, 5};
    VectorXd z(2);
    signed char state[2];
    const auto result = SolveBoundedLeastSquares(a, b, lo, hi, 1e-12, 100, z.data(), state);
    EXPECT_TRUE(result.optimal);
    EXPECT_DOUBLE_EQ(z[0], -1.0);
    EXPECT_EQ(z[1], 0.0);  // minimum-norm move: nothing for a variable F ignores
    EXPECT_EQ(state[0], kFree);
}

}  // namespace
