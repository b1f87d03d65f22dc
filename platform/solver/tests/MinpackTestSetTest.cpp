// The MINPACK-1 test suite side by side with MINPACK itself (cminpack's lmder
// with the analytic Jacobian, lmdif with its forward differences), started as
// MINPACK's driver starts them: at x0, 10 x0, 100 x0.
#include "MoreGarbowHillstrom.h"
#include "SolverDriver.h"
#include "TrustRegionSolver.h"

#include <gtest/gtest.h>

#include <cminpack.h>

#include <Eigen/Core>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

using solvertest::MghJacobian;
using solvertest::MghProblem;
using solvertest::MghResiduals;
using solvertest::MghRun;

struct StartCase {
    MghProblem problem;
    double factor;
    std::string name;
};

std::vector<StartCase> AllStarts()
{
    std::vector<StartCase> cases;
    for (const MghRun& run : solvertest::MinpackDriverRuns()) {
        double factor = 1;
        for (int k = 0; k < run.starts; ++k, factor *= 10) {
            const MghProblem& p = run.problem;
            cases.push_back({p, factor,
                             std::string(p.name) + "_n" + std::to_string(p.n) + "_m"
                                 + std::to_string(p.m) + "_x" + std::to_string(int(factor))});
        }
    }
    return cases;
}

double Norm(const std::vector<double>& v)
{
    return Eigen::Map<const Eigen::VectorXd>(v.data(), static_cast<Eigen::Index>(v.size())).norm();
}

int LmderCallback(void* p, int m, int n, const double* x, double* f, double* jac, int ldfjac,
                  int iflag)
{
    const MghProblem& problem = *static_cast<const MghProblem*>(p);
    if (iflag == 1) {
        MghResiduals(problem, x, f);
    } else if (iflag == 2) {
        std::vector<double> full(static_cast<size_t>(m) * n);
        MghJacobian(problem, x, full.data());
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i)
                jac[j * ldfjac + i] = full[static_cast<size_t>(j) * m + i];
    }
    return 0;
}

const MghProblem* s_djacobiProblem = nullptr;

void DjacobiResiduals(int*, int*, double* x, double* f) { MghResiduals(*s_djacobiProblem, x, f); }

int LmdifCallback(void* p, int, int, const double* x, double* f, int)
{
    MghResiduals(*static_cast<const MghProblem*>(p), x, f);
    return 0;
}

// ||F|| where MINPACK's lmder (analytic) or lmdif (differences) ends, with the
// driver's settings: ftol = xtol = sqrt(u), gtol = 0, factor 100, mode 1.
double Minpack(const MghProblem& p, const std::vector<double>& start, bool analytic)
{
    const int m = p.m;
    const int n = p.n;
    std::vector<double> x = start;
    std::vector<double> f(static_cast<size_t>(m)), jac(static_cast<size_t>(m) * n), diag(n), qtf(n),
        wa1(n), wa2(n), wa3(n), wa4(static_cast<size_t>(m));
    std::vector<int> ipvt(n);
    const double tol = std::sqrt(std::numeric_limits<double>::epsilon());
    int nfev = 0;
    int njev = 0;
    MghProblem copy = p;
    if (analytic)
        lmder(LmderCallback, &copy, m, n, x.data(), f.data(), jac.data(), m, tol, tol, 0.0,
              100 * (n + 1), diag.data(), 1, 100.0, 0, &nfev, &njev, ipvt.data(), qtf.data(),
              wa1.data(), wa2.data(), wa3.data(), wa4.data());
    else
        lmdif(LmdifCallback, &copy, m, n, x.data(), f.data(), tol, tol, 0.0, 200 * (n + 1), 0.0,
              diag.data(), 1, 100.0, 0, &nfev, jac.data(), m, ipvt.data(), qtf.data(), wa1.data(),
              wa2.data(), wa3.data(), wa4.data());
    MghResiduals(p, x.data(), f.data());
    return Norm(f);
}

// The first region as MINPACK's: 100 ||D x0||, D from the column norms at x0
// (in the solver's units, D / its largest entry), or 100 when that is 0.
double MinpackFirstRadius(const MghProblem& p, const std::vector<double>& start)
{
    const Eigen::Index m = p.m;
    const Eigen::Index n = p.n;
    Eigen::MatrixXd jac(m, n);
    MghJacobian(p, start.data(), jac.data());
    Eigen::VectorXd d = jac.colwise().norm().transpose();
    const double largest = d.maxCoeff();
    for (Eigen::Index j = 0; j < n; ++j)
        d[j] = d[j] == 0 ? 1.0 : d[j] / largest;
    const double size = d.cwiseProduct(Eigen::Map<const Eigen::VectorXd>(start.data(), n)).norm();
    return size > 0 ? 100 * size : 100;
}

class MinpackTestSet : public ::testing::TestWithParam<StartCase> {};

TEST_P(MinpackTestSet, EndsNoWorseThanMinpack)
{
    const StartCase& c = GetParam();
    const MghProblem& p = c.problem;
    s_djacobiProblem = &p;
    const std::vector<double> start = solvertest::MghStart(p, c.factor);

    solvertest::Settings settings;
    settings.eps = {1e-14, 1e-12, 1e-300, 1e-14, 1e-14, 1e-12};
    settings.iter1 = 1000;
    settings.iter2 = 100;
    settings.rs = MinpackFirstRadius(p, start);
    settings.jacEps = 1e-10;

    for (const bool analytic : {true, false}) {
        SCOPED_TRACE(analytic ? "analytic Jacobian against lmder" : "djacobi against lmdif");
        solvertest::Problem problem;
        problem.n = p.n;
        problem.m = p.m;
        problem.residuals = [&p](const double* x, double* f) { MghResiduals(p, x, f); };
        if (analytic)
            problem.jacobian = [&p](const double* x, double* jac) { MghJacobian(p, x, jac); };
        problem.x0 = start;
        const solvertest::Outcome out = solvertest::RunSolver(problem, settings);
        const double minpack = Minpack(p, start, analytic);
        std::printf("[          ] %-8s ours %.10g (criterion %d, %d iterations), MINPACK %.10g\n",
                    analytic ? "lmder" : "lmdif", out.r2, out.criterion, out.iterations, minpack);
        if (out.criterion == 4)
            continue;  // a zero column stops by contract
        if (out.r2 > minpack * (1 + 1e-6) + 1e-9) {
            // Only allowed at a point the Jacobian handed over makes stationary
            // to rounding (J^T F ~ 0: Brown almost-linear n = 30, where the
            // differences see no change of the product of 30 entries below
            // 0.06), where MINPACK stops as well; that MINPACK's own path
            // passes elsewhere does not count against us.
            std::vector<double> x = out.x;
            std::vector<double> jac(static_cast<size_t>(p.m) * p.n);
            if (analytic)
                MghJacobian(p, x.data(), jac.data());
            else
                ASSERT_EQ(trsolver::djacobi(DjacobiResiduals, &p.n, &p.m, jac.data(), x.data(),
                                            &settings.jacEps),
                          trsolver::kTrSuccess);
            const Eigen::Map<const Eigen::MatrixXd> j(jac.data(), p.m, p.n);
            const Eigen::Map<const Eigen::VectorXd> f(out.fAtStop.data(), p.m);
            EXPECT_LE((j.transpose() * f).norm(), 1e-8 * j.norm() * f.norm())
                << "ours " << out.r2 << " against MINPACK " << minpack;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Solver, MinpackTestSet, ::testing::ValuesIn(AllStarts()),
                         [](const ::testing::TestParamInfo<StartCase>& row) { return row.param.name; });

}  // namespace
