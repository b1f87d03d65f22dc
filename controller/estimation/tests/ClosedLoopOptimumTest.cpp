// The estimator and both controller passes on a closed loop, against their
// least-squares problems rebuilt here from the document's data (residual
// matrix and vector written out term by term, not read off the residual
// callbacks) and solved directly: QR for the estimator, an exact active-set
// method for the controller's bounded problem. The document's own Jacobian
// precisions and tolerances; the same loop at normalised values and shifted
// into engineering units.
#include "EstimationFixture.h"
#include "EstimationInternals.h"
#include "EstimationStatus.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

using namespace estimation_test;
namespace est = tarvo::estimation;

namespace {

constexpr int kWindow = est::kWindow;
constexpr int kSteps = kWindow - 1;
constexpr int kHorizon = tarvo::estimation::kHorizon;
constexpr double kRelative = 1e-9;

// F(x) = A x + b, with the controller's bounds (empty for the estimator).
struct LinearProblem {
    Eigen::MatrixXd A;
    Eigen::VectorXd b;
    Eigen::VectorXd lw;
    Eigen::VectorXd up;
};

// A quantity affine in the variables: coef . x + constant.
struct AffineValue {
    Eigen::RowVectorXd coef;
    double constant = 0.0;
};

void SetRow(LinearProblem& p, int row, const AffineValue& v)
{
    p.A.row(row) = v.coef;
    p.b[row] = v.constant;
}

AffineValue Variable(int n, int index)
{
    AffineValue v{Eigen::RowVectorXd::Zero(n), 0.0};
    v.coef[index] = 1.0;
    return v;
}

AffineValue Scaled(double w, AffineValue v)
{
    v.coef *= w;
    v.constant *= w;
    return v;
}

AffineValue Minus(const AffineValue& a, const AffineValue& b)
{
    return AffineValue{a.coef - b.coef, a.constant - b.constant};
}

AffineValue Constant(int n, double value) { return AffineValue{Eigen::RowVectorXd::Zero(n), value}; }

// Move of input j that arrived r samples before the newest.
double InputMove(const CTarvoDoc& doc, int j, int r)
{
    const int s = ((doc.m_histIndex - r) % NH + NH) % NH;
    const int p = (s + NH - 1) % NH;
    return doc.m_uHist[s][j] - doc.m_uHist[p][j];
}

std::vector<int> ActiveOutputs(const CTarvoDoc& doc)
{
    std::vector<int> v;
    for (int i = 0; i < NY; ++i)
        if (doc.yBad[i] == 0)
            v.push_back(i);
    return v;
}

std::vector<int> ActiveInputs(const CTarvoDoc& doc)
{
    std::vector<int> v;
    for (int j = 0; j < NU; ++j)
        if (doc.uBad[j] == 0)
            v.push_back(j);
    return v;
}

// --- the estimator's problem ------------------------------------------------------

struct EstimatorRebuild {
    LinearProblem problem;
    std::vector<int> outputs;
    // yHat and dHat of window row r and compact output c as functions of x.
    std::vector<std::vector<AffineValue>> yHat, dHat;  // [r][c]
};

// Arrival-cost priors as the call about to run sees them.
struct Priors {
    double y[NY];
    double d[NY];
};

Priors PriorsBeforeTheCall(const CTarvoDoc& doc)
{
    Priors p{};
    for (int i = 0; i < NY; ++i) {
        p.y[i] = est::HasPrior(i) ? doc.m_yPrior[i] : doc.m_yHist[doc.m_histIndex][i];
        p.d[i] = est::HasPrior(i) ? doc.m_dPrior[i] : 0.0;
    }
    return p;
}

EstimatorRebuild BuildEstimatorProblem(const CTarvoDoc& doc, const Priors& priors)
{
    EstimatorRebuild e;
    e.outputs = ActiveOutputs(doc);
    const std::vector<int> inputs = ActiveInputs(doc);
    const int ny = static_cast<int>(e.outputs.size());
    const int n = 32 * ny;
    const int m = 48 * ny;
    LinearProblem& p = e.problem;
    p.A = Eigen::MatrixXd::Zero(m, n);
    p.b = Eigen::VectorXd::Zero(m);
    e.yHat.assign(kWindow, std::vector<AffineValue>(ny));
    e.dHat.assign(kWindow, std::vector<AffineValue>(ny));

    for (int c = 0; c < ny; ++c) {
        const int i = e.outputs[static_cast<size_t>(c)];
        const double range = doc.ymheHI[i] - doc.ymheLO[i];
        const double wP1 = doc.m_P1[i] / range, wP2 = doc.m_P2[i] / range;
        const double wQ1 = doc.m_Q1[i] / range, wQ2 = doc.m_Q2[i] / range;
        const double wR1 = doc.m_R1[i] / range;
        auto measured = [&](int r) { return doc.m_yHist[((doc.m_histIndex - r) % NH + NH) % NH][i]; };

        AffineValue y = Variable(n, c);
        AffineValue d = Variable(n, ny + c);
        e.yHat[kWindow - 1][static_cast<size_t>(c)] = y;
        e.dHat[kWindow - 1][static_cast<size_t>(c)] = d;
        SetRow(p, c, Scaled(wP1, Minus(y, Constant(n, priors.y[i]))));
        SetRow(p, ny + c, Scaled(wP2, Minus(d, Constant(n, priors.d[i]))));
        SetRow(p, 2 * ny + c, Scaled(wR1, Minus(Constant(n, measured(kWindow - 1)), y)));
        for (int k = 0; k < kSteps; ++k) {
            const int t = kSteps - 1 - k;
            double model = 0.0;  // response of row t to the measured moves
            for (int j : inputs)
                for (int l = 0; l < CTarvoDoc::NK; ++l)
                    model += doc.m_model[i][j][l] * InputMove(doc, j, l + t);
            const AffineValue w = Variable(n, 2 * ny * (k + 1) + c);
            const AffineValue v = Variable(n, 2 * ny * (k + 1) + ny + c);
            AffineValue next{y.coef + d.coef + w.coef, y.constant + d.constant + model};
            d = AffineValue{d.coef + v.coef, d.constant};
            y = next;
            e.yHat[static_cast<size_t>(t)][static_cast<size_t>(c)] = y;
            e.dHat[static_cast<size_t>(t)][static_cast<size_t>(c)] = d;
            SetRow(p, 3 * ny * (k + 1) + c, Scaled(wQ1, w));
            SetRow(p, 3 * ny * (k + 1) + ny + c, Scaled(wQ2, v));
            SetRow(p, 3 * ny * (k + 1) + 2 * ny + c, Scaled(wR1, Minus(Constant(n, measured(t)), y)));
        }
    }
    return e;
}

double ValueAt(const AffineValue& v, const Eigen::VectorXd& x) { return v.coef.dot(x) + v.constant; }

// --- the controller's problem -------------------------------------------------------

struct ControllerRebuild {
    LinearProblem problem;
    std::vector<int> taken;
    std::vector<uint16_t> status;  // expected m_cvStatus of every output
    std::vector<int> mvs;
};

// The fixture's outputs are setpoint-controlled, or limit-controlled from
// beyond a limit, so the choice needs no open-loop prediction and both passes
// pose the same problem.
ControllerRebuild BuildControllerProblem(const CTarvoDoc& doc)
{
    ControllerRebuild r;
    const int slot = doc.m_histIndex;
    const std::vector<int> inputs = ActiveInputs(doc);
    r.status.assign(NY, 0);
    std::vector<double> target;
    for (int i = 0; i < NY; ++i) {
        if (doc.yBad[i] != 0 || doc.yOff[i] != 0)
            continue;
        const double yc = static_cast<float>(doc.m_yEstHist[slot][i]);
        if (doc.m_type[i] == est::kTypeSetpoint) {
            r.status[static_cast<size_t>(i)] = 1;
            target.push_back(static_cast<float>(doc.ys[i]));
        } else if (doc.m_type[i] == est::kTypeBoth && yc > doc.ysH[i] && !(yc < doc.ysL[i])) {
            r.status[static_cast<size_t>(i)] = 2;
            target.push_back(static_cast<float>(doc.ysH[i]));
        } else if (doc.m_type[i] == est::kTypeBoth && yc < doc.ysL[i]) {
            r.status[static_cast<size_t>(i)] = 3;
            target.push_back(static_cast<float>(doc.ysL[i]));
        } else {
            ADD_FAILURE() << "output " << i << " needs the open-loop test; the rebuild has none";
            continue;
        }
        r.taken.push_back(i);
    }
    for (int j = 0; j < NU; ++j)
        if (doc.uBad[j] == 0 && doc.uDV[j] == 0)
            r.mvs.push_back(j);
    const int nyc = static_cast<int>(r.taken.size());
    const int nuc = static_cast<int>(r.mvs.size());
    const int n = kHorizon * nuc;
    const int m = kHorizon * nyc + (kHorizon + 1) * nuc;
    LinearProblem& p = r.problem;
    p.A = Eigen::MatrixXd::Zero(m, n);
    p.b = Eigen::VectorXd::Zero(m);
    p.lw.resize(n);
    p.up.resize(n);

    for (int c = 0; c < nyc; ++c) {
        const int i = r.taken[static_cast<size_t>(c)];
        const double yc = static_cast<float>(doc.m_yEstHist[slot][i]);
        const double yt = target[static_cast<size_t>(c)];
        AffineValue prediction = Constant(n, doc.m_yEstHist[slot][i]);
        for (int k = 0; k < kHorizon; ++k) {
            prediction.constant += doc.m_dEstHist[slot][i];
            for (int u = 0; u < nuc; ++u)
                for (int q = 0; q <= k; ++q)
                    prediction.coef[nuc * (k - q) + u] += doc.m_model[i][r.mvs[static_cast<size_t>(u)]][q];
            for (int j : inputs)
                for (int q = 0; q <= kHorizon - 2 - k; ++q)
                    prediction.constant += doc.m_model[i][j][k + q + 1] * InputMove(doc, j, q);
            const double e = std::exp(-4.0 * (k + 1) / doc.ysTraj[i]);
            const double reference = (1.0 - e) * (yt - yc) + yc;
            SetRow(p, nyc * k + c, Scaled(doc.m_E[i], Minus(prediction, Constant(n, reference))));
        }
    }
    for (int u = 0; u < nuc; ++u) {
        const int j = r.mvs[static_cast<size_t>(u)];
        const double uNow = doc.m_uHist[slot][j];
        const double up = std::min(doc.DumpcHI[j], doc.umpcHI[j] - uNow);
        const double lo = std::max(doc.DumpcLO[j], doc.umpcLO[j] - uNow);
        AffineValue end = Constant(n, uNow - doc.usIrv[j]);
        for (int k = 0; k < kHorizon; ++k) {
            SetRow(p, kHorizon * nyc + nuc * k + u, Scaled(doc.m_F[j], Variable(n, nuc * k + u)));
            end.coef[nuc * k + u] = 1.0;
            const double g = std::exp(-4.0 * (k + 1) / doc.usTraj[j]);
            p.up[nuc * k + u] = g * up;
            p.lw[nuc * k + u] = g * lo;
        }
        SetRow(p, kHorizon * (nyc + nuc) + u, Scaled(doc.uIrvSel[j] != 0 ? doc.m_G[j] : 0.0, end));
    }
    return r;
}

// argmin ||A x + b|| subject to lw <= x <= up, by a primal active-set method:
// each step solves the problem on the free variables exactly (QR), walks
// toward that solution until a bound blocks, and frees a bound variable whose
// gradient points into the box. Ends when the KKT conditions hold.
Eigen::VectorXd BoundedLeastSquares(const LinearProblem& p)
{
    const Eigen::Index n = p.A.cols();
    Eigen::VectorXd x(n);
    std::vector<int> bound(static_cast<size_t>(n), 0);  // -1 at lw, +1 at up, 0 free
    for (Eigen::Index j = 0; j < n; ++j) {
        x[j] = std::clamp(0.0, p.lw[j], p.up[j]);
        bound[static_cast<size_t>(j)] = x[j] == p.lw[j] && p.lw[j] > 0.0 ? -1 : (x[j] == p.up[j] && p.up[j] < 0.0 ? 1 : 0);
    }
    for (int round = 0; round < 10 * n + 100; ++round) {
        std::vector<Eigen::Index> free;
        for (Eigen::Index j = 0; j < n; ++j)
            if (bound[static_cast<size_t>(j)] == 0)
                free.push_back(j);
        Eigen::VectorXd z = x;
        if (!free.empty()) {
            Eigen::MatrixXd Af(p.A.rows(), static_cast<Eigen::Index>(free.size()));
            Eigen::VectorXd rhs = p.b;
            for (Eigen::Index j = 0; j < n; ++j)
                if (bound[static_cast<size_t>(j)] != 0)
                    rhs += p.A.col(j) * x[j];
            for (size_t k = 0; k < free.size(); ++k)
                Af.col(static_cast<Eigen::Index>(k)) = p.A.col(free[k]);
            const Eigen::VectorXd zf = Af.colPivHouseholderQr().solve(-rhs);
            for (size_t k = 0; k < free.size(); ++k)
                z[free[k]] = zf[static_cast<Eigen::Index>(k)];
        }
        // Walk from x toward z until the first free variable meets a bound.
        double alpha = 1.0;
        Eigen::Index blocking = -1;
        for (Eigen::Index j : free) {
            const double dx = z[j] - x[j];
            if (z[j] > p.up[j] && dx > 0.0 && (p.up[j] - x[j]) / dx < alpha) {
                alpha = (p.up[j] - x[j]) / dx;
                blocking = j;
            } else if (z[j] < p.lw[j] && dx < 0.0 && (p.lw[j] - x[j]) / dx < alpha) {
                alpha = (p.lw[j] - x[j]) / dx;
                blocking = j;
            }
        }
        if (blocking >= 0) {
            x += alpha * (z - x);
            for (Eigen::Index j : free)
                x[j] = std::clamp(x[j], p.lw[j], p.up[j]);
            x[blocking] = z[blocking] > p.up[blocking] ? p.up[blocking] : p.lw[blocking];
            bound[static_cast<size_t>(blocking)] = z[blocking] > p.up[blocking] ? 1 : -1;
            continue;
        }
        x = z;
        // Free the bound variable whose gradient points furthest into the box.
        const Eigen::VectorXd g = p.A.transpose() * (p.A * x + p.b);
        Eigen::Index release = -1;
        double worst = 0.0;
        for (Eigen::Index j = 0; j < n; ++j) {
            const int side = bound[static_cast<size_t>(j)];
            const double inward = side < 0 ? -g[j] : (side > 0 ? g[j] : 0.0);
            if (p.lw[j] < p.up[j] && inward > worst) {
                worst = inward;
                release = j;
            }
        }
        if (release < 0 || worst <= 1e-14 * (1.0 + g.cwiseAbs().maxCoeff()))
            return x;
        bound[static_cast<size_t>(release)] = 0;
    }
    ADD_FAILURE() << "the active-set method did not settle";
    return x;
}

double MaxAbs(const Eigen::VectorXd& v) { return v.cwiseAbs().maxCoeff(); }

// --- the closed loop -------------------------------------------------------------------

struct LoopCase {
    const char* name;
    double yOffset;      // output i is shifted by yOffset + yStep i
    double yStep;
    double uOffset;      // input j by uOffset + uStep j
    double uStep;
};

class ClosedLoopOptimum : public EstimationTest, public ::testing::WithParamInterface<LoopCase> {
protected:
    double Y(int i) const { return GetParam().yOffset + GetParam().yStep * i; }
    double U(int j) const { return GetParam().uOffset + GetParam().uStep * j; }

