// The document's moving-horizon estimator (runMHE) and two-pass
// model-predictive controller (runMPC, runMPC2), and the residual functions
// the trust-region solver calls back.
//
// The solver hands its callbacks nothing but two sizes and two vectors, so
// every problem is kept in the file-scope arrays below (prefix s_). They are
// zero at program start, are never released, and are refilled by the call
// that reads them; the only values that cross a cycle are s_firstMoves (the
// last good first pass's step-0 moves), s_hasPrior (which outputs the
// previous estimator call solved), s_windowGap and s_weightGap (which
// outputs' windows or weights held no number at the last look). Not
// reentrant: one solve at a time, on the cycle's worker thread.
//
// Every solve: allocate x, f, fjac and two n-arrays (64-byte aligned), zero x,
// f and fjac, fill the problem, init, check, answer the solver's requests
// (1: residuals, 2: finite-difference Jacobian) until it stops, get, delete,
// then release the arrays in reverse order. A failure ends the solve with its
// status code (EstimationStatus.h) and is reported only by that code.
#include "CTarvoDoc.h"
#include "ControllerTargets.h"
#include "EstimationInternals.h"
#include "EstimationStatus.h"
#include "TrustRegionSolver.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

using tarvo::kModelLen;
using tarvo::kNumU;
using tarvo::kNumY;
using tarvo::SolveStatus;
using namespace tarvo::estimation;

namespace {

constexpr int kRing = tarvo::kHistLen;
constexpr int kMheVarsPerOutput = 2 * kWindow;        // yHat15, dHat15, then w and v per step
constexpr int kMheResidualsPerOutput = 3 * kWindow;   // two arrival costs + 16 x (3 per row)
constexpr int kMpcResidualsPerMV = kHorizon + 1;      // 15 move penalties + the IRV error
constexpr int kAlignment = 64;                        // bytes, for the solver's arrays

// Request codes of the solver's reverse-communication step.
constexpr int kRequestResiduals = 1;                  // put F(x) into f
constexpr int kRequestJacobian = 2;                   // put the Jacobian at x into fjac
constexpr int kRequestStopFirst = -6;                 // -1..-6: stopped by criterion 1..6
constexpr int kRequestStopLast = -1;

}  // namespace

// --- file-scope working storage ----------------------------------------------
// Estimator (compact output c over the solved outputs, compact input c' over the
// active inputs).
static double s_yWin[kWindow][kNumY] = {};        // [r][c] measured output, r samples before the newest
static double s_du[kMoveRows][kNumU] = {};        // [r][c'] u(newest - r) - u(newest - r - 1)
static double s_yHat[kWindow][kNumY] = {};        // [r][c] estimated output at window row r
static double s_dHat[kWindow][kNumY] = {};        // [r][c] estimated drift (per-sample increment) at row r
static double s_mheModel[kNumY][kNumU][kModelLen] = {};  // [c][c'][lag] solved output x active input
static double s_mheTerm[kMheSteps][kNumY] = {};   // [t][c] model term M[t] of the step into row t:
                                                  //     sum_c' sum_l s_mheModel[c][c'][l] s_du[l+t][c'],
                                                  //     the same for every x, so summed once per call
static double s_wP1[kNumY] = {};                  // arrival-cost weight of yHat[15]: m_P1 / range
static double s_wP2[kNumY] = {};                  // arrival-cost weight of dHat[15]: m_P2 / range
static double s_wQ1[kNumY] = {};                  // output-noise weight: m_Q1 / range
static double s_wQ2[kNumY] = {};                  // drift-noise weight: m_Q2 / range
static double s_wR1[kNumY] = {};                  // measurement-error weight: m_R1 / range
static double s_yPrior[kNumY] = {};               // arrival-cost prior of yHat[15]
static double s_dPrior[kNumY] = {};               // arrival-cost prior of dHat[15]
static uint8_t s_hasPrior[kNumY] = {};            // [i] 1: the previous call solved output i, so
                                                  //     m_yPrior/m_dPrior hold its estimate of the
                                                  //     sample that is now the oldest row
static uint8_t s_windowGap[kNumY] = {};           // [i] 1: output i's window last held a value that
                                                  //     is no number (logged once per such streak)
static uint8_t s_weightGap[kNumY] = {};           // [i] 1: output i's weights were last no numbers
                                                  //     (logged once per such streak)
// Controller (compact c over the taken outputs, u over the MVs).
static double s_ref[kHorizon][kNumY] = {};        // [k][c] reference of taken output c after step k
static double s_mpcModelMV[kNumY][kNumU][kModelLen] = {};  // [c][u][lag] taken output x MV
static double s_mpcModelU[kNumY][kNumU][kModelLen] = {};   // [c][c'][lag] taken output x active input
static double s_yNow[kNumY] = {};                 // estimate of taken output c at the newest sample
static double s_dNow[kNumY] = {};                 // estimated drift of taken output c, per sample
static double s_wE[kNumY] = {};                   // tracking weight of taken output c
static double s_uNow[kNumU] = {};                 // value of MV u the plant reported this cycle
static double s_uIrv[kNumU] = {};                 // IRV target of MV u
static double s_wF[kNumU] = {};                   // move weight of MV u
static double s_wG[kNumU] = {};                   // IRV weight of MV u (0 where uIrvSel is off)
static double s_mpcOffset[kHorizon][kNumY] = {};  // [k][c] tracking error of step k without planned
                                                  //     moves: estimate, drift and past moves less the
                                                  //     reference; the same for every x, so summed once
                                                  //     per pass
