// The bounded trust-region solver against the unbounded one on the same
// 2000 x 1000 affine least-squares problem (exact Jacobian, so the figures are
// the solvers' own). The box is half as wide as the unbounded optimum's
// median entry, so about half the variables end on a bound and the bounded
// step's active set changes many times.
#include "TrustRegionSolver.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr int kRows = 2000;
constexpr int kCols = 1000;

struct Problem {
    Eigen::MatrixXd a;
    Eigen::VectorXd b;
    std::vector<double> lw, up;
};

const Problem& TheProblem()
{
    static const Problem p = [] {
        Problem q;
        std::mt19937 rng(7);
        std::normal_distribution<double> normal;
        q.a = Eigen::MatrixXd::NullaryExpr(kRows, kCols, [&] { return normal(rng); });
        q.b = Eigen::VectorXd::NullaryExpr(kRows, [&] { return normal(rng); });
        const Eigen::VectorXd x = q.a.householderQr().solve(q.b);
        std::vector<double> size(x.data(), x.data() + kCols);
        for (double& v : size)
            v = std::abs(v);
        std::nth_element(size.begin(), size.begin() + kCols / 2, size.end());
        const double w = 0.5 * size[kCols / 2];
        q.lw.assign(kCols, -w);
        q.up.assign(kCols, w);
        return q;
    }();
    return p;
}

// One solve from x = 0 to a stop; returns the iterations.
int SolveOnce(const Problem& p, bool bounded)
{
    int n = kCols, m = kRows, iter1 = 1000, iter2 = 100000, request = 0;
    const double eps[6] = {1e-11, 1e-11, 1e-11, 1e-11, 1e-11, 1e-11};
    const double rs = 0;
    std::vector<double> x(kCols, 0.0), f(kRows), fjac(static_cast<size_t>(kRows) * kCols);
    trsolver::TrHandle h = nullptr;
    if (bounded)
        trsolver::dtrnlspbc_init(&h, &n, &m, x.data(), p.lw.data(), p.up.data(), eps, &iter1, &iter2, &rs);
    else
        trsolver::dtrnlsp_init(&h, &n, &m, x.data(), eps, &iter1, &iter2, &rs);
    const auto solve = bounded ? trsolver::dtrnlspbc_solve : trsolver::dtrnlsp_solve;
    for (;;) {
        if (solve(&h, f.data(), fjac.data(), &request) != trsolver::kTrSuccess || request < 0)
            break;
        if (request == 1)
            Eigen::Map<Eigen::VectorXd>(f.data(), kRows) = p.a * Eigen::Map<Eigen::VectorXd>(x.data(), kCols) - p.b;
        else if (request == 2)
            Eigen::Map<Eigen::MatrixXd>(fjac.data(), kRows, kCols) = p.a;
    }
    int iterations = 0, criterion = 0;
    double r1 = 0, r2 = 0;
    trsolver::dtrnlsp_get(&h, &iterations, &criterion, &r1, &r2);
    trsolver::dtrnlsp_delete(&h);
    return iterations;
}

void Affine2000x1000(benchmark::State& state)
{
    const Problem& p = TheProblem();
    const bool bounded = state.range(0) != 0;
    double iterations = 0;
    for (auto _ : state)
        iterations += SolveOnce(p, bounded);
    state.counters["iterations"] = benchmark::Counter(iterations, benchmark::Counter::kAvgIterations);
}

BENCHMARK(Affine2000x1000)->ArgName("bounded")->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