    // A process run in open loop to slot 200, then shifted; the estimator's
    // tunings and ranges distinct per output and tuning, so that a weight of
    // the estimator taken from the wrong one parts from the rebuild; the
    // controller's tuning in the same units.
    void Build()
    {
        CTarvoDoc& doc = Doc();
        ProcessRun run{};
        for (int i = 0; i < NY; ++i)
            run.drift[i] = 0.0004 * (i - 3);
        m_drift.assign(run.drift, run.drift + NY);
        run.noise = 0.003;
        run.moveInputs = true;
        run.seed = 41;
        SimulateProcess(doc, kStart, run, m_trueY);
        for (int s = 0; s < NH; ++s) {
            for (int i = 0; i < NY; ++i) {
                doc.m_yHist[s][i] += Y(i);
                doc.m_yEstHist[s][i] += Y(i);
                m_trueY[s][i] += Y(i);
            }
            for (int j = 0; j < NU; ++j)
                doc.m_uHist[s][j] += U(j);
        }
        SetDistinctTunings(doc);
        for (int i = 0; i < NY; ++i) {
            doc.ymheHI[i] = Y(i) + 0.1 + 0.01 * i;
            doc.ymheLO[i] = Y(i) - 0.1;
            doc.m_type[i] = est::kTypeSetpoint;
            doc.ys[i] = m_trueY[kStart][i] + 0.04 * (i - 3);
            doc.ysTraj[i] = 60.0 + 20.0 * i;
            doc.m_E[i] = 1.0 + 0.2 * i;
        }
        // Output 6 is held at its high limit, which it lies above.
        doc.m_type[6] = est::kTypeBoth;
        doc.ysH[6] = m_trueY[kStart][6] - 0.3;
        doc.ysL[6] = m_trueY[kStart][6] - 0.5;
        for (int j = 0; j < NU; ++j) {
            doc.us[j] = doc.m_uHist[kStart][j];
            doc.umpcHI[j] = U(j) + 1.0;
            doc.umpcLO[j] = U(j) - 1.0;
            doc.DumpcHI[j] = 0.004 + 0.002 * j;  // tight enough that some moves sit at a bound
            doc.DumpcLO[j] = -0.006;
            doc.usTraj[j] = 90.0;
            doc.m_F[j] = 0.3 + 0.1 * j;
            doc.usIrv[j] = U(j);
        }
        doc.uIrvSel[1] = 1;
        doc.usIrv[1] = doc.m_uHist[kStart][1] + 0.1;
        doc.uDV[4] = 1;
        UseDocumentJacobianEps();
    }

