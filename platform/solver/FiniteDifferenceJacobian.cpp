// Central-difference Jacobian.
//
//   J(:, j) = (F(x + h_j e_j) - F(x - h_j e_j)) / (x_j^+ - x_j^-),
//   h_j = max(eps, c) * max(1, |x_j|),  c = cbrt(u) ~ 6.06e-6,
//   x_j^+ = fl(x_j + h_j),  x_j^- = fl(x_j - h_j).
//
// eps is the precision asked of the Jacobian, not the step. A central
// difference carries a truncation error O(h^2 F''') and a rounding error of
// about u |F| / h; c balances the two, so a step below it cannot deliver more
// precision, only less (with eps = 1e-12 and |F| ~ 300 the rounding alone
// would be u 300 / 1e-12 ~ 0.07 per entry). A larger eps gives a larger,
// coarser step. On an affine F the truncation error is zero and the columns
// are exact to about u |F| / c ~ 1e-10 |F|. The divisor is the step actually
// taken in floating point (2 h_j in exact arithmetic).
#include "TrustRegionSolver.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace trsolver {

namespace {

// cbrt(DBL_EPSILON): the step that balances truncation and rounding error.
const double kRoundingOptimalStep = std::cbrt(std::numeric_limits<double>::epsilon());

}  // namespace

int djacobi(TrResidualFn fcn, const int* n, const int* m, double* fjac, double* x,
            const double* eps)
{
    if (fcn == nullptr || n == nullptr || m == nullptr || fjac == nullptr || x == nullptr
        || eps == nullptr)
        return kTrInvalidOption;
    if (*n <= 0 || *m <= 0 || !(*eps > 0) || !std::isfinite(*eps))
        return kTrInvalidOption;
    const size_t rows = static_cast<size_t>(*m);
    const size_t cols = static_cast<size_t>(*n);
    if (rows > std::numeric_limits<size_t>::max() / 2 / sizeof(double))
        return kTrOutOfMemory;
    double* work = static_cast<double*>(mkl_malloc(2 * rows * sizeof(double), 64));
    if (work == nullptr)
        return kTrOutOfMemory;
    double* fPlus = work;
    double* fMinus = work + rows;

    // The callback takes non-const sizes; it gets copies, never the caller's.
    int mArg = *m;
    int nArg = *n;
    const double step = std::max(*eps, kRoundingOptimalStep);
    for (size_t j = 0; j < cols; ++j) {
        const double xj = x[j];
        const double h = step * std::max(1.0, std::fabs(xj));
        double xPlus = xj + h;
        double xMinus = xj - h;
        if (xPlus == xMinus) {  // h below the spacing of doubles at x_j
            xPlus = std::nextafter(xj, std::numeric_limits<double>::infinity());
            xMinus = std::nextafter(xj, -std::numeric_limits<double>::infinity());
        }
        x[j] = xPlus;
        fcn(&mArg, &nArg, x, fPlus);
        x[j] = xMinus;
        fcn(&mArg, &nArg, x, fMinus);
        x[j] = xj;
        // One division per column: a product rounds once more than the
        // quotient, an ulp against the difference's own error of about
        // 1e-10 |F|, and the column costs no longer than reading it.
        const double inverse = 1.0 / (xPlus - xMinus);
        double* column = fjac + j * rows;
        for (size_t i = 0; i < rows; ++i)
            column[i] = (fPlus[i] - fMinus[i]) * inverse;
    }
    mkl_free(work);
    return kTrSuccess;
}

}  // namespace trsolver
