// Trust-region nonlinear least squares by reverse communication.
//
//   minimise ||F(x)||_2^2, F: R^n -> R^m, m >= n, optionally LW <= x <= UP.
//
// Usage (the bounded family adds LW, UP to init and check):
//
//   TrHandle h;
//   int request = 0;
//   dtrnlsp_init(&h, &n, &m, x, eps, &iter1, &iter2, &rs);
//   dtrnlsp_check(&h, &n, &m, fjac, f, eps, info);     // every info entry 0
//   for (;;) {
//       dtrnlsp_solve(&h, f, fjac, &request);
//       if (request == 1) Residuals(&m, &n, x, f);
//       else if (request == 2) djacobi(Residuals, &n, &m, fjac, x, &jacEps);
//       else if (request < 0) break;                   // criterion -request met
//   }
//   dtrnlsp_get(&h, &iterations, &criterion, &r1, &r2);
//   dtrnlsp_delete(&h);
//
// Method. At the best point x so far, with F = F(x) and J = J(x), the model of
// the objective is ||F + J s||^2, taken in the scaled variables z = D s, D the
// running maximum of the column norms over ||F(x0)|| (LinearModel.h), so that
// the method, its path and its stops are the same however the variables are
// scaled. The trial step minimises the model over the trust region:
//   - unbounded: ||D s||_2 <= Delta, the Levenberg-Marquardt step by Moré's
//     method (LevenbergMarquardtStep.h);
//   - bounded: ||D s||_inf <= Delta together with LW <= x + s <= UP, one box,
//     so the step is a bounded-variable linear least-squares problem, solved
//     exactly by an active-set method (BoundedLeastSquares.h).
// With
//
//   pred2 = (||F||^2 - ||F + J s||^2) / ||F||^2     (model decrease)
//   ared2 = (||F||^2 - ||F(x + s)||^2) / ||F||^2
//         = sum_i ((F_i - F+_i) / ||F||) ((F_i + F+_i) / ||F||)
//   rho   = ared2 / pred2
//
// the trial is accepted exactly when ||F(x + s)||_2 < ||F(x)||_2, both norms
// computed as the r2 that get reports (the same function, so that r2 falls
// with every accepted step and the point kept is always the best one
// evaluated), however small rho. Every other trial is rejected, whatever
// rho says (ared2 may be positive by rounding where the norms are not), and
// narrows the region; rho only steers the region. A trial point that rounds
// to one of the last 64 evaluated (kRecentPoints; such a point's ||F|| is no
// lower than at x) is not evaluated again: the region narrows as for a
// rejection and the step is formed anew. Both decreases are formed from
// terms divided by ||F|| (as MINPACK's lmder forms its ratios), the model is kept in a unit that
// follows ||F|| and J down when they fall far below ||F(x0)|| (LinearModel.h),
// and every norm is one that neither overflows nor underflows while its
// entries are finite (the plain sum of squares where it is in range, else
// the same sum scaled by a power of two): nothing overflows or underflows to
// a false 0 where F and J are finite, ||F||^2 beyond the doubles either way
// included. Delta and the
// Levenberg-Marquardt parameter follow Moré (1978) as MINPACK's lmder does:
// after the first step Delta is at most ||D s||; rho <= 1/4 shrinks Delta by
// a factor between 1/10 and 1/2 (from the directional derivative), and so
// does every rejected trial; rho >= 3/4,
// or a step the region did not cut, sets Delta = 2 ||D s||. For an affine F
// the model is exact, rho = 1, and the first step that fits in the region is
// the least-squares optimum.
// Delta starts at rs (100 when rs <= 0). It bounds D s, whose entry j is
// what the step in variable j does to F (its column's running maximum norm
// times s_j) as a share of ||F(x0)||: rescaling a variable rescales its
// column and its step inversely, and leaves Delta's meaning, and with it the
// path and criterion 2, unchanged.
//
// Reverse communication. A solve begins with request 1 (F) and 2 (J) at the
// start point. Each iteration then asks for F at the trial point x + s (x is
// the caller's array; with bounds the point is clamped into [LW, UP], so every
// evaluation is inside the box); an accepted step asks for J there; the
// iteration ends with request 0. After a rejected step x is put back. An
// iteration whose step is no number (below) evaluates nothing and ends with
// request 0 at once: after the 0 of the iteration before, or, in the first
// iteration, straight after the start's request 2. At a stop x holds the best
// point and f holds F there.
//
// Stop tests, at the start of every iteration in this order; an entry 0 in
// eps[0..4] switches its test off:
//   3:  ||F(x)||_2 < eps[1]               the residual is small enough.
//   4:  min_j ||J(:, j)||_2 < eps[2]      F does not see variable j: singular J.
//   2:  Delta < eps[0]                    the region has collapsed after
//                                         repeated failures; also Delta = 0
//                                         or a trial step that leaves every
//                                         component of x as it is, when
//                                         eps[0] is 0 too (below).
//   5:  ||s||_2 < eps[3]                  the new trial step is negligible.
//   6:  ||F||_2 - ||F + J s||_2 < eps[4]  the model promises no useful
//                                         decrease. Computed as
//                                         ||F|| pred2 / (1 + sqrt(1 - pred2))
//                                         with pred2 (relative) from the
//                                         reduced model, so it is accurate
//                                         relative to pred2, not to ||F||.
//   1:  iterations >= iter1               the iteration limit (every evaluated
//                                         trial step counts, accepted or not).
// A region of exactly 0 ends the solve with 2 even when eps[0] is 0: it
// admits only the zero step, whose trial is rejected and leaves the region at
// 0, so no later iteration can move x (an incomplete bounded step of zero
// length takes it there at once, after the first step sets Delta <= ||D s||).
// eps[0] = 0 asks for no stop on a small region; a region of 0 is none, and
// the only other end, 1 after iter1 evaluations of the same point, would
// report an iteration limit the solve had no use for. A trial step that
// leaves every component of x as it is (x + s == x, after the tests 5 and 6)
// ends the solve with 2 for the same reason: the region can no longer move
// x, and the trial would evaluate x again.
//
// A column of J too short for any step in the doubles to take F's part along
// it away (||F|| / ||J(:, j)|| beyond 2^1020: a denormal column beside an F
// of order 1) is left out of the factor, so that it holds back no step in
// the other variables; while the factor leaves one out, no step counts as
// the model's minimiser and 5 and 6 do not fire. Where nothing can be
// computed the solve ends with 2 (region or step) or 1, never 5 or 6. A
// column or a residual in the denormals that is within reach is scaled by a
// power of two, which is exact for a denormal too.
// 5 and 6 fire only when the step is the model's own minimiser (the region did
// not cut it) computed to full precision (the active-set method found its
// optimum within iter2; a step found without a fresh factorisation leaves a
// residual no free column of J sees and a gradient pointing out of the box
// at every variable on a bound, else J is factored afresh), and 5 only when
// the step also promises no more than a rounding-level share of ||F||: near a
// stationary point, never because the region has become small or an inner
// solve was cut short. The promise counts with its own rounding: a column
// nearly a combination of others leaves its direction of the factor, and
// what the model offers along it, known only to u ||F|| over that column's
// share of its own length, and that uncertainty is added to pred2. The
// factor of the previous point speaks for the new J only while J is the one
// it was made from (the step's ratio 1, every column of the same length);
// else J is factored afresh before a claim. Columns are factored as unit
// columns, so a column that collapsed far below D keeps its direction. A
// step or prediction that is no number is a failed step, never a stop. At
// the optimum of an affine problem the Gauss-Newton step and pred2 are at
// rounding level, so 5 or 6 (3 where the optimum fits exactly) end the solve
// in the iteration after the optimum is reached. djacobi's columns are exact to about 1e-10 |F| on an affine F, so
// the same holds with finite differences.
//
// eps[5] (1e-10 when 0) is the gradient tolerance (as a cosine between
// column and residual) of the active-set method; iter2 bounds its iterations
// and the Newton steps on the Levenberg-Marquardt parameter (at most 10).
//
// Failures: solve returns kTrInvalidOption when F at the start point or J at
// an accepted point holds a NaN or an infinity (a trial point whose F is not
// finite is merely rejected), and kTrOutOfMemory when a factorisation cannot
// get memory; the handle then only answers get and delete.
#include "TrustRegionSolver.h"