static double s_mpcGain[kNumU][kHorizon][kNumY] = {};  // [u][q][c] s_mpcModelMV[c][u][q], output
                                                  //     innermost for the residuals' inner loop
static double s_mpcStepGain[kNumU][kHorizon][kNumY] = {};  // [u][p][c] sum of s_mpcGain[u][q][c] over
                                                  //     q <= p: what one move does to g p steps on
static double s_mpcBaseX[kHorizon * kNumU] = {};  // the last point MpcResiduals evaluated in full ...
static double s_mpcBaseG[kHorizon][kNumY] = {};   // ... and the moves' share g(k) there
static bool s_mpcBaseValid = false;               // false: no such point in this pass
static double s_firstMoves[kNumU] = {};           // step-0 moves of the last successful first pass
static double* s_x = nullptr;                     // move vector, s_nMpc doubles, runMPC .. runMPC2
// Counts and sizes.
static int s_ny = 0;                              // outputs in the estimator's problem
static int s_nu = 0;                              // active inputs (uBad 0)
static int s_nMhe = 0;                            // estimator variables, 32 s_ny
static int s_mMhe = 0;                            // estimator residuals, 48 s_ny
static int s_nyc = 0;                             // outputs taken by the current controller pass
static int s_nuc = 0;                             // MVs (uBad 0 and uDV 0)
static int s_nMpc = 0;                            // controller variables, 15 s_nuc
static int s_mMpc = 0;                            // controller residuals, 15 s_nyc + 16 s_nuc
static uint8_t s_yNotTaken[kNumY] = {};           // [i] 1: the current pass does not track output i
static uint8_t s_uNotMV[kNumU] = {};              // [j] 1: input j is no MV

