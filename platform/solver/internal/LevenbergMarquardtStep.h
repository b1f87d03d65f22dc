// Trial step of the unbounded problem: the trust-region subproblem in the
// scaled variables z = D s (LinearModel.h),
//
//   min ||R P^T z + c||_2  subject to  ||z||_2 <= delta,
//
// by Moré's method (Moré 1978, MINPACK's lmpar): the Gauss-Newton step (the
// basic solution on the numerical rank) when it fits, else
// z(par) = -(Js^T Js + par I)^-1 Js^T F with ||z(par)|| within 10% of delta,
// par found by safeguarded Newton steps on 1/||z(par)|| = 1/delta. Each trial
// par costs one elimination of sqrt(par) I against R by Givens rotations (no
// decomposition of its own); the par of the previous step is the first guess.
// Rank deficiency counts only where R's diagonal is exactly zero (LinearModel.h).
#pragma once

#include "internal/LinearModel.h"

namespace trsolver::internal {

// The step's figures relative to ||F||^2, so that they are of order 1
// whatever the size of F.
struct LmStep {
    double pred2 = 0;      // (||F||^2 - ||F + J s||^2) / ||F||^2 >= 0
    double slope = 0;      // (J s) . F / ||F||^2
    double scaledNorm = 0; // ||z||_2 = ||D s||_2
};

// Writes the scaled step z (variable order) into z. residual: ||F|| in the
// model's unit, ||F|| / ||F(x0)||. par: in, the previous Levenberg-Marquardt
// parameter; out, the one of this step (0: Gauss-Newton). maxIterations
// bounds the Newton steps on par (at most 10 are needed).
LmStep LevenbergMarquardtStep(LinearModel& model, double delta, double residual, int maxIterations,
                              double* par, double* z);

}  // namespace trsolver::internal
