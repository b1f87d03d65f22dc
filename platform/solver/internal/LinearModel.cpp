#include "internal/LinearModel.h"

#include "internal/BoundedLeastSquares.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace trsolver::internal {

using Eigen::Index;
using Eigen::Map;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

// A denormal column is lifted by 2^600 before its (then normal) power-of-two
// unit applies; Linearize marks such columns by a negative unit.
constexpr double kDenormalLift = 0x1p+600;
constexpr int kDenormalLiftExponent = 600;

// An entry of J times its column's unit (see Linearize), exactly where the
// unit is a power of two.
double ScaledEntry(double v, double unit)
{
    return unit < 0 ? (v * kDenormalLift) * -unit : v * unit;
}

int Root(std::vector<int>& parent, int j)
{
    while (parent[static_cast<size_t>(j)] != j) {
        int& p = parent[static_cast<size_t>(j)];
        p = parent[static_cast<size_t>(p)];  // path halving
        j = p;
    }
    return j;
}

// Splits the columns of J into groups that share no row with a nonzero entry
// (the connected components of J's nonzero pattern). group[j] numbers the
// groups 0, 1, ... in the order of their first column; owner[i] is the first
// column with a nonzero entry in row i (-1: none), so row i belongs to the
// group of owner[i]. Returns the count of groups.
int ColumnGroups(const Map<const MatrixXd>& jac, std::vector<int>& group, std::vector<int>& owner)
{
    const Index m = jac.rows();
    const Index n = jac.cols();
    owner.assign(static_cast<size_t>(m), -1);
    std::vector<int> parent(static_cast<size_t>(n));
    for (Index j = 0; j < n; ++j)
        parent[static_cast<size_t>(j)] = static_cast<int>(j);
    for (Index j = 0; j < n; ++j) {
        const double* column = jac.data() + j * m;
        for (Index i = 0; i < m; ++i) {
            if (column[i] == 0)
                continue;
            int& first = owner[static_cast<size_t>(i)];
            if (first < 0) {
                first = static_cast<int>(j);
                continue;
            }
            const int a = Root(parent, first);
            const int b = Root(parent, static_cast<int>(j));
            if (a != b)
                parent[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
        }
    }
    group.assign(static_cast<size_t>(n), -1);
    int groups = 0;
    for (Index j = 0; j < n; ++j) {
        const int root = Root(parent, static_cast<int>(j));
        int& label = group[static_cast<size_t>(root)];
        if (label < 0)
            label = groups++;
        group[static_cast<size_t>(j)] = label;
    }
    return groups;
}

// Dense QR of J D^-1 / U; R in r, Q^T F's leading part in c, perm the identity.
// unit: the column scaling the reflections work on (see Linearize); back:
// the one that brings R to J D^-1 / U afterwards, 1 / (unit D U).
void FactorWhole(const Map<const MatrixXd>& jac, const Map<const VectorXd>& fvec,
                 const VectorXd& unit, const VectorXd& back, LinearModel& model)
{
    const Index n = model.n;
    MatrixXd scaled(jac.rows(), n);
    for (Index j = 0; j < n; ++j) {
        if (unit[j] < 0)
            scaled.col(j) = (jac.col(j) * kDenormalLift) * -unit[j];
        else
            scaled.col(j) = jac.col(j) * unit[j];
    }
    const Eigen::HouseholderQR<Eigen::Ref<MatrixXd>> qr(scaled);
    Map<MatrixXd> r(model.r, n, n);
    r = qr.matrixQR().topRows(n).triangularView<Eigen::Upper>();
    r *= back.asDiagonal();
    Map<VectorXd>(model.c, n) = (qr.householderQ().adjoint() * fvec).head(n);
    for (Index j = 0; j < n; ++j)
        model.perm[j] = static_cast<int>(j);
}

// J's columns fall into groups that share no row: after ordering columns
// group by group (perm) and rows likewise, J D^-1 is block diagonal, and its
// QR is that of each block, R block diagonal. Each block needs at least as
// many rows as columns; returns false (nothing usable written) otherwise.
bool FactorGroups(const Map<const MatrixXd>& jac, const Map<const VectorXd>& fvec,
                  const VectorXd& unit, const VectorXd& back, const std::vector<int>& group,
                  const std::vector<int>& owner, int groups, LinearModel& model)
{
    const Index m = jac.rows();
    const Index n = model.n;
    // Rows of each group: a row belongs to the group of its nonzero entries
    // (all in one group by construction); rows without one belong to none.
    std::vector<std::vector<int>> rows(static_cast<size_t>(groups));
    std::vector<std::vector<int>> cols(static_cast<size_t>(groups));
    for (Index i = 0; i < m; ++i) {
        const int first = owner[static_cast<size_t>(i)];
        if (first >= 0)
            rows[static_cast<size_t>(group[static_cast<size_t>(first)])].push_back(static_cast<int>(i));
    }
    for (Index j = 0; j < n; ++j)
        cols[static_cast<size_t>(group[static_cast<size_t>(j)])].push_back(static_cast<int>(j));
    for (int g = 0; g < groups; ++g)
        if (rows[static_cast<size_t>(g)].size() < cols[static_cast<size_t>(g)].size())
            return false;

    Map<MatrixXd> r(model.r, n, n);
    Map<VectorXd> c(model.c, n);
    r.setZero();
    MatrixXd block;
    VectorXd rhs;
    Index offset = 0;
    for (int g = 0; g < groups; ++g) {
        const std::vector<int>& rg = rows[static_cast<size_t>(g)];
        const std::vector<int>& cg = cols[static_cast<size_t>(g)];
        const Index mb = static_cast<Index>(rg.size());
        const Index nb = static_cast<Index>(cg.size());
        block.resize(mb, nb);
        rhs.resize(mb);
        for (Index k = 0; k < nb; ++k) {
            const Index j = cg[static_cast<size_t>(k)];
            const double scale = unit[j];
            for (Index i = 0; i < mb; ++i)
                block(i, k) = ScaledEntry(jac(rg[static_cast<size_t>(i)], j), scale);
            model.perm[offset + k] = static_cast<int>(j);
        }
        for (Index i = 0; i < mb; ++i)
            rhs[i] = fvec[rg[static_cast<size_t>(i)]];
        Eigen::HouseholderQR<Eigen::Ref<MatrixXd>> qr(block);
        r.block(offset, offset, nb, nb) = qr.matrixQR().topRows(nb).triangularView<Eigen::Upper>();
        for (Index k = 0; k < nb; ++k) {
            const Index j = cg[static_cast<size_t>(k)];
            r.col(offset + k).segment(offset, k + 1) *= back[j];
        }
        rhs.applyOnTheLeft(qr.householderQ().adjoint());
        c.segment(offset, nb) = rhs.head(nb);
        offset += nb;
    }
    return true;
}

}  // namespace

