/*
 * Shared fixture and helpers for the estimator and controller tests. The helpers fill the document
 * with a smooth or zero model and with a flat or simulated history in its ring buffer. They also
 * build reference solutions (an affine fit of a residual function, its least-squares optimum and a
 * box-bounded optimum) to compare with the document's solver. EstimationTest::SetUp makes a
 * document, resets process-wide solver state with one controller and one estimator run, and
 * records the live solver allocations that TearDown checks against. MarkGetOutputs seeds sentinels
 * so Mhe/MpcGetOutputsUntouched can tell whether a run wrote its results.
 */
#include "EstimationFixture.h"

#include "EstimationInternals.h"
#include "EstimationStatus.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <vector>

namespace estimation_test {

// Coefficient l of output i, input j is gain (1 - a) a^l. For i = 0, j = 0 that is gain 0.1 (2 % 7
// - 3) = -0.1 and a = 0.8, giving -0.02, -0.016, ...; over all lags the sum approaches gain.
void SetSmoothModel(CTarvoDoc& doc)
{
    for (int i = 0; i < NY; ++i) {
        const double a = 0.8 + 0.02 * i;
        for (int j = 0; j < NU; ++j) {
            const double gain = 0.1 * static_cast<double>(((i + 1) * (j + 2)) % 7 - 3);
            double decay = 1.0;
            for (int l = 0; l < CTarvoDoc::NK; ++l) {
                doc.m_model[i][j][l] = gain * (1.0 - a) * decay;
                decay *= a;
            }
        }
    }
    // SetUp shows that runMHE returns kNoModel while this flag is 0.
    doc.m_modelRead = 1;
}

void SetZeroModel(CTarvoDoc& doc)
{
    for (auto& perOutput : doc.m_model)
        for (auto& perInput : perOutput)
            for (double& coefficient : perInput)
                coefficient = 0.0;
    doc.m_modelRead = 1;
}

// Each weight rises with the output index, so every output gets different values.
void SetDistinctTunings(CTarvoDoc& doc)
{
    for (int i = 0; i < NY; ++i) {  // five disjoint intervals
        doc.m_P1[i] = 0.4 + 0.05 * i;
        doc.m_P2[i] = 3.0 + 0.5 * i;
        doc.m_Q1[i] = 1.6 + 0.15 * i;
        doc.m_Q2[i] = 8.0 + 1.5 * i;
        doc.m_R1[i] = 1.0 + 0.07 * i;
    }
}

void FillFlatHistory(CTarvoDoc& doc, double y, double u)
{
    for (int s = 0; s < NH; ++s) {
        for (int i = 0; i < NY; ++i) {
            doc.m_yHist[s][i] = y;
            doc.m_yEstHist[s][i] = y;
            doc.m_dEstHist[s][i] = 0.0;
        }
        for (int j = 0; j < NU; ++j)
            doc.m_uHist[s][j] = u;
    }
}

// Builds the run oldest-first in local arrays, then writes it into the ring so that step NH - 1
// lands in newestSlot. One generator drives both input steps and noise, so a seed fixes the whole
// run.
void SimulateProcess(CTarvoDoc& doc, int newestSlot, const ProcessRun& run, double (*trueY)[NY])
{
    std::mt19937 rng(run.seed);
    std::uniform_real_distribution<double> step(-0.05, 0.05);
    std::normal_distribution<double> noise(0.0, 1.0);

    std::vector<double> u(static_cast<size_t>(NH) * NU);
    std::vector<double> y(static_cast<size_t>(NH) * NY);
    // Negative times read sample 0, so input differences before the run are zero.
    auto U = [&](int t, int j) -> double& { return u[static_cast<size_t>(std::max(t, 0)) * NU + j]; };
    auto Y = [&](int t, int i) -> double& { return y[static_cast<size_t>(t) * NY + i]; };

    for (int t = 0; t < NH; ++t) {
        for (int j = 0; j < NU; ++j) {
            U(t, j) = t == 0 ? 0.1 * j - 0.2 : U(t - 1, j);
            // From t = 50 each input takes random steps on its own period: input 0 steps at t =
            // 54, 63, ..., and input 1 at t = 52, 63, ....
            if (run.moveInputs && t >= 50 && (t + 3 * j) % (9 + 2 * j) == 0)
                U(t, j) += step(rng);
        }
    }
    for (int t = 0; t < NH; ++t) {
        for (int i = 0; i < NY; ++i) {
            if (t == 0) {
                Y(t, i) = 0.3 * i - 1.0;
                continue;
            }
            double model = 0.0;
            for (int j = 0; j < NU; ++j)
                for (int l = 0; l < CTarvoDoc::NK; ++l)
                    model += doc.m_model[i][j][l] * (U(t - l, j) - U(t - l - 1, j));
            // Integrating outputs: each sample adds the drift plus the model's response to input
            // changes at lags 0..NK-1.
            Y(t, i) = Y(t - 1, i) + run.drift[i] + model;
        }
    }
    for (int t = 0; t < NH; ++t) {
        // With newestSlot 77, t = 0 goes to slot 78 mod NH, and the last t wraps back to 77.
        const int slot = (newestSlot + 1 + t) % NH;
        for (int i = 0; i < NY; ++i) {
            doc.m_yHist[slot][i] = Y(t, i) + run.noise * noise(rng);
            doc.m_yEstHist[slot][i] = doc.m_yHist[slot][i];
            if (trueY != nullptr)
                trueY[slot][i] = Y(t, i);
        }
        for (int j = 0; j < NU; ++j)
            doc.m_uHist[slot][j] = U(t, j);
    }
    doc.m_histIndex = static_cast<uint16_t>(newestSlot);
}

// x is copied and m, n passed through locals because the residual function takes non-const
// pointers.
Eigen::VectorXd Evaluate(trsolver::TrResidualFn fn, const Eigen::VectorXd& x, int m)
{
    Eigen::VectorXd xCopy = x;
    Eigen::VectorXd f = Eigen::VectorXd::Zero(m);
    int mm = m;
    int nn = static_cast<int>(x.size());
    fn(&mm, &nn, xCopy.data(), f.data());
    return f;
}

// Column j is f(e_j) - f(0), exact only when fn is affine in x.
Affine Linearise(trsolver::TrResidualFn fn, int n, int m)
{
    Affine problem;
    Eigen::VectorXd x = Eigen::VectorXd::Zero(n);
    problem.f0 = Evaluate(fn, x, m);
    problem.A.resize(m, n);
    for (int j = 0; j < n; ++j) {
        x[j] = 1.0;
        problem.A.col(j) = Evaluate(fn, x, m) - problem.f0;
        x[j] = 0.0;
    }
    return problem;
}

// Minimises |A x + f0| by solving A x = -f0 with column-pivoted QR.
Eigen::VectorXd DirectLeastSquares(const Affine& problem)
{
    return problem.A.colPivHouseholderQr().solve(-problem.f0);
}

// Projected coordinate descent: each coordinate moves to its exact minimiser x_j - A_j·r /
// |A_j|^2, clamped to [lw_j, up_j], with r updated in place. It stops after a sweep whose largest
// change is under 1e-15, or after 200000 sweeps.
Eigen::VectorXd BoxLeastSquares(const Affine& problem, const Eigen::VectorXd& lw, const Eigen::VectorXd& up)
{
    const Eigen::Index n = problem.A.cols();
    Eigen::VectorXd x = Eigen::VectorXd::Zero(n);
    for (Eigen::Index j = 0; j < n; ++j)
        x[j] = std::clamp(0.0, lw[j], up[j]);
    Eigen::VectorXd r = problem.A * x + problem.f0;
    const Eigen::VectorXd colNorm2 = problem.A.colwise().squaredNorm().transpose();
    for (int sweep = 0; sweep < 200000; ++sweep) {
        double largest = 0.0;
        for (Eigen::Index j = 0; j < n; ++j) {
            const double target = std::clamp(x[j] - problem.A.col(j).dot(r) / colNorm2[j], lw[j], up[j]);
            const double change = target - x[j];
            if (change != 0.0) {
                r += change * problem.A.col(j);
                x[j] = target;
                largest = std::max(largest, std::abs(change));
            }
        }
        if (largest < 1e-15)
            break;
    }
    return x;
}

namespace {
// The tests' step replaces the document's own Jacobian steps, which SetUp asserts the constructor
// sets.
constexpr double kTestJacobianEps = 1e-7;
constexpr double kDocumentMheJacobianEps = 2e-12;
constexpr double kDocumentMpcJacobianEps = 5e-13;
}  // namespace

void EstimationTest::SetUp()
{
    m_folder = std::make_unique<ScopedDataFolder>();
    m_doc = std::make_unique<CTarvoDoc>(tarvo::kCyclePeriodMs, false);
    ASSERT_EQ(m_doc->jac_epsMHE, kDocumentMheJacobianEps);
    ASSERT_EQ(m_doc->jac_epsMPC, kDocumentMpcJacobianEps);
    SetSmoothModel(*m_doc);
    FillFlatHistory(*m_doc, 0.0, 0.0);
    // Newest slot 0 for the flat history.
    m_doc->m_histIndex = 0;
    m_doc->jac_epsMHE = kTestJacobianEps;
    m_doc->jac_epsMPC = kTestJacobianEps;

    // The file-scope state that crosses cycles belongs to the process, not to
    // a document: zero the first moves with a controller run that tracks
    // nothing (so moves nothing, whatever moves an earlier test left), then
    // forget the arrival-cost priors with an estimator call without model.
    ASSERT_EQ(m_doc->runMPC(), tarvo::kSolveOk);
    m_doc->m_modelRead = 0;
    ASSERT_EQ(m_doc->runMHE(), tarvo::kNoModel);
    m_doc->m_modelRead = 1;
    for (int u = 0; u < NU; ++u)
        ASSERT_EQ(tarvo::estimation::FirstMoves()[u], 0.0);
    // Taken after the reset runs, so only allocations left by a test's own runs count in TearDown.
    m_liveAtStart = trsolver::LiveAllocations();
}

void EstimationTest::UseDocumentJacobianEps()
{
    m_doc->jac_epsMHE = kDocumentMheJacobianEps;
    m_doc->jac_epsMPC = kDocumentMpcJacobianEps;
}

// Besides leaked solver memory, the move vector must be released; the document goes before the
// data folder it was created inside.
void EstimationTest::TearDown()
{
    EXPECT_EQ(trsolver::LiveAllocations(), m_liveAtStart) << "solver memory held after the call";
    EXPECT_EQ(tarvo::estimation::MoveVector(), nullptr);
    m_doc.reset();
    m_folder.reset();
}

// Writes estimate and drift into the newest history slot, the one the controller reads.
void EstimationTest::SetEstimate(int i, double y, double drift)
{
    m_doc->m_yEstHist[Slot()][i] = y;
    m_doc->m_dEstHist[Slot()][i] = drift;
}

namespace {
// Sentinels that a run writing its iteration and norm outputs overwrites.
constexpr int kIterMark = -77;
constexpr double kNormMark = -7.5;
}  // namespace

void EstimationTest::MarkGetOutputs()
{
    CTarvoDoc& d = *m_doc;
    d.m_mheIter = d.m_mheStop = d.m_mpcIter = d.m_mpcStop = kIterMark;
    d.r1MHE = d.r2MHE = d.r1MPC = d.r2MPC = d.r1MPC1 = d.r2MPC1 = kNormMark;
}

bool EstimationTest::MheGetOutputsUntouched() const
{
    const CTarvoDoc& d = *m_doc;
    return d.m_mheIter == kIterMark && d.m_mheStop == kIterMark && d.r1MHE == kNormMark && d.r2MHE == kNormMark;
}

// True only when all six controller outputs, both passes' norms included, still hold the
// sentinels.
bool EstimationTest::MpcGetOutputsUntouched() const
{
    const CTarvoDoc& d = *m_doc;
    return d.m_mpcIter == kIterMark && d.m_mpcStop == kIterMark && d.r1MPC == kNormMark &&
           d.r2MPC == kNormMark && d.r1MPC1 == kNormMark && d.r2MPC1 == kNormMark;
}

}  // namespace estimation_test