namespace {

// --- the solver frame -----------------------------------------------------------

// One least-squares problem as the solver sees it. lw and up are null for
// the unbounded solver.
struct SolverProblem {
    int n;                              // variables
    int m;                              // residuals
    double* x;                          // start (zeros) in, solution out
    double* f;                          // residual vector, m values
    double* fjac;                       // Jacobian, m x n column-major
    const double* lw;                   // lower bounds, n values
    const double* up;                   // upper bounds, n values
    const double* eps;                  // the six stop tolerances
    int iter1;                          // outer iteration limit
    int iter2;                          // iteration limit of one trial step
    double jacEps;                      // finite-difference precision
    trsolver::TrResidualFn residuals;   // F
};

// The document members that get fills.
struct SolverReport {
    int32_t* iterations;
    int32_t* criterion;
    double* r1;  // ||F|| at the start
    double* r2;  // ||F|| at the solution
};

// Check findings in the bounded solver's order: handle, fjac, fvec, LW, UP,
// eps. The first nonzero entry decides the status.
constexpr int kCheckEntries = 6;
constexpr SolveStatus kCheckStatus[kCheckEntries] = {
    tarvo::kInvalidHandle,      tarvo::kInvalidJacobian,    tarvo::kInvalidResiduals,
    tarvo::kInvalidLowerBounds, tarvo::kInvalidUpperBounds, tarvo::kInvalidTolerances,
};
// Where the unbounded check's entries (handle, fjac, fvec, eps) sit in that order.
constexpr int kUnboundedCheckEntries = 4;
constexpr int kUnboundedCheckSlot[kUnboundedCheckEntries] = {0, 1, 2, 5};

double* AllocateDoubles(size_t count)
{
    return static_cast<double*>(trsolver::mkl_malloc(count * sizeof(double), kAlignment));
}

void Release(double*& block)
{
    if (block != nullptr)
        trsolver::mkl_free(block);
    block = nullptr;
}

void Zero(double* a, size_t count)
{
    for (size_t k = 0; k < count; ++k)
        a[k] = 0.0;
}

size_t Count(int n) { return static_cast<size_t>(n); }

// Check, the request loop and get, on a handle that init set up.
SolveStatus CheckAndSolve(trsolver::TrHandle& handle, const SolverProblem& p, const SolverReport& out)
{
    const bool bounded = p.lw != nullptr;
    int n = p.n;
    int m = p.m;

    // Check sees F at the start point: a NaN or an infinity in the data (an
    // unreadable measurement, a weight or target of inf) is reported as an
    // invalid residual vector instead of being carried into the solution.
    p.residuals(&m, &n, p.x, p.f);

    int info[kCheckEntries] = {};
    int rc;
    if (bounded) {
        rc = trsolver::dtrnlspbc_check(&handle, &n, &m, p.fjac, p.f, p.lw, p.up, p.eps, info);
    } else {
        int unboundedInfo[kUnboundedCheckEntries] = {};
        rc = trsolver::dtrnlsp_check(&handle, &n, &m, p.fjac, p.f, p.eps, unboundedInfo);
        for (int k = 0; k < kUnboundedCheckEntries; ++k)
            info[kUnboundedCheckSlot[k]] = unboundedInfo[k];
    }
    if (rc != trsolver::kTrSuccess)
        return tarvo::kCheckFailed;
    for (int k = 0; k < kCheckEntries; ++k)
        if (info[k] != 0)
            return kCheckStatus[k];

    const auto solve = bounded ? trsolver::dtrnlspbc_solve : trsolver::dtrnlsp_solve;
    int request = 0;
    for (;;) {
        if (solve(&handle, p.f, p.fjac, &request) != trsolver::kTrSuccess)
            return tarvo::kSolveStepFailed;
        if (request >= kRequestStopFirst && request <= kRequestStopLast)
            break;
        if (request == kRequestResiduals) {
            p.residuals(&m, &n, p.x, p.f);
        } else if (request == kRequestJacobian) {
            if (trsolver::djacobi(p.residuals, &n, &m, p.fjac, p.x, &p.jacEps) != trsolver::kTrSuccess)
                return tarvo::kJacobianFailed;
        }
    }

    const auto get = bounded ? trsolver::dtrnlspbc_get : trsolver::dtrnlsp_get;
    if (get(&handle, out.iterations, out.criterion, out.r1, out.r2) != trsolver::kTrSuccess)
        return tarvo::kGetFailed;
    return tarvo::kSolveOk;
}

// Init, CheckAndSolve, delete. The handle is returned on every path after a
// successful init (a failed step must not leave solver memory behind for the
// next cycle); the failure's own status is kept.
SolveStatus Solve(const SolverProblem& p, const SolverReport& out)
{
    const bool bounded = p.lw != nullptr;
    const double rs = 0.0;  // the solver's default first trust-region size
    trsolver::TrHandle handle = nullptr;
    const int rc = bounded
        ? trsolver::dtrnlspbc_init(&handle, &p.n, &p.m, p.x, p.lw, p.up, p.eps, &p.iter1, &p.iter2, &rs)
        : trsolver::dtrnlsp_init(&handle, &p.n, &p.m, p.x, p.eps, &p.iter1, &p.iter2, &rs);
    if (rc != trsolver::kTrSuccess)
        return tarvo::kInitFailed;

    const auto release = bounded ? trsolver::dtrnlspbc_delete : trsolver::dtrnlsp_delete;
    const SolveStatus status = CheckAndSolve(handle, p, out);
    if (status != tarvo::kSolveOk) {
        release(&handle);
        return status;
    }
    return release(&handle) == trsolver::kTrSuccess ? tarvo::kSolveOk : tarvo::kDeleteFailed;
}

// Slot r samples before `slot`, walking back through the ring.
int SlotBefore(int slot, int r) { return ((slot - r) % kRing + kRing) % kRing; }

// --- estimator set-up ------------------------------------------------------------

// Whether every measurement in output i's window is a number.
bool WindowHoldsNumbers(const CTarvoDoc& doc, int slot, int i)
{
    for (int r = 0; r < kWindow; ++r)
        if (!std::isfinite(doc.m_yHist[SlotBefore(slot, r)][i]))
            return false;
    return true;
}

// Whether output i's weights (tuning / (ymheHI - ymheLO)) are numbers, which
// a range of 0 or a tuning value that is no number rules out.
bool WeightsAreNumbers(const CTarvoDoc& doc, int i)
{
    const double range = doc.ymheHI[i] - doc.ymheLO[i];
    for (double tuning : {doc.m_P1[i], doc.m_P2[i], doc.m_Q1[i], doc.m_Q2[i], doc.m_R1[i]})
        if (!std::isfinite(tuning / range))
            return false;
    return true;
}

// Whether output i can enter the estimator's problem: its measurement is good,
// its weights are numbers and its window holds numbers only.
bool EstimatorTakesOutput(const CTarvoDoc& doc, int slot, int i)
{
    return doc.yBad[i] == 0 && WeightsAreNumbers(doc, i) && WindowHoldsNumbers(doc, slot, i);
}

// A good output that fails `holds` is left out of the estimate; that is
// logged once, in the cycle it starts, and again only after a cycle in which
// the output passed. streak[i] remembers the failure of the last look. A bad
// output is not looked at.
template <class Test>
void LogLeftOut(CTarvoDoc& doc, uint8_t (&streak)[kNumY], const char* reason, Test holds)
{
    for (int i = 0; i < kNumY; ++i) {
        if (doc.yBad[i] != 0)
            continue;
        const bool fails = !holds(i);
        if (fails && streak[i] == 0)
            doc.AddMessage("MHE leaving out CV " + std::to_string(i) + ": " + reason);
        streak[i] = fails ? 1 : 0;
    }
}

// A window value that is no number keeps its output out as long as it stays
// in the window (16 cycles); weights that are no numbers as long as the
// tuning or range stays so.
void LogLeftOutOutputs(CTarvoDoc& doc, int slot)
{
    LogLeftOut(doc, s_windowGap, "window not a number",
               [&doc, slot](int i) { return WindowHoldsNumbers(doc, slot, i); });
    LogLeftOut(doc, s_weightGap, "weights not numbers",
               [&doc](int i) { return WeightsAreNumbers(doc, i); });
}

// Weights, priors and the bound copies of every solved output (compact c).
void FillMheWeights(const CTarvoDoc& doc, const bool (&solved)[kNumY], double* lower, double* upper)
{
    int c = 0;
    for (int i = 0; i < kNumY; ++i) {
        if (!solved[i])
            continue;
        upper[c] = doc.ymheHI[i];
        lower[c] = doc.ymheLO[i];
        const double range = upper[c] - lower[c];
        s_wP1[c] = doc.m_P1[i] / range;
        s_wP2[c] = doc.m_P2[i] / range;
        s_wQ1[c] = doc.m_Q1[i] / range;
        s_wQ2[c] = doc.m_Q2[i] / range;
        s_wR1[c] = doc.m_R1[i] / range;
        s_yPrior[c] = doc.m_yPrior[i];
        s_dPrior[c] = doc.m_dPrior[i];
        ++c;
    }
}

// Window rows 0 (newest) .. 15 of every solved output.
void FillWindow(const CTarvoDoc& doc, int slot, const bool (&solved)[kNumY])
{
    int c = 0;
    for (int i = 0; i < kNumY; ++i) {
        if (!solved[i])
            continue;
        int s = slot;
        for (int r = 0; r < kWindow; ++r) {
            s_yWin[r][c] = doc.m_yHist[s][i];
            s = s == 0 ? kRing - 1 : s - 1;
        }
        ++c;
    }
}

// Moves of every active input: row r = u(slot - r) - u(slot - r - 1).
void FillInputMoves(const CTarvoDoc& doc, int slot)
{
    int c = 0;
    for (int j = 0; j < kNumU; ++j) {
        if (doc.uBad[j] != 0)
            continue;
        int s = slot;
        for (int r = 0; r < kMoveRows; ++r) {
            const int p = s == 0 ? kRing - 1 : s - 1;
            s_du[r][c] = doc.m_uHist[s][j] - doc.m_uHist[p][j];
            s = p;
        }
        ++c;
    }
}

void FillMheModel(const CTarvoDoc& doc, const bool (&solved)[kNumY])
{
    int c = 0;
    for (int i = 0; i < kNumY; ++i) {
        if (!solved[i])
            continue;
        int cu = 0;
        for (int j = 0; j < kNumU; ++j) {
            if (doc.uBad[j] != 0)
                continue;
            for (int l = 0; l < kModelLen; ++l)
                s_mheModel[c][cu][l] = doc.m_model[i][j][l];
            ++cu;
        }
        ++c;
    }
}

// M[t] of every solved output, in the order c' then l, as the recursion uses it.
void FillMheModelTerms()
{
    for (int t = 0; t < kMheSteps; ++t) {
        for (int c = 0; c < s_ny; ++c) {
            double model = 0.0;
            for (int cu = 0; cu < s_nu; ++cu)
                for (int l = 0; l < kModelLen; ++l)
                    model = model + s_mheModel[c][cu][l] * s_du[l + t][cu];
            s_mheTerm[t][c] = model;
        }
    }
}

// --- controller set-up -------------------------------------------------------------

// Output i over the horizon from this cycle's estimate, without further moves:
//   p(k) = p(k-1) + d [+ sum_u model[i][j_u][k] * firstMoves[u]]
//          + sum_c' sum_{q=0}^{13-k} model[i][j_c'][k+q+1] * du[q][c']
// The bracketed term (the first pass's step-0 moves, arriving at step 0) is
// the second pass's only.
void OpenLoopPrediction(const CTarvoDoc& doc, int slot, int i, bool withFirstMoves,
                        double (&prediction)[kHorizon])
{
    double p = doc.m_yEstHist[slot][i];
    const double d = doc.m_dEstHist[slot][i];
    for (int k = 0; k < kHorizon; ++k) {
        p = p + d;
        if (withFirstMoves) {
            int u = 0;
            for (int j = 0; j < kNumU; ++j) {
                if (s_uNotMV[j] != 0)
                    continue;
                p = p + doc.m_model[i][j][k] * s_firstMoves[u];
                ++u;
            }
        }
        int cu = 0;
        for (int j = 0; j < kNumU; ++j) {
            if (doc.uBad[j] != 0)
                continue;
            for (int q = 0; q <= kHorizon - 2 - k; ++q)
                p = p + doc.m_model[i][j][k + q + 1] * s_du[q][cu];
            ++cu;
        }
        prediction[k] = p;
    }
}

// CV selection of one pass: which outputs are tracked and toward which
// reference. The second pass sees the first pass's moves in its open-loop
// tests and records its choice in m_cvStatus.
void SelectOutputs(CTarvoDoc& doc, int slot, bool secondPass)
{
    s_nyc = 0;
    for (int i = 0; i < kNumY; ++i) {
        s_yNotTaken[i] = 1;
        if (secondPass)
            doc.m_cvStatus[i] = kCvNotTaken;
        const uint16_t type = doc.m_type[i];
        if (doc.yBad[i] != 0 || doc.yOff[i] != 0 || type < kTypeSetpoint || type > kTypeBoth)
            continue;

        const double yEst = doc.m_yEstHist[slot][i];
        const float yc = static_cast<float>(yEst);
        double prediction[kHorizon] = {};
        if (type != kTypeSetpoint)
            OpenLoopPrediction(doc, slot, i, secondPass, prediction);
        const CvChoice choice =
            ChooseCvTarget(type, yc, static_cast<float>(doc.ys[i]), doc.ysH[i], doc.ysL[i], prediction);
        if (secondPass)
            doc.m_cvStatus[i] = choice.status;
        if (!choice.taken)
            continue;

        // ref(k) = yc + (1 - exp(-4 (k+1) / ysTraj)) (yt - yc), from the single-precision values
        const int c = s_nyc;
        const double ycWide = static_cast<double>(yc);
        const double ytWide = static_cast<double>(choice.target);
        for (int k = 0; k < kHorizon; ++k) {
            const double e = TrajectoryDecay(k, doc.ysTraj[i]);
            s_ref[k][c] = (1.0 - e) * (ytWide - ycWide) + ycWide;
        }
        s_wE[c] = doc.m_E[i];
        s_dNow[c] = doc.m_dEstHist[slot][i];
        s_yNow[c] = yEst;
        s_yNotTaken[i] = 0;
        ++s_nyc;
    }
}

// The MVs: inputs that are good and no disturbance variable.
void SelectMVs(const CTarvoDoc& doc)
{
    s_nuc = 0;
    for (int j = 0; j < kNumU; ++j) {
        if (doc.uBad[j] == 0 && doc.uDV[j] == 0) {
            s_uNotMV[j] = 0;
            ++s_nuc;
        } else {
            s_uNotMV[j] = 1;
        }
    }
}

void SetControllerSizes()
{
    s_nMpc = kHorizon * s_nuc;
    s_mMpc = kHorizon * s_nyc + kMpcResidualsPerMV * s_nuc;
}

// Per-MV data and the move bounds, step-major:
//   UP[nuc k + u] = exp(-4 (k+1) / usTraj) * up,  LW[nuc k + u] = exp(...) * lo.
void FillMoveData(const CTarvoDoc& doc, int slot, double* lw, double* up)
{
    MoveRange range[kNumU] = {};
    double timeConstant[kNumU] = {};
    int u = 0;
    for (int j = 0; j < kNumU; ++j) {
        if (s_uNotMV[j] != 0)
            continue;
        s_uNow[u] = doc.m_uHist[slot][j];
        range[u] = MoveLimits(s_uNow[u], doc.umpcHI[j], doc.umpcLO[j], doc.DumpcHI[j], doc.DumpcLO[j]);
        s_uIrv[u] = doc.usIrv[j];
        s_wF[u] = doc.m_F[j];
        s_wG[u] = doc.uIrvSel[j] != 0 ? doc.m_G[j] : 0.0;
        timeConstant[u] = doc.usTraj[j];
        ++u;
    }
    for (int k = 0; k < kHorizon; ++k) {
        for (int v = 0; v < s_nuc; ++v) {
            const double g = TrajectoryDecay(k, timeConstant[v]);
            up[s_nuc * k + v] = g * range[v].up;
            lw[s_nuc * k + v] = g * range[v].lo;
        }
    }
}

void PackControllerModels(const CTarvoDoc& doc)
{
    int c = 0;
    for (int i = 0; i < kNumY; ++i) {
        if (s_yNotTaken[i] != 0)
            continue;
        int cu = 0;
        int u = 0;
        for (int j = 0; j < kNumU; ++j) {
            for (int l = 0; l < kModelLen; ++l) {
                if (doc.uBad[j] == 0)
                    s_mpcModelU[c][cu][l] = doc.m_model[i][j][l];
                if (s_uNotMV[j] == 0)
                    s_mpcModelMV[c][u][l] = doc.m_model[i][j][l];
            }
            if (doc.uBad[j] == 0)
                ++cu;
            if (s_uNotMV[j] == 0)
                ++u;
        }
        ++c;
    }
}

// What MpcResiduals reads in another arrangement: the tracking error that
// the planned moves do not change (it does not depend on x, and the Jacobian
// alone asks for 2n evaluations) and the MV coefficients output-innermost.
//   p0(k) = p0(k-1) + dNow + sum_c' sum_{q=0}^{13-k} modelU[c][c'][k+q+1] du[q][c'],
//   p0(-1) = yNow,  offset[k][c] = p0(k) - ref[k][c].
void FillControllerTerms()
{
    for (int c = 0; c < s_nyc; ++c) {
        double p = s_yNow[c];
        for (int k = 0; k < kHorizon; ++k) {
            double pastMoves = 0.0;
            for (int cu = 0; cu < s_nu; ++cu)
                for (int q = 0; q <= kHorizon - 2 - k; ++q)
                    pastMoves = pastMoves + s_mpcModelU[c][cu][k + q + 1] * s_du[q][cu];
            p = (p + s_dNow[c]) + pastMoves;
            s_mpcOffset[k][c] = p - s_ref[k][c];
        }
    }
    // Zeros past the taken outputs: the residuals' inner loop always runs over
    // all seven, which lets the compiler keep the seven sums in registers.
    for (int u = 0; u < s_nuc; ++u)
        for (int q = 0; q < kHorizon; ++q)
            for (int c = 0; c < kNumY; ++c)
                s_mpcGain[u][q][c] = c < s_nyc ? s_mpcModelMV[c][u][q] : 0.0;
    for (int u = 0; u < s_nuc; ++u)
        for (int c = 0; c < kNumY; ++c) {
            double step = 0.0;
            for (int q = 0; q < kHorizon; ++q) {
                step = step + s_mpcGain[u][q][c];
                s_mpcStepGain[u][q][c] = step;
            }
        }
    s_mpcBaseValid = false;
}

// Allocation, set-up, solve of one controller pass on s_x (allocated by the
// caller). f, fjac, LW and UP are the pass's own.
SolveStatus SolveControllerPass(CTarvoDoc& doc, int slot, double*& f, double*& fjac, double*& lw,
                                double*& up, const SolverReport& report)
{
    const size_t n = Count(s_nMpc);
    const size_t m = Count(s_mMpc);
    if ((f = AllocateDoubles(m)) == nullptr || (fjac = AllocateDoubles(m * n)) == nullptr ||
        (lw = AllocateDoubles(n)) == nullptr || (up = AllocateDoubles(n)) == nullptr || s_x == nullptr)
        return tarvo::kAllocationFailed;
    Zero(s_x, n);
    Zero(f, m);
    Zero(fjac, m * n);

    FillMoveData(doc, slot, lw, up);
    PackControllerModels(doc);
    FillControllerTerms();

    const SolverProblem problem{s_nMpc, s_mMpc, s_x, f, fjac, lw, up, doc.epsMPC,
                                doc.m_mpcIter1, doc.m_mpcIter2, doc.jac_epsMPC, MpcResiduals};
    return Solve(problem, report);
}

}  // namespace