bool BeyondReach(double fnorm, double columnNorm)
{
    constexpr int kReach = 1020;
    return fnorm > 0 && columnNorm > 0 && std::isfinite(fnorm)
        && std::ilogb(fnorm) - std::ilogb(columnNorm) > kReach;
}

void UpdateScaling(const double* norms, LinearModel& model)
{
    const Index n = model.n;
    const Map<const VectorXd> columnNorm(norms, n);
    Map<VectorXd> d(model.diag, n);
    if (!model.scaled) {  // first linearisation
        model.scaled = true;
        d = columnNorm / model.fscale;
        for (Index j = 0; j < n; ++j)
            if (d[j] == 0)
                d[j] = 1;  // a variable F ignores: unit scale
    } else {
        d = d.cwiseMax(columnNorm / model.fscale);
    }
}

// U: ||F(x0)|| while the larger of ||F|| and the longest column of J D^-1
// is within 2^-64 of it, else ||F(x0)|| times the power of two that brings
// the larger one to [1/2, 2). Exact, and the same choice for F in any unit.
void ChooseUnit(double fnorm, const double* columnNorm, LinearModel& model)
{
    constexpr int kFarBelow = -64;
    double reach = fnorm;
    for (Index j = 0; j < model.n; ++j)
        reach = std::max(reach, columnNorm[j] / model.diag[j]);
    int shift = 0;
    if (reach > 0 && std::isfinite(reach))
        shift = std::min(0, std::ilogb(reach) - std::ilogb(model.fscale));
    if (shift > kFarBelow)
        shift = 0;
    model.unitShift = shift;
    model.unit = std::ldexp(model.fscale, shift);
}