#include "internal/BoundedLeastSquares.h"
#include "internal/LevenbergMarquardtStep.h"
#include "internal/LinearModel.h"
#include "internal/Norms.h"
#include "internal/SolverState.h"

#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace trsolver {

namespace {

using internal::Phase;

constexpr double kDefaultRadius = 100;            // rs <= 0
constexpr double kDefaultStepPrecision = 1e-10;   // eps[5] == 0
constexpr double kMinGradientTolerance = 1e-13;   // rounding floor of the active-set test
constexpr double kRoundingShare = 1.4901161193847656e-8;  // sqrt(u)
constexpr double kShrinkRatio = 0.25;             // rho at most: Delta shrinks
constexpr double kWidenRatio = 0.75;              // rho at least: Delta = 2 ||D s||
constexpr double kQuickTolerance = 1e-10;         // CGLS: relative fall of the gradient
constexpr double kQuickFloor = 1e-13;             // CGLS: gradient at rounding level of ||F||
constexpr int kQuickIterations = 10;              // CGLS: iterations before the full factorisation
constexpr double kSameModel = 1e-3;               // ratio and column lengths: the Jacobian is the factor's
constexpr double kPredictionRounding = 1e-15;     // ~4u: rounding of a direction of the QR factor
constexpr size_t kBlockAlignment = 64;
constexpr int kEpsCount = 6;

// Findings of check, one per array.
enum Finding : int { kValid = 0, kMissing = 1, kHasNaN = 2, kHasInfinity = 3, kOutOfOrder = 4 };

// Offsets of the workspace arrays in one block; sizes checked for overflow.
class BlockLayout {
public:
    size_t Add(size_t count, size_t elementSize)
    {
        const size_t offset = (m_bytes + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
        if (offset < m_bytes || (elementSize != 0 && count > (kMax - offset) / elementSize)) {
            m_overflow = true;
            return 0;
        }
        m_bytes = offset + count * elementSize;
        return offset;
    }
    size_t Bytes() const { return m_bytes; }
    bool Overflow() const { return m_overflow; }

private:
    static constexpr size_t kMax = std::numeric_limits<size_t>::max() / 2;
    size_t m_bytes = 0;
    bool m_overflow = false;
};

// Byte offsets of the workspace arrays of one handle.
struct Workspace {
    size_t xBest, recent, f, jz, columnNorm, step, scaledStep, lw, up, lo, hi, boundState, diag, r, perm, c, rp,
        freeR, freeOrder, factorNorm;
};

Workspace PlanWorkspace(size_t n, size_t m, bool bounded, BlockLayout& layout)
{
    Workspace w{};
    const size_t d = sizeof(double);
    w.xBest = layout.Add(n, d);
    w.recent = layout.Add(n * internal::kRecentPoints, d);
    w.f = layout.Add(m, d);
    w.jz = layout.Add(m, d);
    w.columnNorm = layout.Add(n, d);
    w.step = layout.Add(n, d);
    w.scaledStep = layout.Add(n, d);
    w.diag = layout.Add(n, d);
    w.r = layout.Add(n * n, d);
    w.perm = layout.Add(n, sizeof(int));
    w.c = layout.Add(n, d);
    w.factorNorm = layout.Add(n, d);
    if (bounded) {
        w.rp = layout.Add(n * n, d);
        w.freeR = layout.Add(n * n, d);
        w.freeOrder = layout.Add(n, sizeof(int));
        w.lw = layout.Add(n, d);
        w.up = layout.Add(n, d);
        w.lo = layout.Add(n, d);
        w.hi = layout.Add(n, d);
        w.boundState = layout.Add(n, 1);
    }
    return w;
}

double* At(void* block, size_t offset)
{
    return reinterpret_cast<double*>(static_cast<char*>(block) + offset);
}

bool AllFinite(const double* a, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(a[i]))
            return false;
    return true;
}

double Norm(const double* a, size_t count)
{
    return Eigen::Map<const Eigen::VectorXd>(a, static_cast<Eigen::Index>(count)).stableNorm();
}

// Whether some entry is a NaN or an infinity, from the bits: the exponent
// field of such a double is all ones, and adding one at its lowest bit then
// carries into the sign bit. Branch-free, so the compiler vectorises it; the
// Jacobian it reads at every check is the solve's largest array.
bool AnyNonFinite(const double* a, size_t count)
{
    constexpr uint64_t kExponent = 0x7FF0000000000000u;
    constexpr uint64_t kExponentOne = 0x0010000000000000u;
    constexpr uint64_t kSign = 0x8000000000000000u;
    uint64_t found = 0;
    for (size_t i = 0; i < count; ++i) {
        uint64_t bits;
        std::memcpy(&bits, a + i, sizeof bits);
        found |= (bits & kExponent) + kExponentOne;
    }
    return (found & kSign) != 0;
}

Finding Inspect(const double* a, size_t count)
{
    if (a == nullptr)
        return kMissing;
    if (!AnyNonFinite(a, count))
        return kValid;
    bool infinite = false;
    for (size_t i = 0; i < count; ++i) {
        if (std::isnan(a[i]))
            return kHasNaN;
        infinite = infinite || std::isinf(a[i]);
    }
    return infinite ? kHasInfinity : kValid;
}

bool Enabled(double tolerance) { return tolerance > 0; }

void CopyOut(const double* from, double* to, int count) { std::copy(from, from + count, to); }

// ---------------------------------------------------------------- init ----

int Init(TrHandle* handle, const int* n, const int* m, double* x, const double* lw,
         const double* up, const double* eps, const int* iter1, const int* iter2, const double* rs,
         bool bounded)
{
    if (handle == nullptr)
        return kTrInvalidOption;
    *handle = nullptr;
    if (n == nullptr || m == nullptr || x == nullptr || eps == nullptr || iter1 == nullptr
        || iter2 == nullptr || rs == nullptr || (bounded && (lw == nullptr || up == nullptr)))
        return kTrInvalidOption;
    if (*n <= 0 || *m <= 0 || *m < *n)
        return kTrInvalidOption;

    const size_t nn = static_cast<size_t>(*n);
    BlockLayout layout;
    const Workspace w = PlanWorkspace(nn, static_cast<size_t>(*m), bounded, layout);
    if (layout.Overflow())
        return kTrOutOfMemory;
    void* stateBlock = mkl_malloc(sizeof(TrState), static_cast<int>(kBlockAlignment));
    if (stateBlock == nullptr)
        return kTrOutOfMemory;
    void* block = mkl_malloc(layout.Bytes(), static_cast<int>(kBlockAlignment));
    if (block == nullptr) {
        mkl_free(stateBlock);
        return kTrOutOfMemory;
    }
    TrState* st = new (stateBlock) TrState;
    st->block = block;
    st->xBest = At(block, w.xBest);
    st->recent = At(block, w.recent);
    st->f = At(block, w.f);
    st->jz = At(block, w.jz);
    st->columnNorm = At(block, w.columnNorm);
    st->step = At(block, w.step);
    st->scaledStep = At(block, w.scaledStep);
    st->model.n = *n;
    st->model.diag = At(block, w.diag);
    st->model.r = At(block, w.r);
    st->model.perm = reinterpret_cast<int*>(static_cast<char*>(block) + w.perm);
    st->model.c = At(block, w.c);
    st->model.factorNorm = At(block, w.factorNorm);
    if (bounded) {
        st->model.rp = At(block, w.rp);
        st->model.freeR = At(block, w.freeR);
        st->model.freeOrder = reinterpret_cast<int*>(static_cast<char*>(block) + w.freeOrder);
        st->lw = At(block, w.lw);
        st->up = At(block, w.up);
        st->lo = At(block, w.lo);
        st->hi = At(block, w.hi);
        st->boundState = reinterpret_cast<signed char*>(static_cast<char*>(block) + w.boundState);
    }

    st->n = *n;
    st->m = *m;
    st->bounded = bounded;
    st->x = x;
    std::copy(eps, eps + kEpsCount, st->eps);
    st->stepPrecision = eps[5] > 0 ? eps[5] : kDefaultStepPrecision;
    st->iter1 = *iter1;
    st->iter2 = std::max(*iter2, 1);
    st->delta = *rs > 0 ? *rs : kDefaultRadius;
    if (bounded) {
        std::copy(lw, lw + nn, st->lw);
        std::copy(up, up + nn, st->up);
        for (size_t i = 0; i < nn; ++i) {
            if (!(lw[i] <= up[i])) {  // also NaN
                st->boundsValid = false;
                continue;
            }
            x[i] = std::clamp(x[i], lw[i], up[i]);
        }
    }
    *handle = st;
    return kTrSuccess;
}

// --------------------------------------------------------------- check ----

int Check(TrHandle* handle, const int* n, const int* m, const double* fjac, const double* fvec,
          const double* lw, const double* up, const double* eps, int* info, bool bounded)
{
    if (info == nullptr || n == nullptr || m == nullptr || *n <= 0 || *m <= 0)
        return kTrInvalidOption;
    const size_t nn = static_cast<size_t>(*n);
    const size_t mm = static_cast<size_t>(*m);
    const TrState* st = handle != nullptr ? *handle : nullptr;
    // A handle of the other family or of other sizes is as unusable as none.
    const bool handleOk = st != nullptr && st->bounded == bounded && st->n == *n && st->m == *m;
    int* out = info;
    *out++ = handleOk ? kValid : kMissing;
    *out++ = Inspect(fjac, mm * nn);
    *out++ = Inspect(fvec, mm);
    if (bounded) {
        int lower = Inspect(lw, nn);
        int upper = Inspect(up, nn);
        if (lower == kValid && upper == kValid) {
            for (size_t i = 0; i < nn; ++i)
                if (lw[i] > up[i])
                    lower = upper = kOutOfOrder;
        }
        *out++ = lower;
        *out++ = upper;
    }
    int tolerances = Inspect(eps, kEpsCount);
    if (tolerances == kValid && std::any_of(eps, eps + kEpsCount, [](double e) { return e < 0; }))
        tolerances = kOutOfOrder;
    *out = tolerances;
    return kTrSuccess;
}

// --------------------------------------------------------------- solve ----

// D (LW_i - x_i) and D (UP_i - x_i): the bounds as scaled steps. Computed the
// same way wherever they are compared.
double ScaledLowerRoom(const TrState& st, int i)
{
    return st.model.diag[i] * (st.lw[i] - st.xBest[i]);
}

double ScaledUpperRoom(const TrState& st, int i)
{
    return st.model.diag[i] * (st.up[i] - st.xBest[i]);
}

// ||F||_2 - ||F + J s||_2 from pred2 = (||F||^2 - ||F + J s||^2) / ||F||^2.
double PredictedNormDecrease(double fnorm, double pred2)
{
    return fnorm * (pred2 / (1 + std::sqrt(std::max(1 - pred2, 0.0))));
}

// How far pred2 from the factor Js P = Q R may lie from the decrease the
// model truly offers, relative to ||F||^2 as pred2. Householder QR makes the
// direction q_k of Q from its column a_k with an error of about u ||a_k||,
// which turns q_k by u ||a_k|| / |R_kk| towards the part of F that no column
// reaches; so c_k = q_k . F / ||F|| is known only to
// e_k = u ||a_k|| / |R_kk|. Where a column is nearly a combination of the
// others (|R_kk| small beside its length) and most of F lies outside the
// columns' span, c_k is rounding, and so is what it promises. c holds the
// factor's c_k (in the model's unit U) where F is the one it was
// made with; else null, and the ||c|| that pred2 stands for bounds them
// together.
double PredictionRounding(const TrState& st, const double* c, double pred2)
{
    const double residual = st.fnorm > 0 ? st.fnorm / st.model.unit : 1.0;
    double bound = 0;
    double spread2 = 0;
    for (int k = 0; k < st.n; ++k) {
        const double rkk = std::fabs(st.model.r[k + static_cast<size_t>(st.n) * k]);
        if (rkk == 0)
            continue;  // a direction the step leaves alone
        const int j = st.model.perm[k];
        // ||a_k|| = ||J(:, j)|| / (d_j U).
        const double e = kPredictionRounding * st.columnNorm[j]
            / (st.model.diag[j] * st.model.unit * rkk);
        if (c != nullptr)
            bound += 2 * std::fabs(c[k] / residual) * e + e * e;
        spread2 += e * e;
    }
    if (c == nullptr)
        bound = spread2 + 2 * std::sqrt(spread2 * std::max(pred2, 0.0));
    return bound;
}

// The bounded step when the model's unconstrained minimiser (full rank) lies
// strictly inside the box: then it is the bounded problem's solution too, all
// variables free, and the active-set method has nothing to do.
bool GaussNewtonStepFits(TrState& st)
{
    const Eigen::Index n = st.n;
    if (st.model.rank < st.n)
        return false;
    Eigen::VectorXd y = -Eigen::Map<const Eigen::VectorXd>(st.model.c, n);
    Eigen::Map<const Eigen::MatrixXd>(st.model.r, n, n).triangularView<Eigen::Upper>().solveInPlace(y);
    for (Eigen::Index k = 0; k < n; ++k) {
        const int i = st.model.perm[k];
        if (!(st.lo[i] < y[k] && y[k] < st.hi[i]))
            return false;
    }
    for (Eigen::Index k = 0; k < n; ++k) {
        const int i = st.model.perm[k];
        st.scaledStep[i] = y[k];
        st.boundState[i] = internal::kFree;
    }
    return true;
}

// The trial step at xBest: step, scaledStep, stepNorm, stepRegionNorm, pred2,
// slope, regionActive.
void ComputeStep(TrState& st)
{
    if (st.stepReady) {  // ConvergedAtNewPoint computed it
        st.stepReady = false;
        return;
    }
    const Eigen::Index n = st.n;
    Eigen::Map<Eigen::VectorXd> s(st.step, n);
    Eigen::Map<Eigen::VectorXd> z(st.scaledStep, n);
    const Eigen::Map<const Eigen::VectorXd> d(st.model.diag, n);
    const double residual = st.fnorm / st.model.unit;  // ||F|| in the model's unit
    if (!st.bounded) {
        const internal::LmStep lm = internal::LevenbergMarquardtStep(
            st.model, st.delta, residual, st.iter2, &st.par, st.scaledStep);
        st.pred2 = lm.pred2;
        st.slope = lm.slope;
        st.stepRegionNorm = lm.scaledNorm;
        st.regionActive = st.par > 0;
        // The Gauss-Newton step (par 0) is exact; a step on the region's
        // boundary is not the model's minimiser however its par was found.
        st.stepComplete = true;
    } else {
        for (int i = 0; i < st.n; ++i) {
            st.lo[i] = std::max(ScaledLowerRoom(st, i), -st.delta);
            st.hi[i] = std::min(ScaledUpperRoom(st, i), st.delta);
        }
        const Eigen::Map<const Eigen::MatrixXd> rp(st.model.rp, n, n);
        const Eigen::Map<const Eigen::VectorXd> c(st.model.c, n);
        internal::FreeTriangle triangle{st.model.freeR, st.model.freeOrder};
        st.stepComplete = GaussNewtonStepFits(st)
            || internal::SolveBoundedLeastSquares(rp, c, st.lo, st.hi,
                                                  std::max(st.stepPrecision, kMinGradientTolerance),
                                                  st.iter2, st.scaledStep, st.boundState, &triangle)
                   .optimal;
        st.model.freeCount = triangle.count;
        // pred2 = (||c||^2 - ||Rp z + c||^2) / ||F||^2 = -(2c + Rp z) . (Rp z) / ||F||^2,
        // from c and Rp z over ||F|| (the model's unit taken out).
        Eigen::VectorXd v(n);
        internal::ApplyModel(st.model, st.scaledStep, v.data());
        const double unit = residual > 0 ? residual : 1.0;
        v /= unit;
        const Eigen::VectorXd cr = c / unit;
        st.pred2 = std::max(0.0, -(2 * cr + v).dot(v));
        st.slope = v.dot(cr);
        st.stepRegionNorm = z.lpNorm<Eigen::Infinity>();
        st.regionActive = false;
        for (int i = 0; i < st.n; ++i) {
            if ((st.boundState[i] == internal::kAtLower && st.lo[i] != ScaledLowerRoom(st, i))
                || (st.boundState[i] == internal::kAtUpper && st.hi[i] != ScaledUpperRoom(st, i)))
                st.regionActive = true;
        }
    }
    s = z.cwiseQuotient(d);
    st.stepNorm = internal::SafeNorm(s);
    st.pred2Rounding = PredictionRounding(st, st.model.c, st.pred2);
}

// Radius and Levenberg-Marquardt parameter after a trial (Moré 1978, as
// MINPACK's lmder): ratio = actual / predicted decrease of ||F||^2, actred
// the actual one relative to ||F||^2.
//
// A rejected trial always narrows the region, whatever its ratio (an ared2
// that rounding made positive included), by the same factor; a step that
// would bring the trial back to a point just evaluated is caught before it
// is asked for (Decide).
void UpdateRadius(TrState& st, double ratio, double actred, double fnormTrial, bool rejected)
{
    const double pnorm = st.stepRegionNorm;
    if (st.iterations == 1)
        st.delta = std::min(st.delta, pnorm);
    if (rejected || ratio <= kShrinkRatio) {
        const double dirder = st.slope;
        double temp = 0.5;
        if (actred < 0 && dirder + 0.5 * actred != 0)
            temp = 0.5 * dirder / (dirder + 0.5 * actred);
        if (!(0.1 * fnormTrial < st.fnorm) || !(temp >= 0.1))
            temp = 0.1;
        st.delta = temp * std::min(st.delta, pnorm / 0.1);
        st.par /= temp;
    } else if (!st.regionActive || ratio >= kWidenRatio) {
        st.delta = pnorm / 0.5;
        st.par *= 0.5;
    }
}

// Writes x = xBest + s into the caller's array. With bounds a variable that
// the step put on LW or UP gets that bound exactly, and rounding of the sum
// never leaves the box.
void PlaceTrialPoint(TrState& st)
{
    for (int i = 0; i < st.n; ++i) {
        double xi = st.xBest[i] + st.step[i];
        if (st.bounded) {
            if (st.boundState[i] == internal::kAtLower && st.lo[i] == ScaledLowerRoom(st, i))
                xi = st.lw[i];
            else if (st.boundState[i] == internal::kAtUpper && st.hi[i] == ScaledUpperRoom(st, i))
                xi = st.up[i];
            xi = std::clamp(xi, st.lw[i], st.up[i]);
        }
        st.x[i] = xi;
    }
}

// The trial point in x joins the last kRecentPoints evaluated points.
void RememberEvaluated(TrState& st)
{
    const size_t n = static_cast<size_t>(st.n);
    std::copy(st.x, st.x + st.n, st.recent + n * static_cast<size_t>(st.recentNext));
    st.recentNext = (st.recentNext + 1) % internal::kRecentPoints;
    st.recentCount = std::min(st.recentCount + 1, internal::kRecentPoints);
}

// Whether the trial point in x is one of the last kRecentPoints evaluated.
bool EvaluatedRecently(const TrState& st)
{
    const size_t n = static_cast<size_t>(st.n);
    for (int k = 0; k < st.recentCount; ++k)
        if (std::equal(st.x, st.x + st.n, st.recent + n * static_cast<size_t>(k)))
            return true;
    return false;
}

int Stop(TrState& st, int criterion, double* fvec, int* request)
{
    st.criterion = criterion;
    st.phase = Phase::kStopped;
    CopyOut(st.xBest, st.x, st.n);
    CopyOut(st.f, fvec, st.m);
    *request = -criterion;
    return kTrSuccess;
}

int Fail(TrState& st)
{
    st.phase = Phase::kFailed;
    return kTrInvalidOption;
}

// A trial step that cannot be evaluated counts as a rejected one: the
// region shrinks tenfold (as for a trial whose F is no number) and the
// iteration ends at xBest.
int FailStep(TrState& st, double* fvec, int* request)
{
    ++st.iterations;
    st.stepRegionNorm = st.delta;
    st.slope = 0;
    UpdateRadius(st, 0, -1, std::numeric_limits<double>::infinity(), true);
    st.ratio = 0;
    if (st.iterations >= st.iter1)
        return Stop(st, 1, fvec, request);
    CopyOut(st.xBest, st.x, st.n);
    st.phase = Phase::kIterationEnded;
    *request = 0;
    return kTrSuccess;
}

// Start of an iteration: the stop tests, then the trial step.
int Decide(TrState& st, double* fvec, int* request)
{
    if (Enabled(st.eps[1]) && st.fnorm < st.eps[1])
        return Stop(st, 3, fvec, request);
    if (Enabled(st.eps[2])
        && Eigen::Map<const Eigen::VectorXd>(st.columnNorm, st.n).minCoeff() < st.eps[2])
        return Stop(st, 4, fvec, request);
    for (;;) {
        if ((Enabled(st.eps[0]) && st.delta < st.eps[0]) || st.delta == 0)
            return Stop(st, 2, fvec, request);  // a region of 0: see the file's head
        ComputeStep(st);
        // A step or a promise that is no number (a column that underflowed to a
        // denormal sends the Gauss-Newton step to infinity) says nothing about
        // stationarity: the step fails, the region shrinks, and where no finite
        // step comes the region or the iteration limit ends the solve.
        if (!std::isfinite(st.stepNorm) || !std::isfinite(st.stepRegionNorm)
            || !std::isfinite(st.pred2))
            return FailStep(st, fvec, request);
        // A small step or a small promised decrease means convergence only when
        // the step is the model's own minimiser; a step the region cuts short is
        // small because the region is, which says nothing about stationarity, and
        // an inner solve that iter2 stopped short of its optimum may not have
        // moved at all; nor is it one while the factor leaves out a column
        // beyond reach. A small step must also promise no more than a
        // rounding-level share of ||F||: in a variable with a large column a
        // tiny step can still matter.
        const double promised = PredictedNormDecrease(st.fnorm, st.pred2 + st.pred2Rounding);
        const bool minimiser = st.stepComplete && !st.regionActive && st.model.unreachable == 0;
        if (Enabled(st.eps[3]) && st.stepNorm < st.eps[3] && minimiser
            && promised <= kRoundingShare * st.fnorm)
            return Stop(st, 5, fvec, request);
        if (Enabled(st.eps[4]) && promised < st.eps[4] && minimiser)
            return Stop(st, 6, fvec, request);
        PlaceTrialPoint(st);
        // A step that leaves every component of x as it is can no longer move
        // x: the region's criterion, whatever eps[0] is.
        if (std::equal(st.x, st.x + st.n, st.xBest))
            return Stop(st, 2, fvec, request);
        if (!EvaluatedRecently(st))
            break;
        // A point evaluated a few trials ago again (a shorter step rounded to
        // it, or a step at rounding level back to a point left before): its F
        // is known and no lower than ||F|| at xBest, and the region narrows
        // as for another rejection.
        st.delta = 0.5 * std::min(st.delta, st.stepRegionNorm);
        st.par *= 2;
    }
    if (st.iterations >= st.iter1)
        return Stop(st, 1, fvec, request);
    st.phase = Phase::kWantTrialF;
    *request = 1;
    return kTrSuccess;
}

int AskJacobian(TrState& st, bool endsIteration, int* request)
{
    CopyOut(st.xBest, st.x, st.n);
    st.jacobianEndsIteration = endsIteration;
    st.phase = Phase::kWantJacobian;
    *request = 2;
    return kTrSuccess;
}

// F at the start point has arrived.
int TakeStartResiduals(TrState& st, const double* fvec, int* request)
{
    const size_t m = static_cast<size_t>(st.m);
    if (!AllFinite(fvec, m))
        return Fail(st);
    std::copy(fvec, fvec + m, st.f);
    st.fnorm = Norm(st.f, m);
    st.r1 = st.fnorm;
    st.model.fscale = st.fnorm > 0 ? st.fnorm : 1.0;
    st.model.unit = st.model.fscale;
    RememberEvaluated(st);
    return AskJacobian(st, false, request);
}

// Bounded: whether the gradient of the model at r = F + J s (J s in jz)
// points out of the box at every variable held on a bound (boundState), so
// that the step that keeps them there is the bounded model's minimiser too.
bool HeldVariablesPointOut(const TrState& st, const double* fjac)
{
    if (!st.bounded)
        return true;
    const Eigen::Map<const Eigen::MatrixXd> jac(fjac, st.m, st.n);
    // r / ||F|| (jz holds J s / ||F||), so that no figure below overflows.
    const double unit = st.fnorm > 0 ? st.fnorm : 1.0;
    const Eigen::VectorXd r = Eigen::Map<const Eigen::VectorXd>(st.f, st.m) / unit
        + Eigen::Map<const Eigen::VectorXd>(st.jz, st.m);
    for (int j = 0; j < st.n; ++j) {
        const auto state = static_cast<internal::BoundState>(st.boundState[j]);
        const double g = jac.col(j).dot(r);
        if ((state == internal::kAtLower && !(g >= 0)) || (state == internal::kAtUpper && !(g <= 0)))
            return false;
    }
    return true;
}

// After an accepted step: whether the next iteration's stop tests 5 or 6 end
// the solve with the Gauss-Newton step at the new point, computed without a
// new factorisation (PreconditionedGaussNewton, the current factor as
// preconditioner; at a point on a bound PreconditionedGaussNewtonOnFree, the
// free columns' triangle of that factor). The step counts only when it is
// the model's own minimiser: it fits the region (as the Levenberg-Marquardt
// step would take it, par = 0) or, bounded, every variable on a bound stays
// there, with the gradient pointing out of the box, and the others lie
// strictly inside the box. And only when it is that minimiser to the
// precision the stop needs: the factor must still be the Jacobian's (below),
// for a column that shrank by orders since the factor was made is no longer
// balanced by the preconditioner, and its part of the gradient falls below
// the cheap solve's rounding floor while r = F + J s lies along it.
// In doubt the caller factors afresh and the step is computed from the new
// factor. On true the step and its figures are ready for Decide; on false
// nothing is (D may have grown, as Linearize would grow it anyway).
bool ConvergedAtNewPoint(TrState& st, const double* fjac)
{
    if (!Enabled(st.eps[3]) && !Enabled(st.eps[4]))
        return false;
    // The previous factor speaks for the new Jacobian only while it is that
    // Jacobian: the step it gave came true (ratio 1) and no column changed
    // its length. Then K = J D^-1 P R^-1 is close to orthonormal, and the
    // residual K^T r that the solve drives to rounding level bounds the whole
    // decrease the model still offers. A column that shrank or grew takes
    // that balance with it: columns that have become nearly dependent can together offer a
    // decrease that none of them shows alone (each sees 1e-10 of its length
    // in r, and the pair a share of ||r||), which only a fresh factor sees.
    if (!(std::fabs(st.ratio - 1) <= kSameModel))
        return false;
    for (int j = 0; j < st.n; ++j)
        if (!(std::fabs(st.columnNorm[j] - st.model.factorNorm[j])
              <= kSameModel * st.model.factorNorm[j]))
            return false;
    // A variable on a bound stays there (z_i = 0) and the others take the
    // Gauss-Newton step on their own columns; that is the bounded model's
    // minimiser when, below, the gradient points out of the box at every
    // held variable.
    bool onBound = false;
    if (st.bounded)
        for (int i = 0; i < st.n; ++i) {
            st.boundState[i] = internal::kFree;
            if (st.xBest[i] == st.lw[i])
                st.boundState[i] = internal::kAtLower;
            else if (st.xBest[i] == st.up[i])
                st.boundState[i] = internal::kAtUpper;
            onBound = onBound || st.boundState[i] != internal::kFree;
        }
    internal::UpdateScaling(st.columnNorm, st.model);
    const Eigen::Index n = st.n;
    const Eigen::Index m = st.m;
    const bool solved = onBound
        ? internal::PreconditionedGaussNewtonOnFree(fjac, st.f, st.fnorm, st.m, st.model,
                                                    st.boundState, kQuickTolerance, kQuickFloor,
                                                    kQuickIterations, st.scaledStep, st.jz)
        : internal::PreconditionedGaussNewton(fjac, st.f, st.fnorm, st.m, st.model,
                                              kQuickTolerance, kQuickFloor, kQuickIterations,
                                              st.scaledStep, st.jz);
    if (!solved)
        return false;
    const Eigen::Map<const Eigen::VectorXd> z(st.scaledStep, n);
    const Eigen::Map<const Eigen::VectorXd> d(st.model.diag, n);
    if (!st.bounded) {
        const double znorm = internal::SafeNorm(z);
        if (znorm - st.delta > 0.1 * st.delta)
            return false;
        st.stepRegionNorm = znorm;
    } else {
        for (int i = 0; i < st.n; ++i) {
            st.lo[i] = std::max(ScaledLowerRoom(st, i), -st.delta);
            st.hi[i] = std::min(ScaledUpperRoom(st, i), st.delta);
            if (st.boundState[i] == internal::kFree && !(st.lo[i] < z[i] && z[i] < st.hi[i]))
                return false;
        }
        st.stepRegionNorm = z.lpNorm<Eigen::Infinity>();
    }
    // pred2 and the slope relative to ||F||^2: w = J s / ||F|| and F / ||F||.
    const Eigen::Map<const Eigen::VectorXd> w(st.jz, m);
    const Eigen::VectorXd f =
        Eigen::Map<const Eigen::VectorXd>(st.f, m) / (st.fnorm > 0 ? st.fnorm : 1.0);
    const double pred2 = std::max(0.0, -(2 * f + w).dot(w));
    Eigen::Map<Eigen::VectorXd> s(st.step, n);
    s = z.cwiseQuotient(d);
    const double stepNorm = internal::SafeNorm(s);
    const double fnorm = st.fnorm;
    const double rounding = PredictionRounding(st, nullptr, pred2);
    const double promised = PredictedNormDecrease(fnorm, pred2 + rounding);
    const bool stops = (Enabled(st.eps[3]) && stepNorm < st.eps[3]
                        && promised <= kRoundingShare * fnorm)
        || (Enabled(st.eps[4]) && promised < st.eps[4]);
    if (!stops || !HeldVariablesPointOut(st, fjac))
        return false;
    st.pred2 = pred2;
    st.pred2Rounding = rounding;
    st.slope = w.dot(f);
    st.stepNorm = stepNorm;
    st.regionActive = false;
    st.stepComplete = true;
    if (!st.bounded)
        st.par = 0;
    st.stepReady = true;
    return true;
}

// J at xBest has arrived.
int TakeJacobian(TrState& st, double* fvec, const double* fjac, int* request)
{
    // One pass over J: a NaN or an infinity makes its column's norm no
    // number; a norm that overflowed alone sends the look to the entries,
    // and where they are all finite, the norms out of the plain sum's range
    // (overflowed, or squares fallen to denormals) to the scaled sum.
    const Eigen::Map<const Eigen::MatrixXd> jac(fjac, st.m, st.n);
    Eigen::Map<Eigen::RowVectorXd> columnNorm(st.columnNorm, st.n);
    columnNorm = jac.colwise().norm();
    if (!columnNorm.allFinite() && !jac.allFinite())
        return Fail(st);
    for (int j = 0; j < st.n; ++j)
        if (!(columnNorm[j] >= internal::kPlainNormLow && columnNorm[j] <= internal::kPlainNormHigh))
            columnNorm[j] = internal::ScaledNorm(jac.col(j));
    if (!st.jacobianEndsIteration || !ConvergedAtNewPoint(st, fjac)) {
        // The Levenberg-Marquardt parameter is in the unit of R^2: it follows
        // a change of U.
        const int shift = st.model.unitShift;
        internal::Linearize(fjac, st.f, st.fnorm, st.m, st.columnNorm, st.model);
        st.par = std::ldexp(st.par, 2 * (shift - st.model.unitShift));
    }
    if (st.jacobianEndsIteration) {
        st.phase = Phase::kIterationEnded;
        *request = 0;
        return kTrSuccess;
    }
    return Decide(st, fvec, request);
}

// F at the trial point has arrived: accept or reject, adapt the radius.
int JudgeTrial(TrState& st, const double* fvec, int* request)
{
    ++st.iterations;
    const size_t m = static_cast<size_t>(st.m);
    const bool finite = AllFinite(fvec, m);
    const double fnormTrial =
        finite ? Norm(fvec, m) : std::numeric_limits<double>::infinity();
    double ared2 = -std::numeric_limits<double>::infinity();
    double rho = 0;
    double actred = -1;
    if (finite && st.fnorm > 0) {
        // (||F||^2 - ||F+||^2) / ||F||^2 term by term: its rounding scales
        // with the change, not with ||F||^2, and no term overflows.
        ared2 = 0;
        for (size_t i = 0; i < m; ++i)
            ared2 += ((st.f[i] - fvec[i]) / st.fnorm) * ((st.f[i] + fvec[i]) / st.fnorm);
        if (0.1 * fnormTrial < st.fnorm)
            actred = ared2;
        if (st.pred2 > 0)
            rho = actred / st.pred2;
    }
    // Every trial whose ||F|| lies below the one at xBest, as the solver
    // computes the r2 it reports, is taken, however little of the predicted
    // decrease came true (a step the model cannot judge promises nothing):
    // xBest stays the best point evaluated. Every other trial is rejected
    // and narrows the region, whatever its ratio.
    const bool accepted = fnormTrial < st.fnorm;
    RememberEvaluated(st);
    UpdateRadius(st, rho, actred, fnormTrial, !accepted);
    st.ratio = rho;
    if (accepted) {
        std::copy(st.x, st.x + st.n, st.xBest);
        std::copy(fvec, fvec + m, st.f);
        st.fnorm = fnormTrial;
        return AskJacobian(st, true, request);
    }
    CopyOut(st.xBest, st.x, st.n);
    st.phase = Phase::kIterationEnded;
    *request = 0;
    return kTrSuccess;
}

int Advance(TrState& st, double* fvec, double* fjac, int* request)
{
    switch (st.phase) {
    case Phase::kStart:
        std::copy(st.x, st.x + st.n, st.xBest);
        st.phase = Phase::kWantStartF;
        *request = 1;
        return kTrSuccess;
    case Phase::kWantStartF:
        return TakeStartResiduals(st, fvec, request);
    case Phase::kWantJacobian:
        return TakeJacobian(st, fvec, fjac, request);
    case Phase::kWantTrialF:
        return JudgeTrial(st, fvec, request);
    case Phase::kIterationEnded:
        return Decide(st, fvec, request);
    case Phase::kStopped:
        *request = -st.criterion;
        return kTrSuccess;
    case Phase::kFailed:
        break;
    }
    return kTrInvalidOption;
}

int Solve(TrHandle* handle, double* fvec, double* fjac, int* request, bool bounded)
{
    if (handle == nullptr || *handle == nullptr || request == nullptr || fvec == nullptr
        || fjac == nullptr)
        return kTrInvalidOption;
    TrState& st = **handle;
    if (st.bounded != bounded || !st.boundsValid)
        return kTrInvalidOption;
    try {
        return Advance(st, fvec, fjac, request);
    } catch (const std::bad_alloc&) {
        st.phase = Phase::kFailed;
        return kTrOutOfMemory;
    }
}

// ------------------------------------------------------- get and delete ----

int Get(TrHandle* handle, int* iterations, int* criterion, double* r1, double* r2)
{
    if (handle == nullptr || *handle == nullptr || iterations == nullptr || criterion == nullptr
        || r1 == nullptr || r2 == nullptr)
        return kTrInvalidOption;
    const TrState& st = **handle;
    *iterations = st.iterations;
    *criterion = st.criterion;
    *r1 = st.r1;
    *r2 = st.fnorm;
    return kTrSuccess;
}

int Delete(TrHandle* handle)
{
    if (handle == nullptr || *handle == nullptr)
        return kTrInvalidOption;
    TrState* st = *handle;
    mkl_free(st->block);
    st->~TrState();
    mkl_free(st);
    *handle = nullptr;
    return kTrSuccess;
}

}  // namespace