// --- residuals ------------------------------------------------------------------------

namespace tarvo::estimation {

// Estimator residuals. Variables of solved output c (k = 0..14 the step from
// row 15 - k to row 14 - k):
//   x[c] = yHat[15], x[ny + c] = dHat[15],
//   x[2 ny (k+1) + c] = w_k (output noise), x[2 ny (k+1) + ny + c] = v_k (drift noise).
// Process model along the window, t = 14 - k:
//   yHat[t] = ((yHat[t+1] + M[t]) + dHat[t+1]) + w_k,   dHat[t] = dHat[t+1] + v_k,
//   M[t] = sum_c' sum_l model[c][c'][l] du[l + t][c'] (s_mheTerm, summed by runMHE:
//   it does not depend on x, and the Jacobian alone asks for 2n evaluations).
// Residuals:
//   f[c]      = wP1 (yHat[15] - yPrior),  f[ny + c] = wP2 (dHat[15] - dPrior),
//   f[2ny + c] = wR1 (yWin[15] - yHat[15]),
//   f[3ny(k+1) + c] = wQ1 w_k,  f[3ny(k+1) + ny + c] = wQ2 v_k,
//   f[3ny(k+1) + 2ny + c] = wR1 (yWin[t] - yHat[t]).
void MheResiduals(int* /*m*/, int* /*n*/, double* x, double* f)
{
    const int ny = s_ny;
    for (int c = 0; c < ny; ++c) {
        s_yHat[kWindow - 1][c] = x[c];
        s_dHat[kWindow - 1][c] = x[ny + c];
        f[c] = s_wP1[c] * (x[c] - s_yPrior[c]);
        f[ny + c] = s_wP2[c] * (x[ny + c] - s_dPrior[c]);
        f[2 * ny + c] = s_wR1[c] * (s_yWin[kWindow - 1][c] - x[c]);
    }
    for (int k = 0; k < kMheSteps; ++k) {
        const int t = kMheSteps - 1 - k;
        const int var = 2 * ny * (k + 1);
        const int row = 3 * ny * (k + 1);
        for (int c = 0; c < ny; ++c) {
            const double model = s_mheTerm[t][c];
            const double w = x[var + c];
            const double v = x[var + ny + c];
            f[row + c] = s_wQ1[c] * w;
            s_yHat[t][c] = ((s_yHat[t + 1][c] + model) + s_dHat[t + 1][c]) + w;
            f[row + ny + c] = s_wQ2[c] * v;
            s_dHat[t][c] = s_dHat[t + 1][c] + v;
            f[row + 2 * ny + c] = s_wR1[c] * (s_yWin[t][c] - s_yHat[t][c]);
        }
    }
}

// Controller residuals. x[nuc k + u] is the move of MV u at step k. Prediction
// of taken output c, p(-1) = yNow:
//   p(k) = p(k-1) + dNow + sum_u sum_{q=0}^{k} modelMV[c][u][q] x[nuc (k-q) + u]
//                        + sum_c' sum_{q=0}^{13-k} modelU[c][c'][k+q+1] du[q][c'].
// Everything but the planned moves' share is summed once per pass into
// s_mpcOffset (FillControllerTerms), so a call sums only the moves' share,
//   g(k) = g(k-1) + sum_u sum_{q=0}^{k} modelMV[c][u][q] x[nuc (k-q) + u],
// and the tracking error is offset + g. g is small next to the outputs'
// values, so its rounding, which is all that differs between two calls,
// stays small as well: the finite-difference Jacobian sees the moves' effect
// and not the rounding of an output near 400. The outputs form the inner
// loop, so their sums run side by side.
// The finite-difference Jacobian asks for 2n points that differ from the
// last point evaluated in full in one move only. A move that changes by delta
// changes g(k) by delta times the step gain (the gains summed up to k - j,
// j the move's step) from its own step on, so such a point costs one pass
// over the outputs instead of the whole convolution; the difference between
// two such points is then delta's share alone, without the rounding of two
// separate sums.
// Residuals:
//   f[nyc k + c]                 = wE (p(k) - ref[k][c])       tracking, step-major
//   f[15 nyc + nuc k + u]        = wF x[nuc k + u]              move penalty
//   f[15 (nyc + nuc) + u]        = wG ((S_u + uNow) - uIrv),  S_u = sum_k x[nuc k + u]
void MpcResiduals(int* /*m*/, int* /*n*/, double* x, double* f)
{
    const int nyc = s_nyc;
    const int nuc = s_nuc;
    const int n = kHorizon * nuc;
    int changed = -1;  // the one move that differs from the base point
    int differing = s_mpcBaseValid ? 0 : 2;
    for (int v = 0; v < n && differing < 2; ++v) {
        if (!(x[v] == s_mpcBaseX[v])) {
            changed = v;
            ++differing;
        }
    }
    if (differing >= 2) {
        double g[kNumY] = {};
        for (int k = 0; k < kHorizon; ++k) {
            for (int u = 0; u < nuc; ++u) {
                for (int q = 0; q <= k; ++q) {
                    const double move = x[nuc * (k - q) + u];
                    const double* gain = s_mpcGain[u][q];
                    for (int c = 0; c < kNumY; ++c)
                        g[c] = g[c] + gain[c] * move;
                }
            }
            for (int c = 0; c < kNumY; ++c)
                s_mpcBaseG[k][c] = g[c];
        }
        std::copy(x, x + n, s_mpcBaseX);
        s_mpcBaseValid = true;
        differing = 0;
    }
    const int firstStep = differing == 0 ? kHorizon : changed / nuc;
    for (int k = 0; k < firstStep; ++k)
        for (int c = 0; c < nyc; ++c)
            f[nyc * k + c] = s_wE[c] * (s_mpcOffset[k][c] + s_mpcBaseG[k][c]);
    if (differing == 1) {
        const double delta = x[changed] - s_mpcBaseX[changed];
        const int u = changed % nuc;
        for (int k = firstStep; k < kHorizon; ++k) {
            const double* step = s_mpcStepGain[u][k - firstStep];
            for (int c = 0; c < nyc; ++c)
                f[nyc * k + c] = s_wE[c] * (s_mpcOffset[k][c] + (s_mpcBaseG[k][c] + delta * step[c]));
        }
    }
    double sum[kNumU] = {};
    for (int k = 0; k < kHorizon; ++k) {
        for (int u = 0; u < nuc; ++u) {
            f[kHorizon * nyc + nuc * k + u] = s_wF[u] * x[nuc * k + u];
            sum[u] = sum[u] + x[nuc * k + u];
        }
    }
    for (int u = 0; u < nuc; ++u)
        f[kHorizon * (nyc + nuc) + u] = s_wG[u] * ((sum[u] + s_uNow[u]) - s_uIrv[u]);
}

}  // namespace tarvo::estimation