void Linearize(const double* fjac, const double* f, double fnorm, int m, const double* columnNorm,
               LinearModel& model)
{
    const Index n = model.n;
    const Map<const MatrixXd> jac(fjac, m, n);
    const Map<const VectorXd> fvec(f, m);
    UpdateScaling(columnNorm, model);
    ChooseUnit(fnorm, columnNorm, model);
    const Map<VectorXd> d(model.diag, n);
    model.freeCount = -1;
    std::copy(columnNorm, columnNorm + n, model.factorNorm);

    Map<MatrixXd> r(model.r, n, n);
    Map<VectorXd> c(model.c, n);
    std::vector<int> group;
    std::vector<int> owner;
    const int groups = ColumnGroups(jac, group, owner);
    // The reflections work on unit columns and R is scaled to J D^-1 / U
    // after: the same factor in exact arithmetic, but a column that collapsed
    // far below the running maximum l (a saturated output, 1e-156 of its
    // length at the start) keeps its direction. Squared, such a column
    // underflows, and a reflection would take it for zero and lose the
    // decrease the model offers along it.
    VectorXd unit(n);
    VectorXd back(n);
    model.unreachable = 0;
    for (Index j = 0; j < n; ++j) {
        const double longest = d[j] * model.unit;  // column j of Js is J(:, j) / (d_j U)
        unit[j] = columnNorm[j] > 0 ? 1 / columnNorm[j] : 1.0;
        back[j] = columnNorm[j] > 0 ? columnNorm[j] / longest : 1 / longest;
        if (columnNorm[j] > 0 && BeyondReach(fnorm, columnNorm[j])) {
            // No step in the doubles moves F along this column by a share
            // of ||F|| that counts: the factor leaves it out (an exact zero
            // on R's diagonal), so that it holds back no step in the
            // others, and the step is no longer the model's minimiser.
            unit[j] = 0;
            back[j] = 1;
            ++model.unreachable;
        } else if (!std::isfinite(unit[j])) {
            // A column norm in the denormals: the power of two that brings
            // it to [1, 2) scales it exactly (in two factors, as the power
            // itself may lie beyond the doubles), and the one back from
            // there to Js is formed without a denormal product.
            const int e = std::ilogb(columnNorm[j]);
            unit[j] = -std::ldexp(1.0, -e - kDenormalLiftExponent);  // negative: lift first
            back[j] = std::ldexp(1.0, e) / model.unit / d[j];
        }
    }
    if (groups < 2 || !FactorGroups(jac, fvec, unit, back, group, owner, groups, model))
        FactorWhole(jac, fvec, unit, back, model);
    c /= model.unit;

    // Pivoting puts exactly dependent columns last; it is needed only when the
    // diagonal shows a near dependence, and then only on the n x n factor.
    const Eigen::VectorXd rdiag = r.diagonal().cwiseAbs();
    const double threshold =
        static_cast<double>(n) * std::numeric_limits<double>::epsilon() * rdiag.maxCoeff();
    if (!(rdiag.minCoeff() > threshold)) {
        // On unit columns too (R's columns are as long as Js's).
        VectorXd length(n);
        for (Index k = 0; k < n; ++k)
            length[k] = back[model.perm[k]];
        const Eigen::ColPivHouseholderQR<MatrixXd> pivoted(r * length.cwiseInverse().asDiagonal());
        const auto& indices = pivoted.colsPermutation().indices();
        r = pivoted.matrixQR().triangularView<Eigen::Upper>();
        for (Index k = 0; k < n; ++k)
            r.col(k) *= length[indices[k]];
        c = pivoted.householderQ().adjoint() * c;
        const std::vector<int> before(model.perm, model.perm + n);
        for (Index j = 0; j < n; ++j)
            model.perm[j] = before[static_cast<size_t>(indices[j])];
    }
    model.rank = static_cast<int>(n);
    for (Index j = 0; j < n; ++j)
        if (r(j, j) == 0) {
            model.rank = static_cast<int>(j);
            break;
        }
    if (model.rp != nullptr) {
        Map<MatrixXd> rp(model.rp, n, n);
        for (Index k = 0; k < n; ++k)
            rp.col(model.perm[k]) = r.col(k);
    }
}

