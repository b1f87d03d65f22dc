#include "internal/BoundedLeastSquares.h"

#include "internal/Norms.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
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

// The free columns' orthogonal factorisation, updated as the free set
// changes rather than computed afresh.
//
// The problem is first reduced to min ||R0 z + c0|| with p = min(rows, n)
// rows (a QR of A when it has more rows than columns). The factor keeps
// M = Q^T R0 for all n columns and e = Q^T c0, with Q orthogonal and chosen
// so that the free columns, in the order they were taken in, form an upper
// triangle in the leading rows of M. A column that leaves the free set
// leaves a Hessenberg block behind, closed again by Givens rotations; a
// column that joins is already transformed (M holds every column) and one
// Householder reflection clears it below its diagonal place. Each change
// costs O(n p) instead of a fresh factorisation. M is stored transposed so
// that the rotations and reflections act on contiguous memory. After about
// n updates the factor is computed afresh from R0, which keeps rounding from
// piling up over long runs.
class FreeColumnFactor {
public:
    FreeColumnFactor(const Eigen::Ref<const MatrixXd>& a, const Eigen::Ref<const VectorXd>& b)
        : n_(a.cols()), p_(std::min(a.rows(), a.cols())), position_(static_cast<size_t>(n_), -1)
    {
        if (a.rows() > a.cols()) {
            const Eigen::HouseholderQR<MatrixXd> qr(a);
            const MatrixXd r0 = qr.matrixQR().topRows(p_).triangularView<Eigen::Upper>();
            r0t_ = r0.transpose();
            c0_ = (qr.householderQ().transpose() * b).head(p_);
        } else {
            r0t_ = a.transpose();
            c0_ = b;
        }
        order_.reserve(static_cast<size_t>(p_));
    }

    // Brings the factor to the given free set (ascending indices).
    void Follow(const std::vector<Index>& freeSet)
    {
        if (static_cast<Index>(freeSet.size()) > p_) {
            valid_ = false;  // more free columns than rows: not a triangle
            return;
        }
        std::vector<char> isFree(static_cast<size_t>(n_), 0);
        for (Index i : freeSet)
            isFree[static_cast<size_t>(i)] = 1;
        std::vector<Index> leaving;
        for (Index i : order_)
            if (!isFree[static_cast<size_t>(i)])
                leaving.push_back(i);
        std::vector<Index> joining;
        for (Index i : freeSet)
            if (position_[static_cast<size_t>(i)] < 0)
                joining.push_back(i);
        const Index changes = static_cast<Index>(leaving.size() + joining.size());
        if (!valid_ || updates_ + changes > std::max<Index>(n_, 16)) {
            Refactor(freeSet);
            return;
        }
        updates_ += changes;
        // The one furthest along the triangle first: the cheapest to remove.
        std::sort(leaving.begin(), leaving.end(), [this](Index x, Index y) {
            return position_[static_cast<size_t>(x)] > position_[static_cast<size_t>(y)];
        });
        for (Index i : leaving)
            Remove(i);
        for (Index i : joining)
            Append(i);
    }

    // The move d of the free variables (in freeSet's order) that minimises
    // ||A z + b|| with the held ones fixed. False when the free columns are
    // (nearly) dependent, so that the caller takes the minimum-norm solve.
    // A column counts as dependent when the part of it that the columns
    // before it in the triangle do not reach is a small share of its own
    // norm: a column that is merely short is no less independent, and its
    // move, however long, is the model's (the box cuts it).
    bool SolveMove(const Eigen::Ref<const VectorXd>& z, const std::vector<Index>& freeSet,
                   const Eigen::Ref<const VectorXd>& columnNorm, VectorXd& d) const
    {
        if (!valid_)
            return false;
        const Index k = static_cast<Index>(order_.size());
        MatrixXd r(k, k);
        for (Index j = 0; j < k; ++j) {
            const Index col = order_[static_cast<size_t>(j)];
            r.col(j).head(j + 1) = mt_.row(col).head(j + 1).transpose();
            r.col(j).tail(k - j - 1).setZero();
            if (!(std::abs(r(j, j)) > kDependentColumn * columnNorm[col]))
                return false;
        }
        // Q^T (R0 z + c0), of which the leading k rows are reachable.
        const VectorXd u = mt_.leftCols(k).transpose() * z + e_.head(k);
        const VectorXd w = r.triangularView<Eigen::Upper>().solve(-u);
        d.resize(static_cast<Index>(freeSet.size()));
        for (size_t j = 0; j < freeSet.size(); ++j)
            d[static_cast<Index>(j)] = w[position_[static_cast<size_t>(freeSet[j])]];
        return true;
    }

    // Writes the triangle of the free columns when the factor follows
    // exactly the variables state shows free; count -1 otherwise.
    void Export(const signed char* state, FreeTriangle& out) const
    {
        out.count = -1;
        if (!valid_)
            return;
        Index free = 0;
        for (Index i = 0; i < n_; ++i)
            free += state[i] == kFree;
        const Index k = static_cast<Index>(order_.size());
        if (free != k)
            return;
        for (Index col : order_)
            if (state[col] != kFree)
                return;
        for (Index j = 0; j < k; ++j) {
            const Index col = order_[static_cast<size_t>(j)];
            out.order[j] = static_cast<int>(col);
            for (Index i = 0; i <= j; ++i)
                out.r[i + k * j] = mt_(col, i);
        }
        out.count = static_cast<int>(k);
    }

private:
    // A diagonal entry of the triangle below this fraction of its column's
    // norm counts as a dependent column.
    static constexpr double kDependentColumn = 1e-8;

