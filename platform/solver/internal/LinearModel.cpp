#include "internal/LinearModel.h"

#include <Eigen/Dense>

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
    const Eigen::ColPivHouseholderQR<MatrixXd> qr(jac);

    const MatrixXd r = qr.matrixQR().topRows(n).triangularView<Eigen::Upper>();
    Map<MatrixXd>(model.rp, n, n) = r * qr.colsPermutation().transpose();
    const VectorXd qtf = qr.householderQ().adjoint() * fvec;
    Map<VectorXd> c(model.c, n);
    c = qtf.head(n);

    // Gauss-Newton step: R11 y = -c(0:rank), the trailing entries of y zero,
    // s = P y. It leaves the residual ||c(rank:n)||^2 + ||F||^2 - ||c||^2.
    const Index rank = qr.rank();
    VectorXd y = VectorXd::Zero(n);
    if (rank > 0) {
        const auto r11 = r.topLeftCorner(rank, rank).triangularView<Eigen::Upper>();
        y.head(rank) = r11.solve(-c.head(rank));
    }
    Map<VectorXd> gn(model.gnStep, n);
    gn = qr.colsPermutation() * y;
    model.gnNorm = gn.norm();
    model.gnPred2 = c.head(rank).squaredNorm();
    model.rank = static_cast<int>(rank);
    model.svdReady = false;
}

void EnsureSvd(LinearModel& model)
{
    if (model.svdReady)
        return;
    const Index n = model.n;
    const Map<const MatrixXd> rp(model.rp, n, n);
    const Eigen::BDCSVD<MatrixXd> svd(rp, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Map<MatrixXd>(model.v, n, n) = svd.matrixV();
    Map<VectorXd>(model.sigma, n) = svd.singularValues();
    Map<VectorXd>(model.cu, n) = svd.matrixU().transpose() * Map<const VectorXd>(model.c, n);
    model.svdReady = true;
}

}  // namespace trsolver::internal