namespace {

// CGLS on min ||K y + f|| from y = 0, K given by applyK (y -> K y) and applyKt
// (v -> K^T v); true when the gradient fell by the factor tolerance or below
// floor ||K y + f|| within maxIterations.
template <typename ApplyK, typename ApplyKt>
bool SolveByCgls(const ApplyK& applyK, const ApplyKt& applyKt, const VectorXd& f,
                 double tolerance, double floor, int maxIterations, VectorXd& y)
{
    y.setZero();
    VectorXd res = -f;
    VectorXd g(y.size());
    applyKt(res, g);
    VectorXd p = g;
    VectorXd q(f.size());
    double gamma = g.squaredNorm();
    const double target = tolerance * tolerance * gamma;
    bool converged = gamma == 0;
    for (int iter = 0; iter < maxIterations && !converged; ++iter) {
        applyK(p, q);
        const double qq = q.squaredNorm();
        if (!(qq > 0))
            break;
        const double alpha = gamma / qq;
        y += alpha * p;
        res -= alpha * q;
        applyKt(res, g);
        const double next = g.squaredNorm();
        const double noise = floor * res.norm();
        converged = next <= std::max(target, noise * noise);
        p = g + (next / gamma) * p;
        gamma = next;
    }
    return converged && y.allFinite();
}

// f / fnorm: the right side the iterations work on, of norm 1 (f itself when
// it is 0).
VectorXd UnitResidual(const double* f, double fnorm, Index m)
{
    const Map<const VectorXd> fv(f, m);
    return fnorm > 0 ? VectorXd(fv / fnorm) : VectorXd(fv);
}

// d_j U: column j of Js is J(:, j) over it (the running maximum of column
// j's norm while U is ||F(x0)||).
VectorXd LongestColumns(const LinearModel& model)
{
    return Map<const VectorXd>(model.diag, model.n) * model.unit;
}

}  // namespace

bool PreconditionedGaussNewton(const double* fjac, const double* f, double fnorm, int m,
                               const LinearModel& model, double tolerance, double floor,
                               int maxIterations, double* z, double* jz)
{
    const Index n = model.n;
    if (model.rank < model.n)
        return false;
    const Map<const MatrixXd> jac(fjac, m, n);
    const VectorXd longest = LongestColumns(model);
    const auto r = Map<const MatrixXd>(model.r, n, n).triangularView<Eigen::Upper>();
    Map<VectorXd> zv(z, n);
    Map<VectorXd> w(jz, m);
    // K y = J (D U)^-1 P R^-1 y and K^T v = R^-T P^T (D U)^-1 J^T v.
    VectorXd t(n);
    VectorXd u(n);
    auto applyK = [&](const VectorXd& y, VectorXd& out) {
        t = r.solve(y);
        for (Index k = 0; k < n; ++k)
            u[model.perm[k]] = t[k] / longest[model.perm[k]];
        out.noalias() = jac * u;
    };
    auto applyKt = [&](const VectorXd& v, VectorXd& out) {
        u.noalias() = jac.transpose() * v;
        for (Index k = 0; k < n; ++k)
            t[k] = u[model.perm[k]] / longest[model.perm[k]];
        out = r.transpose().solve(t);
    };
    VectorXd y(n);
    if (!SolveByCgls(applyK, applyKt, UnitResidual(f, fnorm, m), tolerance, floor, maxIterations,
                     y))
        return false;
    // y is the step for f / fnorm: J s / fnorm = K y, and
    // z = D s = P R^-1 y fnorm / U.
    const double share = fnorm > 0 ? fnorm / model.unit : 0.0;
    t = r.solve(y);
    for (Index k = 0; k < n; ++k) {
        const Index j = model.perm[k];
        zv[j] = t[k] * share;
        u[j] = t[k] / longest[j];
    }
    w.noalias() = jac * u;
    return true;
}

