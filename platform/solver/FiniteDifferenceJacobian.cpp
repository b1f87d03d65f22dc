// Central-difference Jacobian.
//
//   J(:, j) = (F(x + h_j e_j) - F(x - h_j e_j)) / (x_j^+ - x_j^-),
//   h_j = eps * max(1, |x_j|),  x_j^+ = fl(x_j + h_j),  x_j^- = fl(x_j - h_j).
//
// The divisor is the step actually taken in floating point, which is 2 h_j in
// exact arithmetic. With the tiny eps the estimator and controller use (1e-12
// and below) h_j is only a few thousand ulps of x_j, and dividing by 2 h_j
// instead would add a relative error of up to ulp(x_j) / h_j to every column.
// The truncation error of central differences is O(h^2 F'''); on an affine F
// it is zero and what remains is the rounding of F, about u ||F|| / h.
#include "TrustRegionSolver.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace trsolver {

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
    for (size_t j = 0; j < cols; ++j) {
        const double xj = x[j];
        const double h = *eps * std::max(1.0, std::fabs(xj));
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
        const double step = xPlus - xMinus;
        double* column = fjac + j * rows;
        for (size_t i = 0; i < rows; ++i)
            column[i] = (fPlus[i] - fMinus[i]) / step;
    }
    mkl_free(work);
    return kTrSuccess;
}

}  // namespace trsolver
