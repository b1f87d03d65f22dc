// The state behind a solver handle: problem, progress of the reverse-
// communication loop, and the workspace of one solve.
//
// The struct and its workspace are two blocks from mkl_malloc, so the live
// block count shows a handle until it is deleted. Eigen's factorisations are
// temporaries of one call and hold nothing between calls.
#pragma once

#include "TrustRegionSolver.h"
#include "internal/LinearModel.h"

namespace trsolver {

namespace internal {

// Where the reverse-communication loop stands: what the caller was last asked for.
enum class Phase {
    kStart,           // nothing asked yet
    kWantStartF,      // asked for F at the starting point
    kWantJacobian,    // asked for J at the current (accepted) point
    kWantTrialF,      // asked for F at the trial point x + s
    kIterationEnded,  // told "iteration ended" (request 0)
    kStopped,         // a stop criterion was met; criterion says which
    kFailed,          // F or J held a NaN or infinity where the solver needs it
};

// Trial points remembered, so that no step evaluates one of them again.
constexpr int kRecentPoints = 64;

}  // namespace internal

struct TrState {
    // Problem, fixed at init.
    int n = 0;                    // variables
    int m = 0;                    // residuals
    bool bounded = false;         // created by dtrnlspbc_init
    bool boundsValid = true;      // no NaN in LW, UP and LW <= UP (solve refuses otherwise)
    double* x = nullptr;          // caller's variables; between requests they hold xBest
    double eps[6] = {};           // stop tolerances, copied at init
    double stepPrecision = 0;     // eps[5], 1e-10 when given as 0
    int iter1 = 0;                // limit of outer iterations (trial steps)
    int iter2 = 0;                // limit of inner iterations of one trial step (>= 1)

    // Progress.
    internal::Phase phase = internal::Phase::kStart;
    bool jacobianEndsIteration = false;  // the pending Jacobian follows an accepted step
    int iterations = 0;           // trial steps evaluated, accepted or not
    int criterion = 0;            // stop criterion met, 1..6; 0 while running
    double r1 = 0;                // ||F||_2 at the starting point
    double fnorm = 0;             // ||F||_2 at xBest
    double delta = 0;             // trust-region radius on D s (a share of ||F(x0)||): 2-norm
                                  // unbounded, infinity-norm bounded

    // The trial step of this iteration.
    double stepNorm = 0;          // ||s||_2
    double stepRegionNorm = 0;    // ||D s|| in the region's norm
    double pred2 = 0;             // (||F||^2 - ||F + J s||^2) / ||F||^2, the model's decrease
    double pred2Rounding = 0;     // how far pred2 may be off the model's true decrease
    double slope = 0;             // (J s) . F / ||F||^2, the directional derivative of
                                  // ||F||^2 / 2 relative to ||F||^2
    bool regionActive = false;    // the region cut the step short of the model's minimiser
    bool stepComplete = false;    // the inner solve finished: not stopped by iter2 short of
                                  // the optimum of its problem
    double par = 0;               // Levenberg-Marquardt parameter of the last step (unbounded)
    double ratio = 0;             // actual / predicted decrease of the last trial step
    bool stepReady = false;       // the step above was computed with the Jacobian (no model)
    int recentCount = 0;          // points held in recent
    int recentNext = 0;           // where the next one goes

    // Workspace, one block from mkl_malloc carved into the arrays below.
    void* block = nullptr;
    double* xBest = nullptr;      // n: best point so far (the accepted one)
    double* recent = nullptr;     // n x kRecentPoints: the last trial points evaluated
    double* f = nullptr;          // m: F(xBest)
    double* jz = nullptr;         // m: J s / ||F|| of a step computed without the model
    double* columnNorm = nullptr; // n: ||J(:, j)||_2 at xBest
    double* step = nullptr;       // n: trial step s
    double* scaledStep = nullptr; // n: the same step in the scaled variables, z = D s
    double* lw = nullptr;         // n: copy of the lower bounds (bounded only)
    double* up = nullptr;         // n: copy of the upper bounds (bounded only)
    double* lo = nullptr;         // n: box of the bounded step in z, max(D (LW - x), -delta)
    double* hi = nullptr;         // n: box of the bounded step in z, min(D (UP - x), delta)
    signed char* boundState = nullptr;  // n: BVLS state of each step variable
    internal::LinearModel model;  // linearisation at xBest
};

}  // namespace trsolver
