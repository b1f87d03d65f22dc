#include "internal/LevenbergMarquardtStep.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

namespace trsolver::internal {

using Eigen::Map;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

// psi(lambda) and d(psi^2)/dlambda / (-2), the sum of p_i^2 / (sigma_i^2 + lambda).
struct SecularValue {
    double psi;
    double slope;
};

SecularValue Evaluate(const VectorXd& sigma, const VectorXd& cu, double lambda)
{
    double psi2 = 0;
    double slope = 0;
    for (Eigen::Index i = 0; i < sigma.size(); ++i) {
        const double d = sigma[i] * sigma[i] + lambda;
        if (d <= 0)
            continue;  // sigma_i = 0 at lambda = 0: p_i = 0
        const double p = sigma[i] * cu[i] / d;
        psi2 += p * p;
        slope += p * p / d;
    }
    return {std::sqrt(psi2), slope};
}

}  // namespace

double LevenbergMarquardtStep(LinearModel& model, double delta, double tolerance,
                              int maxIterations, double* step)
{
    const Eigen::Index n = model.n;
    Map<VectorXd> s(step, n);
    if (model.gnNorm <= delta) {
        s = Map<const VectorXd>(model.gnStep, n);
        return model.gnPred2;
    }

    EnsureSvd(model);
    const Map<const VectorXd> sigmaMap(model.sigma, n);
    const Map<const VectorXd> cuMap(model.cu, n);
    const VectorXd sigma = sigmaMap;
    const VectorXd cu = cuMap;

    const double gradientNorm = sigma.cwiseProduct(cu).norm();  // ||Rp^T c||
    double lo = 0;
    double hi = gradientNorm / delta;
    double lambda = 0;
    for (int it = 0; it < maxIterations; ++it) {
        const SecularValue value = Evaluate(sigma, cu, lambda);
        if (std::fabs(value.psi - delta) <= tolerance * delta)
            break;
        if (value.psi > delta)
            lo = lambda;
        else
            hi = lambda;
        if (!(hi > lo))
            break;
        double next = value.slope > 0
                          ? lambda + (value.psi / delta - 1) * value.psi * value.psi / value.slope
                          : hi;
        if (!(next > lo && next < hi))
            next = std::max(1e-3 * hi, std::sqrt(lo * hi));  // Moré's safeguard
        lambda = next;
    }
    if (Evaluate(sigma, cu, lambda).psi > delta * (1 + tolerance))
        lambda = hi;  // psi(hi) <= delta always holds

    // s = -V p. Along u_i the model residual keeps cu_i - sigma_i p_i (= t_i cu_i
    // with t_i = lambda / (sigma_i^2 + lambda)), so the predicted decrease is
    // sum sigma_i p_i (2 cu_i - sigma_i p_i), every term >= 0. Should the
    // bracket have collapsed before psi reached delta, p is cut back to it.
    VectorXd p(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const double d = sigma[i] * sigma[i] + lambda;
        p[i] = d > 0 ? sigma[i] * cu[i] / d : 0.0;
    }
    const double norm = p.norm();
    if (norm > delta)
        p *= delta / norm;
    double pred2 = 0;
    for (Eigen::Index i = 0; i < n; ++i) {
        const double reduced = sigma[i] * p[i];
        pred2 += reduced * (2 * cu[i] - reduced);
    }
    s = -(Map<const MatrixXd>(model.v, n, n) * p);
    return pred2;
}

}  // namespace trsolver::internal
