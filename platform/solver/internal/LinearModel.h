// The linear model of F around the current point, in reduced and scaled form.
//
// The variables are scaled by D = diag(d_j), d_j = l_j / ||F(x0)||: l_j the
// running maximum over the linearisations so far of ||J(:, j)||_2 (Moré 1978,
// MINPACK's diag), so that l_j s_j is what the step in variable j does to F,
// and ||F(x0)|| (1 when it is 0) the size of F at the start point. A scaled
// step z = D s is then a share of the start residual: rescaling a variable
// (x_j = S y_j scales column j by S and s_j by 1/S) leaves z as it is, and
// with it the region on z and the stop on the region's size. In the scaled
// variables the Jacobian is J D^-1, whose columns have comparable norms
// however differently the variables are scaled; every rank decision is taken
// there, so no direction is dropped because its column is small next to
// another.
//
// The model is kept for F / U, U its unit: a Householder QR (blocked) of
//   Js = J D^-1 / U,
// followed by a column-pivoted QR of the n x n factor only when its diagonal
// shows a near dependence, gives
//
//   Js P = Q R,   ||F + J s||^2 / U^2 = ||R P^T z + c||^2 + rest,
//   c = the leading n entries of Q^T F / U,
//
// so every trial step works on R, P and c only. U is ||F(x0)|| times a power
// of two, chosen afresh at every linearisation: ||F(x0)|| while ||F|| or
// some column of J D^-1 (what a unit step in z does to F) is still within
// 2^-64 of it, else the power of two at the larger of the two. Then c and
// the longest column of Js are at most about 1 and one of them about 1,
// however far F and J have fallen since the start: nothing the step computes
// overflows or underflows where F and J are finite. The change of unit is
// exact, and leaves z, D and the region as they are. As in MINPACK, only an exact zero on R's diagonal counts
// as rank deficiency: a graded Js (rows of very different size) has tiny but
// accurate diagonal entries, and the direction they carry can hold most of
// the residual.
//
// All arrays are borrowed from the handle's workspace; the factorisations
// themselves are temporaries of one call.
#pragma once

namespace trsolver::internal {

struct LinearModel {
    int n = 0;                 // variables
    double* diag = nullptr;    // n: the scaling D (kept across linearisations)
    double fscale = 1;         // ||F(x0)||, 1 when it is 0: the unit of D
    double unit = 1;           // U = fscale 2^unitShift: the unit of F in R and c
    int unitShift = 0;         // <= 0
    bool scaled = false;       // D holds the first linearisation's column norms
    double* r = nullptr;       // n x n, column-major: R of Js P = Q R (strict lower part: scratch)
    int* perm = nullptr;       // n: column k of R belongs to variable perm[k]
    double* c = nullptr;       // n: leading entries of Q^T F / unit
    double* factorNorm = nullptr;  // n: column norms of the Jacobian R was made from
    double* rp = nullptr;      // n x n: R P^T, columns in variable order (bounded only)
    int rank = 0;              // leading columns of R with a nonzero diagonal
    int unreachable = 0;       // nonzero columns left out of R: beyond reach (BeyondReach)
    // The triangle of Rp's free columns as the last bounded step left them
    // (bounded only): Rp's columns freeOrder[0..freeCount-1] are Q freeR, freeR
    // upper triangular, freeCount x freeCount column-major; freeCount -1: none.
    double* freeR = nullptr;   // room for n x n
    int* freeOrder = nullptr;  // room for n
    int freeCount = -1;
};

// Whether a column of norm columnNorm is too short for a step in the
// doubles to take F's part along it away: that step, ||F|| over the norm,
// would exceed 2^1020 (and overflow the arithmetic around it). Such a column
// is left out of the factor, and no step counts as the model's minimiser.
bool BeyondReach(double fnorm, double columnNorm);

// Linearises at the current point from the m x n column-major Jacobian, its
// column norms (n values) and the residual vector f of norm fnorm; updates D
// and chooses U. fscale must be set before the first call. May throw
// std::bad_alloc (temporaries).
void Linearize(const double* fjac, const double* f, double fnorm, int m, const double* columnNorm,
               LinearModel& model);

// Updates D from the column norms of the Jacobian (Linearize does so too).
void UpdateScaling(const double* columnNorm, LinearModel& model);

// The Gauss-Newton step of a new Jacobian J (and residuals f, of norm fnorm)
// at a nearby point, min ||J s + f||, by conjugate gradients on the normal
// equations (CGLS) preconditioned with the current factor: when J is close to
// the Jacobian the factor was made from, J (D U)^-1 P R^-1 is close to
// orthonormal and a few iterations suffice. The iterations work on f / fnorm,
// so their figures are of order 1 whatever the size of F. Writes z = D s
// (variable order) and jz = J s / fnorm (m); false (nothing usable) when R is
// rank deficient or the gradient of the preconditioned problem fell neither
// by the factor tolerance nor below floor ||J s + f|| (rounding level) within
// maxIterations.
bool PreconditionedGaussNewton(const double* fjac, const double* f, double fnorm, int m,
                               const LinearModel& model, double tolerance, double floor,
                               int maxIterations, double* z, double* jz);

// The same with every variable whose state (n values) is not 0, free, kept
// where it is (z_j = 0), from the bounded model's Rp: the triangle of its free
// columns preconditions J's free columns. It is the one the last bounded step
// left (freeR) when that step ended with the same free variables, else they
// are triangulated afresh (an n x n_free QR, small beside one of J). False
// also when those columns are dependent.
bool PreconditionedGaussNewtonOnFree(const double* fjac, const double* f, double fnorm, int m,
                                     const LinearModel& model, const signed char* state,
                                     double tolerance, double floor, int maxIterations,
                                     double* z, double* jz);

// v = R P^T z for a scaled step z in variable order (n values each).
void ApplyModel(const LinearModel& model, const double* z, double* v);

}  // namespace trsolver::internal