    void Refactor(const std::vector<Index>& freeSet)
    {
        const Index k = static_cast<Index>(freeSet.size());
        MatrixXd m = r0t_.transpose();
        e_ = c0_;
        std::fill(position_.begin(), position_.end(), -1);
        order_.assign(freeSet.begin(), freeSet.end());
        if (k > 0) {
            MatrixXd f(p_, k);
            for (Index j = 0; j < k; ++j)
                f.col(j) = m.col(freeSet[static_cast<size_t>(j)]);
            const Eigen::HouseholderQR<MatrixXd> qr(f);
            m = qr.householderQ().transpose() * m;
            e_ = qr.householderQ().transpose() * e_;
            for (Index j = 0; j < k; ++j) {
                const Index col = freeSet[static_cast<size_t>(j)];
                m.col(col).head(j + 1) = qr.matrixQR().col(j).head(j + 1);
                m.col(col).tail(p_ - j - 1).setZero();
            }
        }
        for (Index j = 0; j < k; ++j)
            position_[static_cast<size_t>(freeSet[static_cast<size_t>(j)])] = j;
        mt_ = m.transpose();
        updates_ = 0;
        valid_ = true;
    }

    // Takes column i out of the triangle and closes the gap by rotating
    // rows j, j+1 for every column behind it.
    void Remove(Index i)
    {
        const Index t = position_[static_cast<size_t>(i)];
        position_[static_cast<size_t>(i)] = -1;
        order_.erase(order_.begin() + t);
        const Index k = static_cast<Index>(order_.size());
        for (Index j = t; j < k; ++j) {
            const Index col = order_[static_cast<size_t>(j)];
            position_[static_cast<size_t>(col)] = j;
            const double x = mt_(col, j);
            const double y = mt_(col, j + 1);
            if (y == 0)
                continue;
            const double h = std::hypot(x, y);
            const double c = x / h;
            const double s = y / h;
            double* rowJ = mt_.col(j).data();
            double* rowNext = mt_.col(j + 1).data();
            for (Index q = 0; q < n_; ++q) {
                const double u = rowJ[q];
                const double v = rowNext[q];
                rowJ[q] = c * u + s * v;
                rowNext[q] = c * v - s * u;
            }
            const double u = e_[j];
            const double v = e_[j + 1];
            e_[j] = c * u + s * v;
            e_[j + 1] = c * v - s * u;
            mt_(col, j) = h;
            mt_(col, j + 1) = 0;
        }
    }

    // Puts column i at the end of the triangle: one reflection of rows
    // k..p-1 clears it below row k.
    void Append(Index i)
    {
        const Index k = static_cast<Index>(order_.size());
        const Index rest = p_ - k;
        if (rest > 1) {
            const VectorXd x = mt_.row(i).tail(rest).transpose();
            VectorXd essential(rest - 1);
            double tau = 0;
            double beta = 0;
            x.makeHouseholder(essential, tau, beta);
            VectorXd workspace(n_);
            mt_.rightCols(rest).applyHouseholderOnTheRight(essential, tau, workspace.data());
            e_.tail(rest).applyHouseholderOnTheLeft(essential, tau, workspace.data());
            mt_(i, k) = beta;
            mt_.row(i).tail(rest - 1).setZero();
        }
        order_.push_back(i);
        position_[static_cast<size_t>(i)] = k;
    }

    Index n_;
    Index p_;
    MatrixXd r0t_;  // R0^T, n x p
    VectorXd c0_;
    MatrixXd mt_;   // (Q^T R0)^T, n x p
    VectorXd e_;    // Q^T c0
    std::vector<Index> order_;     // free columns in triangle order
    std::vector<Index> position_;  // place of a column in order_, -1 when held
    Index updates_ = 0;
    bool valid_ = false;
};

}  // namespace

BvlsResult SolveBoundedLeastSquares(const Eigen::Ref<const MatrixXd>& a,
                                    const Eigen::Ref<const VectorXd>& b, const double* lo,
                                    const double* hi, double tolerance, int maxIterations,
                                    double* z, signed char* state, FreeTriangle* triangle)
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
    VectorXd columnNorm(n);
    for (Index i = 0; i < n; ++i)
        columnNorm[i] = SafeNorm(a.col(i));

    FreeColumnFactor factor(a, b);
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
                factor.Follow(freeSet);
                VectorXd d;
                if (!factor.SolveMove(zv, freeSet, columnNorm, d)) {
                    // Dependent free columns: the minimum-norm move, with
                    // every column at unit length, so that the rank decision
                    // keeps a short column that no other one reaches.
                    MatrixXd aFree(a.rows(), k);
                    VectorXd unit(k);
                    for (Index j = 0; j < k; ++j) {
                        const Index i = freeSet[static_cast<size_t>(j)];
                        unit[j] = columnNorm[i] > 0 ? 1 / columnNorm[i] : 1.0;
                        aFree.col(j) = a.col(i) * unit[j];
                    }
                    const VectorXd residual = a * zv + b;
                    const Eigen::CompleteOrthogonalDecomposition<MatrixXd> cod(aFree);
                    d = cod.solve(-residual).cwiseProduct(unit);
                }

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
        const double residualNorm = SafeNorm(residual);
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
    if (triangle != nullptr)
        factor.Export(state, *triangle);
    return result;
}

}  // namespace trsolver::internal
