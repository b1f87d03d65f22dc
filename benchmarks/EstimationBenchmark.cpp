// The estimator and the controller against peers on the same residual
// callbacks, in the same run, at the document's default Jacobian precisions
// and tolerances unless the name says otherwise.
//
//   RunMHE        runMHE, 7 active outputs, 5 active inputs (224 variables, 336 residuals)
//   DirectMHE     Householder QR of the same affine problem (matrix read off
//                 MheResiduals beforehand, outside the timing)
//   BuildDirectMHE  the same, reading the matrix off the callback inside the timing
//                 (n + 1 evaluations)
//   LmdifMHE      MINPACK lmdif (forward differences) from x = 0 on MheResiduals
//   RunMPC        runMPC, both passes, 7 taken outputs and 5 MVs (75 variables,
//                 185 residuals per pass), bounds inactive at the optimum
//   DirectMPC     Householder QR of the second pass's problem (one pass)
//
// RunMHE and RunMPC come with the document's Jacobian precision (2e-12 /
// 5e-13) and with 1e-7. Every benchmark is repeated and its median kept; the
// ratios at the end are of medians. Counters per cycle: solver iterations (for
// runMPC the second pass's), blocks the solver still holds after the call
// (trsolver::LiveAllocations) and operator-new blocks not yet freed.
#include "CTarvoDoc.h"
#include "EstimationInternals.h"
#include "EstimationStatus.h"
#include "TrustRegionSolver.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>
#include <cminpack.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

// --- counting global operator new ---------------------------------------------------

namespace {
std::atomic<long> g_newBlocks{0};
std::atomic<long> g_deleteBlocks{0};
}  // namespace

void* operator new(std::size_t bytes)
{
    g_newBlocks.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(bytes == 0 ? 1 : bytes))
        return p;
    throw std::bad_alloc();
}

namespace {
void CountedFree(void* p) noexcept
{
    if (p != nullptr)
        g_deleteBlocks.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}
}  // namespace

void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }

namespace {

namespace est = tarvo::estimation;
constexpr int NY = CTarvoDoc::NY;
constexpr int NU = CTarvoDoc::NU;
constexpr int NH = CTarvoDoc::NH;
constexpr double kCoarseJacobianEps = 1e-7;

long HeapBlocksHeld() { return g_newBlocks.load() - g_deleteBlocks.load(); }

// A document in a temporary data folder with a first-order model of every
// pair and a noisy process history made by that model; all outputs setpoint
// controlled a little off their estimates, every input an MV.
class BenchPlant {
public:
    BenchPlant()
    {
        m_folder = std::filesystem::temp_directory_path() / ("tarvo-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
        ::setenv("JT_HOME", m_folder.c_str(), 1);
        m_doc = std::make_unique<CTarvoDoc>(tarvo::kCyclePeriodMs, false);
        Build();
    }
    ~BenchPlant()
    {
        m_doc.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    CTarvoDoc& Doc() { return *m_doc; }

private:
    void Build()
    {
        CTarvoDoc& doc = *m_doc;
        for (int i = 0; i < NY; ++i) {
            const double a = 0.8 + 0.02 * i;
            for (int j = 0; j < NU; ++j) {
                const double gain = 0.1 * static_cast<double>(((i + 1) * (j + 2)) % 7 - 3) + 0.05;
                double decay = 1.0;
                for (int l = 0; l < CTarvoDoc::NK; ++l) {
                    doc.m_model[i][j][l] = gain * (1.0 - a) * decay;
                    decay *= a;
                }
            }
        }
        doc.m_modelRead = 1;

        // Inputs step now and then; outputs follow the model plus a drift and noise.
        unsigned seed = 12345;
        auto uniform = [&seed]() {
            seed = seed * 1103515245u + 12345u;
            return static_cast<double>((seed >> 8) & 0xFFFF) / 65535.0 - 0.5;
        };
        std::vector<double> u(NH * NU), y(NH * NY);
        for (int t = 0; t < NH; ++t)
            for (int j = 0; j < NU; ++j)
                u[t * NU + j] = (t == 0 ? 0.1 * j : u[(t - 1) * NU + j]) +
                                (t % (7 + j) == 0 ? 0.1 * uniform() : 0.0);
        for (int t = 0; t < NH; ++t) {
            for (int i = 0; i < NY; ++i) {
                double v = t == 0 ? 0.2 * i : y[(t - 1) * NY + i] + 0.001 * (i - 3);
                for (int j = 0; t > 0 && j < NU; ++j)
                    for (int l = 0; l < CTarvoDoc::NK && t - l - 1 >= 0; ++l)
                        v += doc.m_model[i][j][l] * (u[(t - l) * NU + j] - u[(t - l - 1) * NU + j]);
                y[t * NY + i] = v;
            }
        }
        for (int t = 0; t < NH; ++t) {
            for (int i = 0; i < NY; ++i)
                doc.m_yHist[t][i] = y[t * NY + i] + 0.01 * uniform();
            for (int j = 0; j < NU; ++j)
                doc.m_uHist[t][j] = u[t * NU + j];
        }
        doc.m_histIndex = NH - 1;

        if (doc.runMHE() != tarvo::kSolveOk)
            std::fprintf(stderr, "estimator set-up failed\n");
        for (int i = 0; i < NY; ++i) {
            doc.m_type[i] = 1;
            doc.ys[i] = doc.m_yEstHist[doc.m_histIndex][i] + 0.02 * (i - 3);
        }
        for (int j = 0; j < NU; ++j) {
            doc.DumpcHI[j] = 10.0;
            doc.DumpcLO[j] = -10.0;
            doc.umpcHI[j] = 100.0;
            doc.umpcLO[j] = -100.0;
        }
    }

    std::filesystem::path m_folder;
    std::unique_ptr<CTarvoDoc> m_doc;
};

BenchPlant& Plant()
{
    static BenchPlant plant;
    return plant;
}

// F(x) = A x + f0 of an affine residual callback.
struct Affine {
    Eigen::MatrixXd A;
    Eigen::VectorXd f0;
};

Affine Linearise(trsolver::TrResidualFn fn, int n, int m)
{
    Affine p;
    Eigen::VectorXd x = Eigen::VectorXd::Zero(n);
    Eigen::VectorXd f(m);
    int mm = m, nn = n;
    fn(&mm, &nn, x.data(), f.data());
    p.f0 = f;
    p.A.resize(m, n);
    for (int j = 0; j < n; ++j) {
        x[j] = 1.0;
        fn(&mm, &nn, x.data(), f.data());
        p.A.col(j) = f - p.f0;
        x[j] = 0.0;
    }
    return p;
}

template <class Run>
void TimeCycles(benchmark::State& state, Run run, const int32_t& iterations)
{
    const long solverBase = trsolver::LiveAllocations();
    const long heapBase = HeapBlocksHeld();
    long solverHeld = 0, heapHeld = 0, failures = 0;
    double solverIterations = 0;
    for (auto _ : state) {
        const int status = run();
        benchmark::DoNotOptimize(status);
        failures += status != tarvo::kSolveOk;
        solverIterations += iterations;
        solverHeld = std::max(solverHeld, trsolver::LiveAllocations() - solverBase);
        heapHeld = std::max(heapHeld, HeapBlocksHeld() - heapBase);
    }
    state.counters["iterations"] = benchmark::Counter(solverIterations, benchmark::Counter::kAvgIterations);
    state.counters["solver_blocks_held"] = static_cast<double>(solverHeld);
    state.counters["heap_blocks_held"] = static_cast<double>(heapHeld);
    state.counters["failures"] = static_cast<double>(failures);
}

void RunMHE(benchmark::State& state)
{
    CTarvoDoc& doc = Plant().Doc();
    doc.jac_epsMHE = state.range(0) != 0 ? 2e-12 : kCoarseJacobianEps;
    TimeCycles(state, [&doc] { return doc.runMHE(); }, doc.m_mheIter);
    doc.jac_epsMHE = 2e-12;
}

void DirectMHE(benchmark::State& state)
{
    CTarvoDoc& doc = Plant().Doc();
    doc.runMHE();
    const Affine p = Linearise(est::MheResiduals, est::MheVariables(), est::MheResidualCount());
    for (auto _ : state) {
        Eigen::VectorXd x = p.A.householderQr().solve(-p.f0);
        benchmark::DoNotOptimize(x.data());
    }
}

void RunMPC(benchmark::State& state)
{
    CTarvoDoc& doc = Plant().Doc();
    doc.runMHE();
    doc.jac_epsMPC = state.range(0) != 0 ? 5e-13 : kCoarseJacobianEps;
    TimeCycles(state, [&doc] { return doc.runMPC(); }, doc.m_mpcIter);
    doc.jac_epsMPC = 5e-13;
}

void DirectMPC(benchmark::State& state)
{
    CTarvoDoc& doc = Plant().Doc();
    doc.runMHE();
    doc.runMPC();
    const Affine p = Linearise(est::MpcResiduals, est::MpcVariables(), est::MpcResidualCount());
    for (auto _ : state) {
        Eigen::VectorXd x = p.A.householderQr().solve(-p.f0);
        benchmark::DoNotOptimize(x.data());
    }
}

void BuildDirectMHE(benchmark::State& state)
{
    CTarvoDoc& doc = Plant().Doc();
    doc.runMHE();
    for (auto _ : state) {
        const Affine p = Linearise(est::MheResiduals, est::MheVariables(), est::MheResidualCount());
        Eigen::VectorXd x = p.A.householderQr().solve(-p.f0);
        benchmark::DoNotOptimize(x.data());
    }
}

int LmdifResiduals(void* /*context*/, int m, int n, const double* x, double* fvec, int /*iflag*/)
{
    est::MheResiduals(&m, &n, const_cast<double*>(x), fvec);
    return 0;
}

// MINPACK's lmdif with its usual settings: forward differences at the
// rounding-optimal step (epsfcn 0), internal column scaling, relative
// tolerances 1e-10 on the sum of squares and on x.
void LmdifMHE(benchmark::State& state)
{
    CTarvoDoc& doc = Plant().Doc();
    doc.runMHE();
    const int n = est::MheVariables();
    const int m = est::MheResidualCount();
    const Affine p = Linearise(est::MheResiduals, n, m);
    const Eigen::VectorXd best = p.A.householderQr().solve(-p.f0);
    std::vector<double> x(static_cast<size_t>(n)), fvec(static_cast<size_t>(m)), fjac(static_cast<size_t>(m) * n);
    std::vector<double> diag(static_cast<size_t>(n)), qtf(static_cast<size_t>(n)), wa1(static_cast<size_t>(n)),
        wa2(static_cast<size_t>(n)), wa3(static_cast<size_t>(n)), wa4(static_cast<size_t>(m));
    std::vector<int> ipvt(static_cast<size_t>(n));
    double evaluations = 0.0, error = 0.0;
    for (auto _ : state) {
        std::fill(x.begin(), x.end(), 0.0);
        int nfev = 0;
        const int info = lmdif(LmdifResiduals, nullptr, m, n, x.data(), fvec.data(), 1e-10, 1e-10, 0.0, 200 * (n + 1),
                               0.0, diag.data(), 1, 100.0, 0, &nfev, fjac.data(), m, ipvt.data(), qtf.data(),
                               wa1.data(), wa2.data(), wa3.data(), wa4.data());
        benchmark::DoNotOptimize(info);
        evaluations += nfev;
        error = (Eigen::Map<Eigen::VectorXd>(x.data(), n) - best).cwiseAbs().maxCoeff() / best.cwiseAbs().maxCoeff();
    }
    state.counters["evaluations"] = benchmark::Counter(evaluations, benchmark::Counter::kAvgIterations);
    state.counters["rel_error"] = error;
}

// The largest difference from the direct solve, relative to its largest
// value, of the estimator's and the controller's solutions at the document's
// defaults (printed once, after the timings).
struct Accuracy {
    double mhe = NAN;
    double mpc = NAN;
};

Accuracy MeasureAccuracy()
{
    Accuracy a;
    CTarvoDoc& doc = Plant().Doc();
    doc.jac_epsMHE = 2e-12;
    doc.jac_epsMPC = 5e-13;
    if (doc.runMHE() == tarvo::kSolveOk) {
        // runMHE leaves the solution's trajectories; the direct one's come from its x.
        double solved[est::kWindow][NY];
        for (int r = 0; r < est::kWindow; ++r)
            for (int c = 0; c < est::MheOutputs(); ++c)
                solved[r][c] = est::YHat()[r][c];
        const Affine p = Linearise(est::MheResiduals, est::MheVariables(), est::MheResidualCount());
        const Eigen::VectorXd best = p.A.colPivHouseholderQr().solve(-p.f0);
        Eigen::VectorXd f(p.f0.size());
        int mm = est::MheResidualCount(), nn = est::MheVariables();
        Eigen::VectorXd xb = best;
        est::MheResiduals(&mm, &nn, xb.data(), f.data());
        double worst = 0.0, scale = 0.0;
        for (int r = 0; r < est::kWindow; ++r)
            for (int c = 0; c < est::MheOutputs(); ++c) {
                worst = std::max(worst, std::fabs(solved[r][c] - est::YHat()[r][c]));
                scale = std::max(scale, std::fabs(est::YHat()[r][c]));
            }
        a.mhe = worst / scale;
    }
    double before[NU];
    for (int j = 0; j < NU; ++j)
        before[j] = doc.us[j];
    if (doc.runMPC() == tarvo::kSolveOk) {
        double moves[NU];
        for (int j = 0; j < NU; ++j) {
            moves[j] = doc.us[j] - before[j];
            doc.us[j] = before[j];
        }
        // The storage now holds the second pass's problem; s_x is gone, so
        // solve it again directly (its bounds are inactive at the optimum).
        doc.runMPC();
        for (int j = 0; j < NU; ++j)
            doc.us[j] = before[j];
        const int n = 15 * est::MVs();
        const int m = 15 * est::TakenOutputs() + 16 * est::MVs();
        const Affine p = Linearise(est::MpcResiduals, n, m);
        const Eigen::VectorXd best = p.A.colPivHouseholderQr().solve(-p.f0);
        double worst = 0.0;
        for (int u = 0; u < est::MVs(); ++u)
            worst = std::max(worst, std::fabs(moves[u] - best[u]));
        a.mpc = worst / best.cwiseAbs().maxCoeff();
    }
    return a;
}

constexpr int kRepetitions = 9;

BENCHMARK(RunMHE)->ArgName("documentJacEps")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(DirectMHE)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BuildDirectMHE)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(LmdifMHE)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(RunMPC)->ArgName("documentJacEps")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(DirectMPC)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

// Console output, and the median time and counters per benchmark.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    MedianReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            // Repeated runs report aggregates; a run given --benchmark_repetitions=1 reports itself.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1)) {
                std::string name = run.run_name.function_name;
                if (!run.run_name.args.empty())
                    name += "/" + run.run_name.args;
                m_seconds[name] = run.GetAdjustedRealTime();
                for (const auto& counter : run.counters)
                    m_counters[name + "." + counter.first] = counter.second.value;
            }
        }
    }
    double Time(const std::string& name) const { return Find(m_seconds, name); }
    double Counter(const std::string& name) const { return Find(m_counters, name); }