bool PreconditionedGaussNewtonOnFree(const double* fjac, const double* f, double fnorm, int m,
                                     const LinearModel& model, const signed char* state,
                                     double tolerance, double floor, int maxIterations,
                                     double* z, double* jz)
{
    const Index n = model.n;
    std::vector<Index> free;
    for (Index j = 0; j < n; ++j)
        if (state[j] == kFree)
            free.push_back(j);
    const Index nf = static_cast<Index>(free.size());
    const Map<const MatrixXd> jac(fjac, m, n);
    const VectorXd longest = LongestColumns(model);
    const Map<const MatrixXd> rp(model.rp, n, n);
    Map<VectorXd> zv(z, n);
    Map<VectorXd> w(jz, m);
    if (nf == 0) {
        zv.setZero();
        w.setZero();
        return true;
    }
    // The old scaled Jacobian is Q R P^T = Q Rp; its free columns are Q Rp_F,
    // so the triangle of Rp_F = Q_F R_F is theirs. The bounded step's own
    // triangle serves when it is of the same columns (in its own order).
    bool sameFree = model.freeCount == nf;
    for (Index k = 0; sameFree && k < nf; ++k)
        sameFree = state[model.freeOrder[k]] == kFree;
    if (sameFree)
        for (Index k = 0; k < nf; ++k)
            free[static_cast<size_t>(k)] = model.freeOrder[k];
    const MatrixXd rFree = [&]() -> MatrixXd {
        if (sameFree)
            return Map<const MatrixXd>(model.freeR, nf, nf).triangularView<Eigen::Upper>();
        MatrixXd rpFree(n, nf);
        for (Index k = 0; k < nf; ++k)
            rpFree.col(k) = rp.col(free[k]);
        const Eigen::HouseholderQR<MatrixXd> qr(rpFree);
        return qr.matrixQR().topRows(nf).triangularView<Eigen::Upper>();
    }();
    for (Index k = 0; k < nf; ++k)
        if (!(rFree(k, k) != 0))
            return false;
    const auto r = rFree.triangularView<Eigen::Upper>();
    // K y = J_F (D_F U)^-1 R_F^-1 y and K^T v = R_F^-T (D_F U)^-1 J_F^T v.
    VectorXd t(nf);
    VectorXd u = VectorXd::Zero(n);
    auto applyK = [&](const VectorXd& y, VectorXd& out) {
        t = r.solve(y);
        for (Index k = 0; k < nf; ++k)
            u[free[k]] = t[k] / longest[free[k]];
        out.noalias() = jac * u;
    };
    auto applyKt = [&](const VectorXd& v, VectorXd& out) {
        for (Index k = 0; k < nf; ++k)
            t[k] = jac.col(free[k]).dot(v) / longest[free[k]];
        out = r.transpose().solve(t);
    };
    VectorXd y(nf);
    if (!SolveByCgls(applyK, applyKt, UnitResidual(f, fnorm, m), tolerance, floor, maxIterations,
                     y))
        return false;
    const double share = fnorm > 0 ? fnorm / model.unit : 0.0;
    t = r.solve(y);
    zv.setZero();
    for (Index k = 0; k < nf; ++k) {
        zv[free[k]] = t[k] * share;
        u[free[k]] = t[k] / longest[free[k]];
    }
    w.noalias() = jac * u;
    return true;
}

void ApplyModel(const LinearModel& model, const double* z, double* v)
{
    const Index n = model.n;
    VectorXd zp(n);
    for (Index k = 0; k < n; ++k)
        zp[k] = z[model.perm[k]];
    Map<VectorXd>(v, n) =
        Map<const MatrixXd>(model.r, n, n).triangularView<Eigen::Upper>() * zp;
}

}  // namespace trsolver::internal