// --- the estimator -----------------------------------------------------------------------

int CTarvoDoc::runMHE()
{
    const int slot = m_histIndex;

    // Until a solve says otherwise the estimate is the measurement and the
    // drift 0. The arrival cost of an output weighs the oldest row against the
    // previous call's estimate of that very sample (row 14 then, row 15 now);
    // where the previous call did not solve the output there is none, and the
    // newest measurement with drift 0 stands in.
    for (int i = 0; i < NY; ++i) {
        m_yEstHist[slot][i] = m_yHist[slot][i];
        m_dEstHist[slot][i] = 0.0;
        if (s_hasPrior[i] == 0) {
            m_yPrior[i] = m_yHist[slot][i];
            m_dPrior[i] = 0.0;
        }
        s_hasPrior[i] = 0;
    }
    if (m_modelRead == 0)
        return tarvo::kNoModel;

    LogLeftOutOutputs(*this, slot);
    bool solved[kNumY] = {};
    s_ny = 0;
    for (int i = 0; i < NY; ++i) {
        solved[i] = EstimatorTakesOutput(*this, slot, i);
        if (solved[i])
            ++s_ny;
    }
    s_nu = 0;
    for (int j = 0; j < NU; ++j)
        if (uBad[j] == 0)
            ++s_nu;
    s_nMhe = kMheVarsPerOutput * s_ny;
    s_mMhe = kMheResidualsPerOutput * s_ny;

    const size_t n = Count(s_nMhe);
    const size_t m = Count(s_mMhe);
    double* x = nullptr;
    double* f = nullptr;
    double* fjac = nullptr;
    double* lower = nullptr;  // copy of ymheLO per solved output (not used by the solver)
    double* upper = nullptr;  // copy of ymheHI per solved output
    SolveStatus status = tarvo::kAllocationFailed;
    if ((x = AllocateDoubles(n)) != nullptr && (f = AllocateDoubles(m)) != nullptr &&
        (fjac = AllocateDoubles(m * n)) != nullptr && (lower = AllocateDoubles(n)) != nullptr &&
        (upper = AllocateDoubles(n)) != nullptr) {
        Zero(x, n);
        Zero(f, m);
        Zero(fjac, m * n);

        FillMheWeights(*this, solved, lower, upper);
        FillWindow(*this, slot, solved);
        FillInputMoves(*this, slot);
        FillMheModel(*this, solved);
        FillMheModelTerms();

        const SolverProblem problem{s_nMhe, s_mMhe, x, f, fjac, nullptr, nullptr, epsMHE,
                                    m_mheIter1, m_mheIter2, jac_epsMHE, MheResiduals};
        status = Solve(problem, SolverReport{&m_mheIter, &m_mheStop, &r1MHE, &r2MHE});
    }

    if (status == tarvo::kSolveOk) {
        // The last evaluation may have been at a trial or perturbed point.
        int mm = s_mMhe;
        int nn = s_nMhe;
        MheResiduals(&mm, &nn, x, f);
        int c = 0;
        for (int i = 0; i < NY; ++i) {
            if (!solved[i])
                continue;
            m_yEstHist[slot][i] = s_yHat[0][c];
            m_dEstHist[slot][i] = s_dHat[0][c];
            // Row 14 is the oldest row of the next call's window.
            m_yPrior[i] = s_yHat[kWindow - 2][c];
            m_dPrior[i] = s_dHat[kWindow - 2][c];
            s_hasPrior[i] = 1;
            ++c;
        }
    }

    Release(upper);
    Release(lower);
    Release(fjac);
    Release(f);
    Release(x);
    trsolver::mkl_free_buffers();
    return status;
}

