// The estimator and the controller against a direct solve of the same
// least-squares problem, and the memory they hold between cycles.
//
//   RunMHE       runMHE, 7 active outputs, 5 active inputs (224 variables, 336 residuals)
//   DirectMHE    Householder QR of the same affine problem, read off MheResiduals
//   RunMPC       runMPC, both passes, 7 taken outputs and 5 MVs (75 variables, 185 residuals
//                per pass), bounds inactive at the optimum
//   DirectMPC    Householder QR of the second pass's problem (one pass)
//
// Each Run* comes with the document's Jacobian step (2e-12 / 5e-13) and with a
// step of 1e-7, at which central differences of these affine residuals are
// exact to ~1e-10 and the solver needs a single iteration. At the end the
// ratios to the direct solves are printed. Counters per cycle: solver
// iterations, blocks the solver still holds after the call
// (trsolver::LiveAllocations) and operator-new blocks not yet freed.
#include "CTarvoDoc.h"
#include "EstimationInternals.h"
#include "EstimationStatus.h"
#include "TrustRegionSolver.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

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

BENCHMARK(RunMHE)->ArgName("documentJacEps")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectMHE)->Unit(benchmark::kMillisecond);
BENCHMARK(RunMPC)->ArgName("documentJacEps")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectMPC)->Unit(benchmark::kMillisecond);

// Console output, and the mean time per benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    double Time(const std::string& name) const
    {
        const auto it = m_seconds.find(name);
        return it == m_seconds.end() ? NAN : it->second;
    }

private:
    std::map<std::string, double> m_seconds;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double directMhe = reporter.Time("DirectMHE");
    const double directMpc = reporter.Time("DirectMPC");
    std::printf("\nratio to the direct solve (target <= 3):\n");
    std::printf("  runMHE, document Jacobian step 2e-12 : %8.2f\n", reporter.Time("RunMHE/documentJacEps:1") / directMhe);
    std::printf("  runMHE, Jacobian step 1e-7           : %8.2f\n", reporter.Time("RunMHE/documentJacEps:0") / directMhe);
    std::printf("  runMPC (two passes), step 5e-13      : %8.2f  (per pass %.2f)\n",
                reporter.Time("RunMPC/documentJacEps:1") / directMpc,
                reporter.Time("RunMPC/documentJacEps:1") / directMpc / 2);
    std::printf("  runMPC (two passes), step 1e-7       : %8.2f  (per pass %.2f)\n",
                reporter.Time("RunMPC/documentJacEps:0") / directMpc,
                reporter.Time("RunMPC/documentJacEps:0") / directMpc / 2);
    std::printf("solver blocks live after the benchmarks: %ld\n", trsolver::LiveAllocations());
    benchmark::Shutdown();
    return 0;
}
