#include "internal/LevenbergMarquardtStep.h"

#include "internal/Norms.h"

#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <limits>

namespace trsolver::internal {

using Eigen::Index;
using Eigen::Map;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

constexpr double kDwarf = std::numeric_limits<double>::min();
constexpr int kMaxParIterations = 10;

// Solves min ||[R; sqrt(par) I] y - [qtb; 0]|| (MINPACK's qrsolv with a unit
// diagonal). R is the upper triangle of r; the strict lower triangle of r
// receives S^T, where S^T S = R^T R + par I, and sdiag its diagonal. y is in
// R's column order.
void SolveRegularised(Map<MatrixXd>& r, const VectorXd& qtb, double sqrtPar, VectorXd& y,
                      VectorXd& sdiag)
{
    const Index n = r.cols();
    VectorXd wa = qtb;
    VectorXd saved(n);
    for (Index j = 0; j < n; ++j) {
        for (Index i = j + 1; i < n; ++i)
            r(i, j) = r(j, i);
        saved[j] = r(j, j);
    }
    for (Index j = 0; j < n; ++j) {
        if (sqrtPar != 0) {
            sdiag.tail(n - j).setZero();
            sdiag[j] = sqrtPar;
            double qtbpj = 0;
            for (Index k = j; k < n; ++k) {
                if (sdiag[k] == 0)
                    continue;
                double sn;
                double cs;
                if (std::fabs(r(k, k)) < std::fabs(sdiag[k])) {
                    const double cotan = r(k, k) / sdiag[k];
                    sn = 0.5 / std::sqrt(0.25 + 0.25 * cotan * cotan);
                    cs = sn * cotan;
                } else {
                    const double tn = sdiag[k] / r(k, k);
                    cs = 0.5 / std::sqrt(0.25 + 0.25 * tn * tn);
                    sn = cs * tn;
                }
                r(k, k) = cs * r(k, k) + sn * sdiag[k];
                const double temp = cs * wa[k] + sn * qtbpj;
                qtbpj = -sn * wa[k] + cs * qtbpj;
                wa[k] = temp;
                for (Index i = k + 1; i < n; ++i) {
                    const double t = cs * r(i, k) + sn * sdiag[i];
                    sdiag[i] = -sn * r(i, k) + cs * sdiag[i];
                    r(i, k) = t;
                }
            }
        }
        sdiag[j] = r(j, j);
        r(j, j) = saved[j];
    }
    Index nsing = n;
    for (Index j = 0; j < n; ++j) {
        if (sdiag[j] == 0 && nsing == n)
            nsing = j;
        if (nsing < n)
            wa[j] = 0;
    }
    for (Index j = nsing - 1; j >= 0; --j) {
        double sum = 0;
        for (Index i = j + 1; i < nsing; ++i)
            sum += r(i, j) * wa[i];
        wa[j] = (wa[j] - sum) / sdiag[j];
    }
    y = wa;
}

}  // namespace

LmStep LevenbergMarquardtStep(LinearModel& model, double delta, double residual, int maxIterations,
                              double* par, double* z)
{
    const Index n = model.n;
    Map<MatrixXd> r(model.r, n, n);
    const VectorXd qtb = -Map<const VectorXd>(model.c, n);  // min ||R y - qtb||, y = P^T z

    // Gauss-Newton step on the leading nsing columns.
    Index nsing = n;
    for (Index j = 0; j < n; ++j)
        if (r(j, j) == 0) {
            nsing = j;
            break;
        }
    VectorXd y = VectorXd::Zero(n);
    y.head(nsing) = r.topLeftCorner(nsing, nsing).triangularView<Eigen::Upper>().solve(qtb.head(nsing));
    double ynorm = SafeNorm(y);
    double fp = ynorm - delta;
    double p = 0;
    const int limit = std::min(std::max(maxIterations, 1), kMaxParIterations);
    // A Gauss-Newton step that is no number (a diagonal entry of R that
    // underflowed to a denormal overflows it) is as much too long as one
    // can be: the regularised step below is finite.
    if (!(fp <= 0.1 * delta)) {
        // Lower bound parl from the Newton step at par = 0 (full rank only).
        double parl = 0;
        if (nsing == n && std::isfinite(ynorm)) {
            VectorXd w = y / ynorm;
            r.triangularView<Eigen::Upper>().transpose().solveInPlace(w);
            const double wn = SafeNorm(w);
            parl = fp / delta / wn / wn;
        }
        // Upper bound paru = ||R^T qtb|| / delta.
        const VectorXd g = r.triangularView<Eigen::Upper>().transpose() * qtb;
        const double gnorm = SafeNorm(g);
        double paru = gnorm / delta;
        if (paru == 0)
            paru = kDwarf / std::min(delta, 0.1);
        p = std::clamp(*par, parl, paru);
        if (p == 0 && std::isfinite(ynorm))
            p = gnorm / ynorm;
        VectorXd sdiag(n);
        for (int iter = 1;; ++iter) {
            if (p == 0)
                p = std::max(kDwarf, 0.001 * paru);
            SolveRegularised(r, qtb, std::sqrt(p), y, sdiag);
            ynorm = SafeNorm(y);
            const double previous = fp;
            fp = ynorm - delta;
            if (std::fabs(fp) <= 0.1 * delta || (parl == 0 && fp <= previous && previous < 0)
                || iter >= limit)
                break;
            // Newton correction from S^T S = R^T R + p I.
            VectorXd w = y / ynorm;
            for (Index j = 0; j < n; ++j) {
                w[j] /= sdiag[j];
                const double t = w[j];
                for (Index i = j + 1; i < n; ++i)
                    w[i] -= r(i, j) * t;
            }
            const double wn = SafeNorm(w);
            const double parc = fp / delta / wn / wn;
            if (fp > 0)
                parl = std::max(parl, p);
            if (fp < 0)
                paru = std::min(paru, p);
            p = std::max(parl, p + parc);
        }
    }
    *par = p;

    LmStep out;
    Map<VectorXd> zv(z, n);
    for (Index k = 0; k < n; ++k)
        zv[model.perm[k]] = y[k];
    out.scaledNorm = ynorm;
    // v = R y is the model's change J s in the reduced basis; both it and c
    // taken relative to ||F||.
    const double unit = residual > 0 ? residual : 1.0;
    const VectorXd v = r.triangularView<Eigen::Upper>() * y / unit;
    const VectorXd c = Map<const VectorXd>(model.c, n) / unit;
    out.pred2 = std::max(0.0, -(2 * c + v).dot(v));
    out.slope = v.dot(c);
    return out;
}

}  // namespace trsolver::internal