// --- the controller --------------------------------------------------------------------

// First pass: select, solve from zero moves, keep the step-0 moves of a
// successful solve in s_firstMoves, then run the second pass on the same s_x.
// The controller's status is the second pass's.
int CTarvoDoc::runMPC()
{
    const int slot = m_histIndex;
    SelectOutputs(*this, slot, false);
    SelectMVs(*this);
    SetControllerSizes();

    assert(s_x == nullptr && "s_x lives only from runMPC to the end of runMPC2");
    double* f = nullptr;
    double* fjac = nullptr;
    double* lw = nullptr;
    double* up = nullptr;
    SolveStatus status = tarvo::kAllocationFailed;
    if ((s_x = AllocateDoubles(Count(s_nMpc))) != nullptr)
        status = SolveControllerPass(*this, slot, f, fjac, lw, up,
                                     SolverReport{&m_mpcIter, &m_mpcStop, &r1MPC, &r2MPC});
    if (status == tarvo::kSolveOk)
        for (int u = 0; u < s_nuc; ++u)
            s_firstMoves[u] = s_x[u];

    Release(up);
    Release(lw);
    Release(fjac);
    Release(f);
    return runMPC2();
}

// Second pass: select again with the first moves in the open-loop tests
// (recording m_cvStatus), solve from zero moves and apply the step-0 move of
// every MV to us. The later planned moves are dropped.
int CTarvoDoc::runMPC2()
{
    const int slot = m_histIndex;
    SelectOutputs(*this, slot, true);
    SetControllerSizes();

    double* f = nullptr;
    double* fjac = nullptr;
    double* lw = nullptr;
    double* up = nullptr;
    const SolveStatus status = SolveControllerPass(*this, slot, f, fjac, lw, up,
                                                   SolverReport{&m_mpcIter, &m_mpcStop, &r1MPC1, &r2MPC1});
    if (status == tarvo::kSolveOk) {
        int u = 0;
        for (int j = 0; j < NU; ++j) {
            if (s_uNotMV[j] != 0)
                continue;
            us[j] = us[j] + s_x[u];
            ++u;
        }
    }

    Release(up);
    Release(lw);
    Release(fjac);
    Release(f);
    Release(s_x);
    trsolver::mkl_free_buffers();
    return status;
}

