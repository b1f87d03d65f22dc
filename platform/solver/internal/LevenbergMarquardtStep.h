// Trial step of the unbounded problem: the Euclidean trust-region subproblem
//
//   min ||Rp s + c||_2  subject to  ||s||_2 <= delta
//
// (Moré 1978; Nocedal & Wright 4.3). Inside the region the Gauss-Newton step
// is the answer. Otherwise s(lambda) = -(Rp^T Rp + lambda I)^{-1} Rp^T c with
// the lambda > 0 at which ||s(lambda)|| = delta; in the singular basis
// Rp = U diag(sigma) V^T, with cu = U^T c,
//
//   s(lambda) = -V p(lambda),  p_i = sigma_i cu_i / (sigma_i^2 + lambda),
//   psi(lambda) = ||p(lambda)||_2,
//
// and lambda solves 1/psi(lambda) = 1/delta by safeguarded Newton steps,
//
//   lambda+ = lambda + (psi/delta - 1) psi^2 / sum_i p_i^2 / (sigma_i^2 + lambda),
//
// inside the bracket [lo, hi] that starts as [0, ||Rp^T c|| / delta]
// (psi(lambda) <= ||Rp^T c|| / lambda).
#pragma once

#include "internal/LinearModel.h"

namespace trsolver::internal {

// Writes the step into step (n values) and returns the decrease the model
// predicts, ||c||^2 - ||Rp s + c||^2 >= 0. tolerance: relative accuracy of
// ||s|| = delta; maxIterations bounds the Newton steps (the step then comes
// from the bracket's upper end, which is always inside the region).
double LevenbergMarquardtStep(LinearModel& model, double delta, double tolerance,
                              int maxIterations, double* step);

}  // namespace trsolver::internal
