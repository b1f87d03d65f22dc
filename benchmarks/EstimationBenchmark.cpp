// The estimator and the controller against peers on the same residual
// callbacks, in the same run, at the document's default Jacobian precisions,
// tolerances and move limits unless the name says otherwise. The peers know
// what runMHE and runMPC know: the estimator's problem is one block of 48
// residuals and 32 variables per output, with no entry coupling two outputs,
// and the controller's moves are bounded.
//
//   RunMHE          runMHE, 7 active outputs, 5 active inputs (224 variables, 336 residuals)
//   StructuredMHE   Householder QR of each output's block, the matrix read off
//                   MheResiduals inside the timing (n + 1 evaluations)
//   LmdifBlocksMHE  MINPACK lmdif (forward differences) from x = 0 on each block
//                   separately; its callback evaluates MheResiduals and keeps the
//                   block's rows
//   RunMPC          runMPC, both passes, 7 taken outputs and 5 MVs (75 variables,
//                   185 residuals per pass), setpoints far enough off that move
//                   limits bind at the optimum
//   BoundedMPC      our own active-set bounded least-squares routine (the one
//                   inside the bounded solver's step) on the second pass's exact
//                   matrix and bounds
//   CeresMHE        Ceres Solver on each independent block, and
//   CeresMPC        on one controller pass with the move limits as bounds, both
//                   with the matrix read off the callback inside the timing
//                   (built only where Ceres is installed; settings below)
// and, for reference, peers blind to that structure:
//   DenseMHE        Householder QR of the whole 336 x 224 matrix (read beforehand)
//   DenseReadMHE    the same, reading the matrix off the callback inside the timing
//   DenseLmdifMHE   lmdif on the whole problem
//   DenseMPC        unbounded Householder QR of the second pass's matrix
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
#include "internal/BoundedLeastSquares.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>
#include <cminpack.h>
#if defined(TARVO_WITH_CERES)
#include <ceres/ceres.h>
#endif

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
// Not inlined: GCC would otherwise pair the free() below with the operator
// new it sees at the caller and warn of a mismatch that the replacement
// operators above rule out.
[[gnu::noinline]] void CountedFree(void* p) noexcept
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
constexpr double kSetpointOffset = 2.0;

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
        // Setpoints this far off ask for more than the document's move limits
        // allow: some limits bind at the controller's optimum.
        for (int i = 0; i < NY; ++i) {
            doc.m_type[i] = 1;
            doc.ys[i] = static_cast<float>(doc.m_yEstHist[doc.m_histIndex][i] + kSetpointOffset);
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

// Columns and rows of one independent block of an affine problem.
struct Block {
    std::vector<int> cols;
    std::vector<int> rows;
};

// The blocks of A's nonzero pattern: columns that share a row with a nonzero
// entry belong together (found once, outside any timing).
std::vector<Block> IndependentBlocks(const Eigen::MatrixXd& a)
{
    const int m = static_cast<int>(a.rows());
    const int n = static_cast<int>(a.cols());
    std::vector<int> label(static_cast<size_t>(n), -1);
    std::vector<Block> blocks;
    for (int start = 0; start < n; ++start) {
        if (label[static_cast<size_t>(start)] >= 0)
            continue;
        const int id = static_cast<int>(blocks.size());
        blocks.emplace_back();
        std::vector<int> pending{start};
        label[static_cast<size_t>(start)] = id;
        while (!pending.empty()) {
            const int j = pending.back();
            pending.pop_back();
            blocks.back().cols.push_back(j);
            for (int i = 0; i < m; ++i) {
                if (a(i, j) == 0)
                    continue;
                for (int k = 0; k < n; ++k)
                    if (a(i, k) != 0 && label[static_cast<size_t>(k)] < 0) {
                        label[static_cast<size_t>(k)] = id;
                        pending.push_back(k);
                    }
            }
        }
    }
    for (Block& block : blocks)
        std::sort(block.cols.begin(), block.cols.end());
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
            if (a(i, j) != 0) {
                blocks[static_cast<size_t>(label[static_cast<size_t>(j)])].rows.push_back(i);
                break;
            }
    return blocks;
}

// The least-squares solution of A x + f0 block by block: one Householder QR each.
Eigen::VectorXd SolveBlocks(const Affine& p, const std::vector<Block>& blocks)
{
    Eigen::VectorXd x = Eigen::VectorXd::Zero(p.A.cols());
    for (const Block& block : blocks) {
        const Eigen::Index mb = static_cast<Eigen::Index>(block.rows.size());
        const Eigen::Index nb = static_cast<Eigen::Index>(block.cols.size());
        Eigen::MatrixXd a(mb, nb);
        Eigen::VectorXd rhs(mb);
        for (Eigen::Index i = 0; i < mb; ++i) {
            rhs[i] = -p.f0[block.rows[static_cast<size_t>(i)]];
            for (Eigen::Index k = 0; k < nb; ++k)
                a(i, k) = p.A(block.rows[static_cast<size_t>(i)], block.cols[static_cast<size_t>(k)]);
        }
        const Eigen::VectorXd xb = a.householderQr().solve(rhs);
        for (Eigen::Index k = 0; k < nb; ++k)
            x[block.cols[static_cast<size_t>(k)]] = xb[k];
    }
    return x;
}

Affine MheProblem() { return Linearise(est::MheResiduals, est::MheVariables(), est::MheResidualCount()); }

void StructuredMHE(benchmark::State& state)
{
    CTarvoDoc& doc = Plant().Doc();
    doc.runMHE();
    const std::vector<Block> blocks = IndependentBlocks(MheProblem().A);
    for (auto _ : state) {
        const Eigen::VectorXd x = SolveBlocks(MheProblem(), blocks);
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["blocks"] = static_cast<double>(blocks.size());
}

void DenseMHE(benchmark::State& state)
{
    CTarvoDoc& doc = Plant().Doc();
    doc.runMHE();
    const Affine p = MheProblem();
    for (auto _ : state) {
        Eigen::VectorXd x = p.A.householderQr().solve(-p.f0);
        benchmark::DoNotOptimize(x.data());
    }
}

void DenseReadMHE(benchmark::State& state)
{
    CTarvoDoc& doc = Plant().Doc();
    doc.runMHE();
    for (auto _ : state) {
        const Affine p = MheProblem();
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

// The second pass's problem as runMPC2 poses it: its exact matrix (the
// storage holds the second pass after runMPC) and the move bounds of the
// document's limits, decaying along the horizon.
struct BoundedAffine {
    Affine p;
    std::vector<double> lw;
    std::vector<double> up;
};

// The problem the storage holds, that of the last runMPC's second pass.
BoundedAffine StoredMpcProblem()
{
    const CTarvoDoc& doc = Plant().Doc();
    BoundedAffine b;
    b.p = Linearise(est::MpcResiduals, est::MpcVariables(), est::MpcResidualCount());
    const int nuc = est::MVs();
    b.lw.resize(static_cast<size_t>(est::MpcVariables()));
    b.up.resize(b.lw.size());
    for (int j = 0, u = 0; j < NU; ++j) {
        if (est::UNotMV()[j] != 0)
            continue;
        const est::MoveRange range =
            est::MoveLimits(est::UNow()[u], doc.umpcHI[j], doc.umpcLO[j], doc.DumpcHI[j], doc.DumpcLO[j]);
        for (int k = 0; k < est::kHorizon; ++k) {
            const double g = est::TrajectoryDecay(k, doc.usTraj[j]);
            b.lw[static_cast<size_t>(nuc * k + u)] = g * range.lo;
            b.up[static_cast<size_t>(nuc * k + u)] = g * range.up;
        }
        ++u;
    }
    return b;
}

// A fresh cycle's second pass (us as it was).
BoundedAffine MpcProblem()
{
    CTarvoDoc& doc = Plant().Doc();
    doc.runMHE();
    double before[NU];
    std::copy(doc.us, doc.us + NU, before);
    doc.runMPC();
    std::copy(before, before + NU, doc.us);
    return StoredMpcProblem();
}

// min ||A x + f0|| over LW <= x <= UP by the active-set method (Stark & Parker)
// on the exact matrix, from x = 0.
Eigen::VectorXd SolveBounded(const BoundedAffine& b)
{
    const Eigen::Index n = b.p.A.cols();
    Eigen::VectorXd x(n);
    std::vector<signed char> state(static_cast<size_t>(n));
    trsolver::internal::SolveBoundedLeastSquares(b.p.A, b.p.f0, b.lw.data(), b.up.data(), 1e-10,
                                                 1000, x.data(), state.data());
    return x;
}

// Moves that end on a bound, relative to the bound's size.
int ActiveBounds(const BoundedAffine& b, const Eigen::VectorXd& x)
{
    int active = 0;
    for (Eigen::Index k = 0; k < x.size(); ++k) {
        const size_t i = static_cast<size_t>(k);
        const double scale = std::max(std::fabs(b.lw[i]), std::fabs(b.up[i]));
        active += std::fabs(x[k] - b.lw[i]) <= 1e-12 * scale || std::fabs(x[k] - b.up[i]) <= 1e-12 * scale;
    }
    return active;
}

void BoundedMPC(benchmark::State& state)
{
    const BoundedAffine b = MpcProblem();
    for (auto _ : state) {
        const Eigen::VectorXd x = SolveBounded(b);
        benchmark::DoNotOptimize(x.data());
    }
}

void DenseMPC(benchmark::State& state)
{
    const Affine p = MpcProblem().p;
    for (auto _ : state) {
        Eigen::VectorXd x = p.A.householderQr().solve(-p.f0);
        benchmark::DoNotOptimize(x.data());
    }
}

// lmdif's callback: the residuals of one block, or of the whole problem.
struct LmdifProblem {
    const Block* block = nullptr;  // null: the whole problem
    std::vector<double> x;         // every variable, the block's set from lmdif's
    std::vector<double> f;         // every residual
};

int LmdifResiduals(void* context, int m, int n, const double* x, double* fvec, int /*iflag*/)
{
    LmdifProblem& p = *static_cast<LmdifProblem*>(context);
    if (p.block == nullptr) {
        est::MheResiduals(&m, &n, const_cast<double*>(x), fvec);
        return 0;
    }
    for (size_t k = 0; k < p.block->cols.size(); ++k)
        p.x[static_cast<size_t>(p.block->cols[k])] = x[k];
    int mm = static_cast<int>(p.f.size());
    int nn = static_cast<int>(p.x.size());
    est::MheResiduals(&mm, &nn, p.x.data(), p.f.data());
    for (size_t i = 0; i < p.block->rows.size(); ++i)
        fvec[i] = p.f[static_cast<size_t>(p.block->rows[i])];
    return 0;
}

// MINPACK's lmdif with its usual settings: forward differences at the
// rounding-optimal step (epsfcn 0), internal column scaling, relative
// tolerances 1e-10 on the sum of squares and on x; on each block in turn
// (perBlock) or on the whole problem, from x = 0.
void Lmdif(benchmark::State& state, bool perBlock)
{
    CTarvoDoc& doc = Plant().Doc();
    doc.runMHE();
    const int n = est::MheVariables();
    const int m = est::MheResidualCount();
    const Affine p = MheProblem();
    const Eigen::VectorXd best = p.A.householderQr().solve(-p.f0);
    std::vector<Block> blocks = IndependentBlocks(p.A);
    if (!perBlock) {
        blocks.assign(1, Block{});
        for (int j = 0; j < n; ++j)
            blocks[0].cols.push_back(j);
        for (int i = 0; i < m; ++i)
            blocks[0].rows.push_back(i);
    }
    LmdifProblem context;
    context.x.assign(static_cast<size_t>(n), 0.0);
    context.f.assign(static_cast<size_t>(m), 0.0);
    std::vector<double> x(static_cast<size_t>(n)), fvec(static_cast<size_t>(m)), fjac(static_cast<size_t>(m) * n);
    std::vector<double> diag(static_cast<size_t>(n)), qtf(static_cast<size_t>(n)), wa1(static_cast<size_t>(n)),
        wa2(static_cast<size_t>(n)), wa3(static_cast<size_t>(n)), wa4(static_cast<size_t>(m));
    std::vector<int> ipvt(static_cast<size_t>(n));
    std::vector<double> solution(static_cast<size_t>(n));
    double evaluations = 0.0;
    for (auto _ : state) {
        std::fill(context.x.begin(), context.x.end(), 0.0);
        for (const Block& block : blocks) {
            context.block = perBlock ? &block : nullptr;
            const int nb = static_cast<int>(block.cols.size());
            const int mb = static_cast<int>(block.rows.size());
            std::fill(x.begin(), x.begin() + nb, 0.0);
            int nfev = 0;
            const int info = lmdif(LmdifResiduals, &context, mb, nb, x.data(), fvec.data(), 1e-10, 1e-10, 0.0,
                                   200 * (nb + 1), 0.0, diag.data(), 1, 100.0, 0, &nfev, fjac.data(), mb,
                                   ipvt.data(), qtf.data(), wa1.data(), wa2.data(), wa3.data(), wa4.data());
            benchmark::DoNotOptimize(info);
            evaluations += nfev;
            for (int k = 0; k < nb; ++k)
                solution[static_cast<size_t>(block.cols[static_cast<size_t>(k)])] = x[static_cast<size_t>(k)];
        }
    }
    const double error =
        (Eigen::Map<Eigen::VectorXd>(solution.data(), n) - best).cwiseAbs().maxCoeff() / best.cwiseAbs().maxCoeff();
    state.counters["evaluations"] = benchmark::Counter(evaluations, benchmark::Counter::kAvgIterations);
    state.counters["rel_error"] = error;
}

void LmdifBlocksMHE(benchmark::State& state) { Lmdif(state, true); }
void DenseLmdifMHE(benchmark::State& state) { Lmdif(state, false); }

#if defined(TARVO_WITH_CERES)
// --- Ceres Solver ------------------------------------------------------------------
//
// The outside peer: Ceres' trust-region minimiser on the same problems, each
// read off its residual callback inside the timing (n + 1 evaluations, as the
// structured direct solve does) and handed to Ceres as affine residual blocks
// with their exact Jacobians. One thread, no logging, Levenberg-Marquardt.
// The document's tolerances where Ceres has a counterpart: eps[0] its
// smallest trust region, eps[3] its step tolerance (relative to |x| in
// Ceres), eps[4] its decrease tolerance (relative to the cost in Ceres; at
// the costs here about 2 eps[4] / ||F||, so the same order), iter1 its
// iteration limit; its gradient tolerance keeps Ceres' default 1e-10.
//
// Estimator: one Ceres problem per independent block (one of 47 x 31 per
// output, and the newest drift noise of each output alone), each solved by
// dense normal equations (Cholesky) from a first trust region large enough
// (1e16) that the first step is Gauss-Newton's: one iteration per output, as
// runMHE takes one, after which Ceres' gradient test ends the solve.
// Alternatives measured in one sitting (ms; this one 0.44): per block with
// DENSE_QR 0.65; all blocks in one problem with SPARSE_NORMAL_CHOLESKY 0.62
// to 0.74 (SuiteSparse, CXSparse and Eigen alike). From Ceres' default first
// region (1e4) every solver takes 4 iterations: one problem with
// SPARSE_NORMAL_CHOLESKY 2.4, SPARSE_SCHUR or DENSE_SCHUR 3.1,
// DENSE_NORMAL_CHOLESKY 17, DENSE_QR 36.
//
// Controller pass: one parameter block of 75 moves with the move limits as
// its bounds, one residual block, dense normal equations (the tracking rows
// couple every move; DENSE_QR is twice as slow for the same answer). Ceres
// takes bounds by projecting each Levenberg-Marquardt step into the box,
// which on this problem creeps along the bounds and stops on its decrease
// tolerance short of the optimum (a sum of squares about 1e-8 above it). Its
// default first region (1e4) ends closest to the optimum (other regions from
// 1 to 1e6 end at the same point); from the Gauss-Newton step (region 1e16)
// it stops after one iteration, fifteen times sooner and eight times further
// off; the dogleg strategy takes as long and stops twice as far off.

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

constexpr double kGaussNewtonFirstRegion = 1e16;

// r = A x + f0 on one parameter block, with its constant Jacobian A
// (row-major, as Ceres keeps Jacobians). Holds references to this solve's
// A and f0.
class AffineCost final : public ceres::CostFunction {
public:
    AffineCost(const RowMatrix& a, const Eigen::VectorXd& f0) : m_a(a), m_f0(f0)
    {
        set_num_residuals(static_cast<int>(a.rows()));
        mutable_parameter_block_sizes()->push_back(static_cast<int32_t>(a.cols()));
    }
    bool Evaluate(double const* const* parameters, double* residuals, double** jacobians) const override
    {
        const Eigen::Map<const Eigen::VectorXd> x(parameters[0], m_a.cols());
        Eigen::Map<Eigen::VectorXd>(residuals, m_a.rows()).noalias() = m_a * x + m_f0;
        if (jacobians != nullptr && jacobians[0] != nullptr)
            Eigen::Map<RowMatrix>(jacobians[0], m_a.rows(), m_a.cols()) = m_a;
        return true;
    }

private:
    const RowMatrix& m_a;
    const Eigen::VectorXd& m_f0;
};

ceres::Solver::Options CeresOptions(const double (&eps)[6], int iter1, double firstRegion)
{
    ceres::Solver::Options o;
    o.minimizer_type = ceres::TRUST_REGION;
    o.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
    o.linear_solver_type = ceres::DENSE_NORMAL_CHOLESKY;
    o.initial_trust_region_radius = firstRegion;
    o.num_threads = 1;
    o.logging_type = ceres::SILENT;
    o.minimizer_progress_to_stdout = false;
    o.max_num_iterations = iter1;
    o.min_trust_region_radius = eps[0];
    o.parameter_tolerance = eps[3];
    o.function_tolerance = eps[4];
    return o;
}

// Steps taken (Ceres' record starts with the evaluation at the start point).
int CeresIterations(const ceres::Solver::Summary& summary)
{
    return static_cast<int>(summary.iterations.size()) - 1;
}

// The estimator's problem as Ceres poses it, block by block.
class CeresMhe {
public:
    explicit CeresMhe(std::vector<Block> blocks)
        : m_blocks(std::move(blocks)), m_a(m_blocks.size()), m_f0(m_blocks.size()), m_x(m_blocks.size())
    {
        const CTarvoDoc& doc = Plant().Doc();
        m_options = CeresOptions(doc.epsMHE, doc.m_mheIter1, kGaussNewtonFirstRegion);
    }

    // Reads the problem the storage holds off MheResiduals, solves each block
    // from x = 0 and returns the whole x; iterations: Ceres' iterations, summed.
    Eigen::VectorXd Solve(int& iterations)
    {
        const Affine p = MheProblem();
        Eigen::VectorXd x(p.A.cols());
        iterations = 0;
        for (size_t b = 0; b < m_blocks.size(); ++b) {
            const Block& block = m_blocks[b];
            const Eigen::Index mb = static_cast<Eigen::Index>(block.rows.size());
            const Eigen::Index nb = static_cast<Eigen::Index>(block.cols.size());
            m_a[b].resize(mb, nb);
            m_f0[b].resize(mb);
            for (Eigen::Index i = 0; i < mb; ++i) {
                const Eigen::Index row = block.rows[static_cast<size_t>(i)];
                m_f0[b][i] = p.f0[row];
                for (Eigen::Index k = 0; k < nb; ++k)
                    m_a[b](i, k) = p.A(row, block.cols[static_cast<size_t>(k)]);
            }
            m_x[b].setZero(nb);
            ceres::Problem problem;
            problem.AddResidualBlock(new AffineCost(m_a[b], m_f0[b]), nullptr, m_x[b].data());
            ceres::Solver::Summary summary;
            ceres::Solve(m_options, &problem, &summary);
            iterations += CeresIterations(summary);
            for (Eigen::Index k = 0; k < nb; ++k)
                x[block.cols[static_cast<size_t>(k)]] = m_x[b][k];
        }
        return x;
    }

private:
    std::vector<Block> m_blocks;
    std::vector<RowMatrix> m_a;
    std::vector<Eigen::VectorXd> m_f0;
    std::vector<Eigen::VectorXd> m_x;
    ceres::Solver::Options m_options;
};

void CeresMHE(benchmark::State& state)
{
    CTarvoDoc& doc = Plant().Doc();
    doc.runMHE();
    CeresMhe peer(IndependentBlocks(MheProblem().A));
    double iterations = 0;
    for (auto _ : state) {
        int blockIterations = 0;
        const Eigen::VectorXd x = peer.Solve(blockIterations);
        benchmark::DoNotOptimize(x.data());
        iterations += blockIterations;
    }
    state.counters["iterations"] = benchmark::Counter(iterations, benchmark::Counter::kAvgIterations);
}

// The controller pass the storage holds, read off MpcResiduals, solved by
// Ceres from x = 0 (put into the box: Ceres starts only from a feasible
// point, and our solver does the same).
Eigen::VectorXd CeresSolveMpc(int& iterations)
{
    const CTarvoDoc& doc = Plant().Doc();
    const ceres::Solver::Options options =
        CeresOptions(doc.epsMPC, doc.m_mpcIter1, ceres::Solver::Options().initial_trust_region_radius);
    const BoundedAffine b = StoredMpcProblem();
    const RowMatrix a = b.p.A;
    const Eigen::Index n = a.cols();
    Eigen::VectorXd x(n);
    ceres::Problem problem;
    problem.AddResidualBlock(new AffineCost(a, b.p.f0), nullptr, x.data());
    for (Eigen::Index k = 0; k < n; ++k) {
        const size_t i = static_cast<size_t>(k);
        x[k] = std::min(std::max(0.0, b.lw[i]), b.up[i]);
        problem.SetParameterLowerBound(x.data(), static_cast<int>(k), b.lw[i]);
        problem.SetParameterUpperBound(x.data(), static_cast<int>(k), b.up[i]);
    }
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    iterations = CeresIterations(summary);
    return x;
}

void CeresMPC(benchmark::State& state)
{
    MpcProblem();
    double iterations = 0;
    for (auto _ : state) {
        int passIterations = 0;
        const Eigen::VectorXd x = CeresSolveMpc(passIterations);
        benchmark::DoNotOptimize(x.data());
        iterations += passIterations;
    }
    state.counters["iterations"] = benchmark::Counter(iterations, benchmark::Counter::kAvgIterations);
}
#endif

// The estimator's trajectories (estimated outputs and drifts along the
// window) of a solution x of the problem the storage holds.
struct Trajectories {
    double y[est::kWindow][NY] = {};
    double d[est::kWindow][NY] = {};
};

Trajectories StoredTrajectories()
{
    Trajectories t;
    for (int r = 0; r < est::kWindow; ++r)
        for (int c = 0; c < est::MheOutputs(); ++c) {
            t.y[r][c] = est::YHat()[r][c];
            t.d[r][c] = est::DHat()[r][c];
        }
    return t;
}

Trajectories TrajectoriesOf(Eigen::VectorXd x)
{
    Eigen::VectorXd f(est::MheResidualCount());
    int mm = est::MheResidualCount(), nn = est::MheVariables();
    est::MheResiduals(&mm, &nn, x.data(), f.data());
    return StoredTrajectories();
}

// The largest difference of two solutions' trajectories, relative to the
// largest estimated output of the second.
double Difference(const Trajectories& a, const Trajectories& b)
{
    double worst = 0.0, scale = 0.0;
    for (int r = 0; r < est::kWindow; ++r)
        for (int c = 0; c < est::MheOutputs(); ++c) {
            worst = std::max({worst, std::fabs(a.y[r][c] - b.y[r][c]), std::fabs(a.d[r][c] - b.d[r][c])});
            scale = std::max(scale, std::fabs(b.y[r][c]));
        }
    return worst / scale;
}

// The largest difference of runMPC's step-0 moves from another solution's,
// relative to that solution's largest move.
double MoveDifference(const double (&moves)[NU], const Eigen::VectorXd& other)
{
    double worst = 0.0;
    for (int u = 0; u < est::MVs(); ++u)
        worst = std::max(worst, std::fabs(moves[u] - other[u]));
    return worst / other.cwiseAbs().maxCoeff();
}

// The largest differences of runMHE's and runMPC's answers at the document's
// defaults from those of the direct solves and of Ceres, relative as above,
// on the problem of the same call; and the moves on a bound at the
// controller's optimum (found once, after the timings).
struct Accuracy {
    double mhe = NAN;
    double mpc = NAN;
    double ceresMhe = NAN;
    double ceresMpc = NAN;
    int activeBounds = -1;
};

Accuracy MeasureAccuracy()
{
    Accuracy a;
    CTarvoDoc& doc = Plant().Doc();
    doc.jac_epsMHE = 2e-12;
    doc.jac_epsMPC = 5e-13;
    if (doc.runMHE() == tarvo::kSolveOk) {
        // runMHE leaves the solution's trajectories; the others' come from their x.
        const Trajectories solved = StoredTrajectories();
        const Affine p = MheProblem();
        const std::vector<Block> blocks = IndependentBlocks(p.A);
        a.mhe = Difference(solved, TrajectoriesOf(SolveBlocks(p, blocks)));
#if defined(TARVO_WITH_CERES)
        CeresMhe ceresPeer(blocks);
        int iterations = 0;
        a.ceresMhe = Difference(solved, TrajectoriesOf(ceresPeer.Solve(iterations)));
#endif
    }
    double before[NU];
    std::copy(doc.us, doc.us + NU, before);
    if (doc.runMPC() == tarvo::kSolveOk) {
        double moves[NU];
        for (int j = 0; j < NU; ++j)
            moves[j] = doc.us[j] - before[j];
        std::copy(before, before + NU, doc.us);
        // The same cycle's problem: another cycle would move the estimator's
        // priors and with them the problem.
        const BoundedAffine b = StoredMpcProblem();
        const Eigen::VectorXd best = SolveBounded(b);
        a.mpc = MoveDifference(moves, best);
        a.activeBounds = ActiveBounds(b, best);
#if defined(TARVO_WITH_CERES)
        int iterations = 0;
        a.ceresMpc = MoveDifference(moves, CeresSolveMpc(iterations));
#endif
    }
    return a;
}

constexpr int kRepetitions = 9;

BENCHMARK(RunMHE)->ArgName("documentJacEps")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(StructuredMHE)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(LmdifBlocksMHE)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(DenseMHE)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(DenseReadMHE)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(DenseLmdifMHE)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(RunMPC)->ArgName("documentJacEps")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BoundedMPC)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(DenseMPC)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
#if defined(TARVO_WITH_CERES)
BENCHMARK(CeresMHE)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(CeresMPC)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
#endif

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
    const double structured = reporter.Time("StructuredMHE");
    const double lmdifBlocks = reporter.Time("LmdifBlocksMHE");
    const double boundedMpc = reporter.Time("BoundedMPC");
    std::printf("\nmedians (ms): runMHE %.3f (%.0f iterations), runMHE at 1e-7 %.3f, structured direct "
                "(%.0f block QRs, matrix read off the callback) %.3f, lmdif per block %.3f (%.0f evaluations)\n",
                mhe, reporter.Counter("RunMHE/documentJacEps:1.iterations"), reporter.Time("RunMHE/documentJacEps:0"),
                reporter.Counter("StructuredMHE.blocks"), structured, lmdifBlocks,
                reporter.Counter("LmdifBlocksMHE.evaluations"));
    std::printf("medians (ms), dense references: QR %.3f, QR with the matrix read off the callback %.3f, "
                "lmdif %.3f (%.0f evaluations)\n",
                reporter.Time("DenseMHE"), reporter.Time("DenseReadMHE"), reporter.Time("DenseLmdifMHE"),
                reporter.Counter("DenseLmdifMHE.evaluations"));
    std::printf("medians (ms): runMPC two passes %.3f (second pass %.0f iterations), at 1e-7 %.3f, "
                "our active-set bounded solve of one pass %.3f, dense unbounded QR of one pass %.3f\n",
                mpc, reporter.Counter("RunMPC/documentJacEps:1.iterations"), reporter.Time("RunMPC/documentJacEps:0"),
                boundedMpc, reporter.Time("DenseMPC"));
#if defined(TARVO_WITH_CERES)
    std::printf("medians (ms), Ceres %s with the matrix read off the callback: estimator %.3f (%.0f iterations "
                "over its blocks), one controller pass %.3f (%.0f iterations)\n",
                CERES_VERSION_STRING, reporter.Time("CeresMHE"), reporter.Counter("CeresMHE.iterations"),
                reporter.Time("CeresMPC"), reporter.Counter("CeresMPC.iterations"));
#endif
    std::printf("largest difference from the direct solves, relative: estimator %.2e, controller moves %.2e, "
                "lmdif per block %.2e\n",
                accuracy.mhe, accuracy.mpc, reporter.Counter("LmdifBlocksMHE.rel_error"));
    std::printf("solver blocks live after the benchmarks: %ld\n", trsolver::LiveAllocations());
    benchmark::Shutdown();
    std::printf("ratio MHE/structured direct at document defaults: %.2f\n", mhe / structured);
    std::printf("ratio MHE/MINPACK lmdif per block: %.2f\n", mhe / lmdifBlocks);
    std::printf("ratio MPC pass/our active-set bounded solve at document defaults: %.2f\n", mpc / 2.0 / boundedMpc);
    std::printf("active bounds at the MPC benchmark optimum: %d\n", accuracy.activeBounds);
#if defined(TARVO_WITH_CERES)
    std::printf("ratio MHE/Ceres at document defaults: %.2f\n", mhe / reporter.Time("CeresMHE"));
    std::printf("ratio MPC pass/Ceres at document defaults: %.2f\n", mpc / 2.0 / reporter.Time("CeresMPC"));
    std::printf("Ceres agrees: estimates %.1e, moves %.1e\n", accuracy.ceresMhe, accuracy.ceresMpc);
#else
    std::printf("Ceres Solver is not installed: no Ceres peer (scripts/bench.sh installs libceres-dev)\n");
#endif
    return 0;
}
