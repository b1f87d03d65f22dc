#include "internal/LinearModel.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

namespace trsolver::internal {

using Eigen::Index;
using Eigen::Map;
using Eigen::MatrixXd;
using Eigen::VectorXd;

void Linearize(const double* fjac, const double* f, int m, LinearModel& model)
{
    const Index n = model.n;
    const Map<const MatrixXd> jac(fjac, m, n);
    const Map<const VectorXd> fvec(f, m);
    const VectorXd columnNorm = jac.colwise().norm().transpose();

    Map<VectorXd> d(model.diag, n);
    if (model.diagRef == 0) {  // first linearisation
        const double largest = columnNorm.maxCoeff();
        model.diagRef = largest > 0 ? largest : 1.0;
        d = columnNorm / model.diagRef;
        for (Index j = 0; j < n; ++j)
            if (d[j] == 0)
                d[j] = 1;  // a variable F ignores: unit scale
    } else {
        d = d.cwiseMax(columnNorm / model.diagRef);
    }

    MatrixXd scaled = jac * d.cwiseInverse().asDiagonal();
    const Eigen::HouseholderQR<Eigen::Ref<MatrixXd>> qr(scaled);
    Map<MatrixXd> r(model.r, n, n);
    r = qr.matrixQR().topRows(n).triangularView<Eigen::Upper>();
    Map<VectorXd> c(model.c, n);
    c = (qr.householderQ().adjoint() * fvec).head(n);
    for (Index j = 0; j < n; ++j)
        model.perm[j] = static_cast<int>(j);

    // Pivoting puts exactly dependent columns last; it is needed only when the
    // diagonal shows a near dependence, and then only on the n x n factor.
    const Eigen::VectorXd rdiag = r.diagonal().cwiseAbs();
    const double threshold =
        static_cast<double>(n) * std::numeric_limits<double>::epsilon() * rdiag.maxCoeff();
    if (!(rdiag.minCoeff() > threshold)) {
        const Eigen::ColPivHouseholderQR<MatrixXd> pivoted(r);
        r = pivoted.matrixQR().triangularView<Eigen::Upper>();
        c = pivoted.householderQ().adjoint() * c;
        const auto& indices = pivoted.colsPermutation().indices();
        for (Index j = 0; j < n; ++j)
            model.perm[j] = indices[j];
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