private:
    static double Find(const std::map<std::string, double>& map, const std::string& name)
    {
        const auto it = map.find(name);
        return it == map.end() ? NAN : it->second;
    }
    std::map<std::string, double> m_seconds;
    std::map<std::string, double> m_counters;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const Accuracy accuracy = MeasureAccuracy();

    const double mhe = reporter.Time("RunMHE/documentJacEps:1");
    const double mpc = reporter.Time("RunMPC/documentJacEps:1");
    const double directMhe = reporter.Time("DirectMHE");
    const double directMpc = reporter.Time("DirectMPC");
    const double lmdifMhe = reporter.Time("LmdifMHE");
    std::printf("\nmedians (ms): runMHE %.3f (%.0f iterations), runMHE at 1e-7 %.3f, direct QR %.3f, "
                "direct QR with the matrix read off the callback %.3f, lmdif %.3f (%.0f evaluations)\n",
                mhe, reporter.Counter("RunMHE/documentJacEps:1.iterations"), reporter.Time("RunMHE/documentJacEps:0"),
                directMhe, reporter.Time("BuildDirectMHE"), lmdifMhe, reporter.Counter("LmdifMHE.evaluations"));
    std::printf("medians (ms): runMPC two passes %.3f (second pass %.0f iterations), at 1e-7 %.3f, "
                "direct QR of one pass %.3f\n",
                mpc, reporter.Counter("RunMPC/documentJacEps:1.iterations"), reporter.Time("RunMPC/documentJacEps:0"),
                directMpc);
    std::printf("largest difference from the direct solve, relative: estimator %.2e, controller moves %.2e, "
                "lmdif %.2e\n",
                accuracy.mhe, accuracy.mpc, reporter.Counter("LmdifMHE.rel_error"));
    std::printf("solver blocks live after the benchmarks: %ld\n", trsolver::LiveAllocations());
    benchmark::Shutdown();
    std::printf("ratio MHE/direct at document defaults: %.2f\n", mhe / directMhe);
    std::printf("ratio MPC pass/direct at document defaults: %.2f\n", mpc / 2.0 / directMpc);
    std::printf("ratio MHE/MINPACK lmdif: %.2f\n", mhe / lmdifMhe);
    return 0;
}