int dtrnlsp_init(TrHandle* handle, const int* n, const int* m, double* x, const double* eps,
                 const int* iter1, const int* iter2, const double* rs)
{
    return Init(handle, n, m, x, nullptr, nullptr, eps, iter1, iter2, rs, false);
}

int dtrnlsp_check(TrHandle* handle, const int* n, const int* m, const double* fjac,
                  const double* fvec, const double* eps, int* info)
{
    return Check(handle, n, m, fjac, fvec, nullptr, nullptr, eps, info, false);
}

int dtrnlsp_solve(TrHandle* handle, double* fvec, double* fjac, int* request)
{
    return Solve(handle, fvec, fjac, request, false);
}

int dtrnlsp_get(TrHandle* handle, int* iterations, int* criterion, double* r1, double* r2)
{
    return Get(handle, iterations, criterion, r1, r2);
}

int dtrnlsp_delete(TrHandle* handle) { return Delete(handle); }

int dtrnlspbc_init(TrHandle* handle, const int* n, const int* m, double* x, const double* LW,
                   const double* UP, const double* eps, const int* iter1, const int* iter2,
                   const double* rs)
{
    return Init(handle, n, m, x, LW, UP, eps, iter1, iter2, rs, true);
}

int dtrnlspbc_check(TrHandle* handle, const int* n, const int* m, const double* fjac,
                    const double* fvec, const double* LW, const double* UP, const double* eps,
                    int* info)
{
    return Check(handle, n, m, fjac, fvec, LW, UP, eps, info, true);
}

int dtrnlspbc_solve(TrHandle* handle, double* fvec, double* fjac, int* request)
{
    return Solve(handle, fvec, fjac, request, true);
}

int dtrnlspbc_get(TrHandle* handle, int* iterations, int* criterion, double* r1, double* r2)
{
    return Get(handle, iterations, criterion, r1, r2);
}

int dtrnlspbc_delete(TrHandle* handle) { return Delete(handle); }

}  // namespace trsolver