    // One cycle: the plant takes us and moves by the model, its drift and
    // noise; the estimator and the controller run.
    void Cycle()
    {
        CTarvoDoc& doc = Doc();
        const int prev = doc.m_histIndex;
        const int slot = (prev + 1) % NH;
        doc.m_histIndex = static_cast<uint16_t>(slot);
        for (int j = 0; j < NU; ++j)
            doc.m_uHist[slot][j] = doc.us[j];
        for (int i = 0; i < NY; ++i) {
            double y = m_trueY[prev][i] + m_drift[static_cast<size_t>(i)];
            for (int j = 0; j < NU; ++j)
                for (int l = 0; l < CTarvoDoc::NK; ++l)
                    y += doc.m_model[i][j][l] * InputMove(doc, j, l);
            m_trueY[slot][i] = y;
            doc.m_yHist[slot][i] = y + 0.003 * m_noise(m_rng);
        }
    }

    static constexpr int kStart = 200;
    double m_trueY[NH][NY] = {};
    std::vector<double> m_drift;
    std::mt19937 m_rng{5};
    std::normal_distribution<double> m_noise{0.0, 1.0};
};

// Three closed-loop cycles after a warm-up, each checked: the estimate and
// both passes' moves equal the optimum of the rebuilt problems.
TEST_P(ClosedLoopOptimum, EstimatorAndBothPassesReachTheOptimum)
{
    CTarvoDoc& doc = Doc();
    Build();
    for (int cycle = 0; cycle < 8; ++cycle) {
        Cycle();
        ASSERT_EQ(doc.runMHE(), tarvo::kSolveOk);
        ASSERT_EQ(doc.runMPC(), tarvo::kSolveOk);
    }
    int boundsMet = 0;
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE("checked cycle " + std::to_string(cycle));
        Cycle();
        const int slot = Slot();

        // Estimator.
        const Priors priors = PriorsBeforeTheCall(doc);
        ASSERT_EQ(doc.runMHE(), tarvo::kSolveOk);
        const EstimatorRebuild mhe = BuildEstimatorProblem(doc, priors);
        const LinearProblem& pe = mhe.problem;
        const Eigen::VectorXd xe = pe.A.colPivHouseholderQr().solve(-pe.b);
        const double bestMhe = (pe.A * xe + pe.b).norm();
        EXPECT_NEAR(doc.r1MHE, pe.b.norm(), kRelative * pe.b.norm());
        EXPECT_NEAR(doc.r2MHE, bestMhe, kRelative * bestMhe);
        for (size_t c = 0; c < mhe.outputs.size(); ++c) {
            const int i = mhe.outputs[c];
            const double scale = std::max(1.0, std::fabs(Y(i)));  // the output's units
            EXPECT_NEAR(doc.m_yEstHist[slot][i], ValueAt(mhe.yHat[0][c], xe), kRelative * scale) << "output " << i;
            EXPECT_NEAR(doc.m_dEstHist[slot][i], ValueAt(mhe.dHat[0][c], xe), kRelative * scale) << "output " << i;
            EXPECT_NEAR(doc.m_yPrior[i], ValueAt(mhe.yHat[kWindow - 2][c], xe), kRelative * scale) << "output " << i;
        }
        // The residual callback computes the same F, within rounding.
        {
            std::mt19937 rng(static_cast<unsigned>(cycle));
            std::uniform_real_distribution<double> any(-1.0, 1.0);
            Eigen::VectorXd x = xe;
            for (Eigen::Index k = 0; k < x.size(); ++k)
                x[k] += 0.01 * any(rng);
            const Eigen::VectorXd f = Evaluate(est::MheResiduals, x, static_cast<int>(pe.A.rows()));
            const double diff = MaxAbs(f - (pe.A * x + pe.b));
            EXPECT_LE(diff, 64 * DBL_EPSILON * 5.0 * std::max(1.0, MaxAbs(xe)));
        }

        // Controller: both passes pose the same problem.
        double usBefore[NU];
        for (int j = 0; j < NU; ++j)
            usBefore[j] = doc.us[j];
        ASSERT_EQ(doc.runMPC(), tarvo::kSolveOk);
        const ControllerRebuild mpc = BuildControllerProblem(doc);
        const LinearProblem& pc = mpc.problem;
        for (int i = 0; i < NY; ++i)
            EXPECT_EQ(doc.m_cvStatus[i], mpc.status[static_cast<size_t>(i)]) << "output " << i;
        ASSERT_EQ(est::MpcVariables(), pc.A.cols());
        ASSERT_EQ(est::MpcResidualCount(), pc.A.rows());
        const Eigen::VectorXd xc = BoundedLeastSquares(pc);
        const double bestMpc = (pc.A * xc + pc.b).norm();
        const double moveScale = MaxAbs(xc);
        for (Eigen::Index k = 0; k < xc.size(); ++k)
            boundsMet += xc[k] == pc.lw[k] || xc[k] == pc.up[k];
        EXPECT_NEAR(doc.r1MPC, pc.b.norm(), kRelative * pc.b.norm());
        EXPECT_NEAR(doc.r1MPC1, pc.b.norm(), kRelative * pc.b.norm());
        EXPECT_NEAR(doc.r2MPC, bestMpc, kRelative * bestMpc);
        EXPECT_NEAR(doc.r2MPC1, bestMpc, kRelative * bestMpc);
        for (size_t u = 0; u < mpc.mvs.size(); ++u) {
            const int j = mpc.mvs[u];
            const Eigen::Index k = static_cast<Eigen::Index>(u);
            EXPECT_NEAR(est::FirstMoves()[u], xc[k], kRelative * moveScale) << "first pass, input " << j;
            EXPECT_NEAR(doc.us[j] - usBefore[j], xc[k], kRelative * moveScale + 1e-15 * std::fabs(doc.us[j]))
                << "second pass, input " << j;
        }
        for (int j = 0; j < NU; ++j)
            if (std::find(mpc.mvs.begin(), mpc.mvs.end(), j) == mpc.mvs.end()) {
                EXPECT_EQ(doc.us[j], usBefore[j]) << "input " << j << " is no MV";
            }
        {
            std::mt19937 rng(static_cast<unsigned>(cycle) + 100);
            std::uniform_real_distribution<double> any(-0.05, 0.05);
            Eigen::VectorXd x(xc.size());
            for (Eigen::Index k = 0; k < x.size(); ++k)
                x[k] = any(rng);
            const Eigen::VectorXd f = Evaluate(est::MpcResiduals, x, static_cast<int>(pc.A.rows()));
            double yScale = 1.0;
            for (int i : mpc.taken)
                yScale = std::max(yScale, std::fabs(doc.m_yEstHist[slot][i]));
            const double diff = MaxAbs(f - (pc.A * x + pc.b));
            EXPECT_LE(diff, 64 * DBL_EPSILON * yScale * 2.2);
        }
    }
    EXPECT_GT(boundsMet, 0) << "no move at a bound: the bounded step is not exercised";
}

const LoopCase kLoopCases[] = {
    {"NormalisedValues", 0.0, 0.0, 0.0, 0.0},
    {"EngineeringUnits", 100.0, 50.0, 50.0, 12.5},
};

INSTANTIATE_TEST_SUITE_P(Estimation, ClosedLoopOptimum, ::testing::ValuesIn(kLoopCases), CaseName());

}  // namespace
