#include "internal/BoundedLeastSquares.h"

#include <Eigen/Dense>
#include <algorithm>
#include <vector>

namespace trsolver::internal {

using Eigen::Index;
using Eigen::Map;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

// Puts variable i on the bound named by state and z exactly on it.
void Hold(Index i, BoundState bound, const double* lo, const double* hi, double* z,
          signed char* state)
{
    state[i] = bound;
    z[i] = bound == kAtLower ? lo[i] : hi[i];
}

}  // namespace

BvlsResult SolveBoundedLeastSquares(const Eigen::Ref<const MatrixXd>& a,
                                    const Eigen::Ref<const VectorXd>& b, const double* lo,
                                    const double* hi, double tolerance, int maxIterations,
                                    double* z, signed char* state)
{
    const Index n = a.cols();
    Map<VectorXd> zv(z, n);
    zv.setZero();
    for (Index i = 0; i < n; ++i) {
        if (lo[i] >= 0)
            Hold(i, kAtLower, lo, hi, z, state);  // also a fixed variable, lo = hi = 0
        else if (hi[i] <= 0)
            Hold(i, kAtUpper, lo, hi, z, state);
        else
            state[i] = kFree;
    }
    const VectorXd columnNorm = a.colwise().norm().transpose();

    BvlsResult result;
    std::vector<char> skip(static_cast<size_t>(n), 0);  // not to be freed until z moves
    std::vector<Index> freeSet;
    freeSet.reserve(static_cast<size_t>(n));
    Index justFreed = -1;
    BoundState justFreedFrom = kAtLower;
    bool solveNeeded = true;
    while (result.iterations < maxIterations) {
        ++result.iterations;
        if (solveNeeded) {
            freeSet.clear();
            for (Index i = 0; i < n; ++i)
                if (state[i] == kFree)
                    freeSet.push_back(i);
            if (!freeSet.empty()) {
                const Index k = static_cast<Index>(freeSet.size());
                MatrixXd aFree(a.rows(), k);
                for (Index j = 0; j < k; ++j)
                    aFree.col(j) = a.col(freeSet[static_cast<size_t>(j)]);
                const VectorXd residual = a * zv + b;
                const Eigen::CompleteOrthogonalDecomposition<MatrixXd> cod(aFree);
                const VectorXd d = cod.solve(-residual);  // minimum-norm move of the free ones

                double alpha = 1;
                Index blocking = -1;
                BoundState blockingBound = kAtLower;
                bool freedGoesOut = false;
                for (Index j = 0; j < k; ++j) {
                    const Index i = freeSet[static_cast<size_t>(j)];
                    if (i == justFreed)
                        freedGoesOut = justFreedFrom == kAtLower ? d[j] < 0 : d[j] > 0;
                    const double target = z[i] + d[j];
                    BoundState bound = kAtLower;
                    if (target < lo[i])
                        bound = kAtLower;
                    else if (target > hi[i])
                        bound = kAtUpper;
                    else
                        continue;
                    const double reach =
                        std::clamp(((bound == kAtLower ? lo[i] : hi[i]) - z[i]) / d[j], 0.0, 1.0);
                    if (reach < alpha || blocking < 0) {
                        alpha = reach;
                        blocking = i;
                        blockingBound = bound;
                    }
                }
                if (freedGoesOut) {
                    Hold(justFreed, justFreedFrom, lo, hi, z, state);
                    skip[static_cast<size_t>(justFreed)] = 1;
                    justFreed = -1;
                    solveNeeded = false;
                    continue;
                }
                for (Index j = 0; j < k; ++j)
                    z[freeSet[static_cast<size_t>(j)]] += alpha * d[j];
                justFreed = -1;
                if (alpha > 0)
                    std::fill(skip.begin(), skip.end(), 0);
                if (blocking >= 0) {
                    Hold(blocking, blockingBound, lo, hi, z, state);
                    for (Index i : freeSet) {  // others that rounding put past a bound
                        if (z[i] < lo[i])
                            Hold(i, kAtLower, lo, hi, z, state);
                        else if (z[i] > hi[i])
                            Hold(i, kAtUpper, lo, hi, z, state);
                    }
                    continue;  // solve again on the smaller free set
                }
            }
            solveNeeded = false;
        }

        // Optimality: g = A^T (A z + b); a held variable may move inward when
        // its gradient points into the box.
        const VectorXd residual = a * zv + b;
        const VectorXd g = a.transpose() * residual;
        const double residualNorm = residual.norm();
        Index best = -1;
        double bestScore = 0;
        for (Index i = 0; i < n; ++i) {
            if (state[i] == kFree || !(lo[i] < hi[i]) || skip[static_cast<size_t>(i)])
                continue;
            const double inward = state[i] == kAtLower ? -g[i] : g[i];
            if (inward > tolerance * columnNorm[i] * residualNorm) {
                const double score = inward / columnNorm[i];
                if (score > bestScore) {
                    bestScore = score;
                    best = i;
                }
            }
        }
        if (best < 0) {
            result.optimal = true;
            break;
        }
        justFreedFrom = static_cast<BoundState>(state[best]);
        state[best] = kFree;
        justFreed = best;
        solveNeeded = true;
    }
    for (Index i = 0; i < n; ++i)
        z[i] = std::clamp(z[i], lo[i], hi[i]);
    return result;
}

}  // namespace trsolver::internal
