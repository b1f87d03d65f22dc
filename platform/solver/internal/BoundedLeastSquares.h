// Bounded-variable linear least squares (Stark & Parker 1995):
//
//   min ||A z + b||_2  subject to  lo <= z <= hi,   lo <= 0 <= hi,
//
// an active-set method. Each variable is free or held at one of its bounds;
// the free ones take the unconstrained least-squares solution with the held
// ones fixed (a minimum-norm solve, so a rank-deficient A is no problem), cut
// back to the box along the way when it leaves the box. When the free
// solution is feasible, the gradient g = A^T (A z + b) decides: the point is
// optimal when every held variable has its gradient pointing out of the box
// (g_i >= 0 at a lower bound, g_i <= 0 at an upper bound, up to the
// tolerance); otherwise the held variable that most wants to move inward is
// freed. The objective never increases, z stays in the box throughout, so a
// run cut short by the iteration limit still returns a usable feasible point.
// A variable that, just freed, would at once leave the box again (possible
// only through rounding) goes back to its bound and is not freed again until
// z moves: that is what keeps the method from cycling.
// The free columns' QR factorisation is updated as single columns join or
// leave the free set (Givens rotations and Householder reflections, O(n^2)
// per change against O(n^3) for a fresh one); when the updated triangle shows
// dependent free columns, that solve takes the minimum-norm route above.
// Dependence is judged against each column's own length, never the longest
// one's: a short column that no other reaches is a variable whose move the
// model wants, however long, and the box cuts it.
#pragma once

#include <Eigen/Core>

namespace trsolver::internal {

enum BoundState : signed char { kFree = 0, kAtLower = -1, kAtUpper = 1 };

struct BvlsResult {
    int iterations = 0;      // free-set solves and releases
    bool optimal = false;    // the optimality conditions hold at the returned z
};

// The free columns' triangle as the method leaves it: A's free columns, taken
// in the order order[0..count-1], are Q R with Q orthonormal and R upper
// triangular (count x count, column-major in r). count is -1 when the
// method's last factor does not belong to the returned free set.
struct FreeTriangle {
    double* r = nullptr;     // room for n x n
    int* order = nullptr;    // room for n
    int count = -1;
};

// A: rows x n, b: rows. lo, hi, z, state: n values each; z comes out in the box
// (0 is the start). tolerance: a held variable is freed only when
// |g_i| > tolerance ||A(:,i)|| ||A z + b||. triangle (may be null) receives
// the free columns' triangle.
BvlsResult SolveBoundedLeastSquares(const Eigen::Ref<const Eigen::MatrixXd>& a,
                                    const Eigen::Ref<const Eigen::VectorXd>& b, const double* lo,
                                    const double* hi, double tolerance, int maxIterations,
                                    double* z, signed char* state,
                                    FreeTriangle* triangle = nullptr);

}  // namespace trsolver::internal