// --- read-only views for tests and benchmarks --------------------------------------------

namespace tarvo::estimation {

const WindowArray& YWindow() { return s_yWin; }
const MoveArray& InputMoves() { return s_du; }
const WindowArray& YHat() { return s_yHat; }
const WindowArray& DHat() { return s_dHat; }
const ModelArray& MheModel() { return s_mheModel; }
const double* MheWeight(int which)
{
    static const double* const weights[] = {s_wP1, s_wP2, s_wQ1, s_wQ2, s_wR1};
    return weights[which];
}
const double* YPrior() { return s_yPrior; }
const double* DPrior() { return s_dPrior; }
bool HasPrior(int i) { return s_hasPrior[i] != 0; }
int MheOutputs() { return s_ny; }
int ActiveInputs() { return s_nu; }
int MheVariables() { return s_nMhe; }
int MheResidualCount() { return s_mMhe; }

const ReferenceArray& Reference() { return s_ref; }
const ModelArray& MpcModelMV() { return s_mpcModelMV; }
const ModelArray& MpcModelU() { return s_mpcModelU; }
const double* TrackingWeight() { return s_wE; }
const double* MoveWeight() { return s_wF; }
const double* IrvWeight() { return s_wG; }
const double* YNow() { return s_yNow; }
const double* DNow() { return s_dNow; }
const double* UNow() { return s_uNow; }
const double* UIrv() { return s_uIrv; }
const double* FirstMoves() { return s_firstMoves; }
const uint8_t* YNotTaken() { return s_yNotTaken; }
const uint8_t* UNotMV() { return s_uNotMV; }
const double* MoveVector() { return s_x; }
int TakenOutputs() { return s_nyc; }
int MVs() { return s_nuc; }
int MpcVariables() { return s_nMpc; }
int MpcResidualCount() { return s_mMpc; }

}  // namespace tarvo::estimation
