// The linear model of F around the current point, in reduced form.
//
// A column-pivoted Householder QR, J P = Q R, turns the m x n model into an
// n x n one:
//
//   ||F + J s||^2 = ||Rp s + c||^2 + (||F||^2 - ||c||^2),   Rp = R P^T,
//   c = the leading n entries of Q^T F,
//
// so every trial step works on Rp and c only, and the decrease the model
// predicts for a step s is ||c||^2 - ||Rp s + c||^2. The Gauss-Newton step
// (the model's unconstrained minimiser) is solved once per linearisation; the
// SVD of Rp is computed only when a Levenberg-Marquardt step needs it.
//
// All arrays are borrowed from the handle's workspace; the factorisations
// themselves are temporaries of one call, so nothing is held between calls
// that the workspace does not already count.
#pragma once

namespace trsolver::internal {

struct LinearModel {
    int n = 0;                 // variables
    double* rp = nullptr;      // n x n, column-major: R P^T (J = Q Rp)
    double* c = nullptr;       // n: leading entries of Q^T F
    double* gnStep = nullptr;  // n: Gauss-Newton step, basic solution on the numerical rank
    double gnNorm = 0;         // ||gnStep||_2
    double gnPred2 = 0;        // ||F||^2 - ||F + J gnStep||^2 = ||c(0:rank)||^2
    int rank = 0;              // numerical rank of J (pivoted QR threshold n u |R_00|)
    bool svdReady = false;     // v, sigma, cu belong to the current Rp
    double* v = nullptr;       // n x n: right singular vectors of Rp (unbounded problems only)
    double* sigma = nullptr;   // n: singular values of Rp, descending
    double* cu = nullptr;      // n: U^T c, the model's right-hand side in the singular basis
};

// Linearises at the current point from the m x n column-major Jacobian and the
// residual vector f. May throw std::bad_alloc (factorisation temporaries).
void Linearize(const double* fjac, const double* f, int m, LinearModel& model);

// Computes the SVD Rp = U diag(sigma) V^T once per linearisation.
void EnsureSvd(LinearModel& model);

}  // namespace trsolver::internal
