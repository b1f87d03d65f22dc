// Trust-region nonlinear least squares with reverse communication.
//
//   minimise ||F(x)||_2^2 over x in R^n, F: R^n -> R^m, m >= n,
//   optionally with LW <= x <= UP element by element.
//
// Call sequence: init, check, then solve in a loop answering its requests
// (1: put F(x) into fvec; 2: put the m x n Jacobian, column-major, into fjac;
// 0: call again; -1..-6: stopped, criterion = -request), then get, delete.
// Every routine returns kTrSuccess, kTrInvalidOption or kTrOutOfMemory; solve
// returns kTrInvalidOption when F at the start or J holds a NaN or infinity.
//
// Stop tolerances eps[0..5]:
//   eps[0]  criterion 2: trust-region radius Delta < eps[0]
//   eps[1]  criterion 3: ||F(x)||_2 < eps[1]
//   eps[2]  criterion 4: some column j has ||J(:,j)||_2 < eps[2]
//   eps[3]  criterion 5: trial step ||s||_2 < eps[3]
//   eps[4]  criterion 6: ||F(x)||_2 - ||F(x) + J s||_2 < eps[4]
//   eps[5]  precision of the trial step (0: 1e-10)
// An entry 0 in eps[0..4] disables that criterion; iter1 reached: criterion 1.
// A region of 0, or a trial step that leaves every component of x as it is,
// stops with criterion 2 whatever eps[0] is.
//
// A trial is accepted exactly when its ||F||_2 lies below the one at the
// current x, both computed as the r2 that get reports; every other trial is
// rejected and narrows the region, and a trial point among the last 64
// evaluated is not asked for again.
#pragma once

#include <cstddef>

namespace trsolver {

constexpr int kTrSuccess = 1501;
constexpr int kTrInvalidOption = 1502;
constexpr int kTrOutOfMemory = 1503;

struct TrState;                 // one problem's state
using TrHandle = TrState*;      // null before init and after delete

// Residual function for djacobi: fills f (m values) from x (n values).
using TrResidualFn = void (*)(int* m, int* n, double* x, double* f);

// Unbounded problem. x, eps are the caller's and stay borrowed until delete;
// x is changed in place. rs <= 0: initial radius 100.
int dtrnlsp_init(TrHandle* handle, const int* n, const int* m, double* x, const double* eps,
                 const int* iter1, const int* iter2, const double* rs);
// info[0..3]: handle, fjac, fvec, eps; 0 valid, 1 null, 2 NaN, 3 infinity, 4 eps negative.
int dtrnlsp_check(TrHandle* handle, const int* n, const int* m, const double* fjac,
                  const double* fvec, const double* eps, int* info);
int dtrnlsp_solve(TrHandle* handle, double* fvec, double* fjac, int* request);
// iterations done, criterion met (1..6), ||F|| at the start and at the returned x.
int dtrnlsp_get(TrHandle* handle, int* iterations, int* criterion, double* r1, double* r2);
int dtrnlsp_delete(TrHandle* handle);

// Bounded problem: as above with LW <= x <= UP (borrowed until delete); a start
// outside the box is projected into it; every requested evaluation is inside.
int dtrnlspbc_init(TrHandle* handle, const int* n, const int* m, double* x, const double* LW,
                   const double* UP, const double* eps, const int* iter1, const int* iter2,
                   const double* rs);
// info[0..5]: handle, fjac, fvec, LW, UP, eps; LW/UP also 4 when some LW > UP.
int dtrnlspbc_check(TrHandle* handle, const int* n, const int* m, const double* fjac,
                    const double* fvec, const double* LW, const double* UP, const double* eps,
                    int* info);
int dtrnlspbc_solve(TrHandle* handle, double* fvec, double* fjac, int* request);
int dtrnlspbc_get(TrHandle* handle, int* iterations, int* criterion, double* r1, double* r2);
int dtrnlspbc_delete(TrHandle* handle);

// Central-difference Jacobian: column j = (F(x + h e_j) - F(x - h e_j)) / (2h),
// h = max(eps, cbrt(DBL_EPSILON)) * max(1, |x_j|): eps is the precision asked
// of the Jacobian, and no step below cbrt(DBL_EPSILON) (~6.06e-6) gives more.
// 2n calls of fcn on this thread; x is restored bit for bit.
// n, m, eps must be > 0, else kTrInvalidOption and fjac untouched.
int djacobi(TrResidualFn fcn, const int* n, const int* m, double* fjac, double* x, const double* eps);

// 64-byte aligned (or `alignment`, a power of two >= 64) blocks; 0 bytes -> null.
void* mkl_malloc(size_t bytes, int alignment);
void mkl_free(void* block);         // null is harmless
void mkl_free_buffers();            // returns memory the solver keeps between calls

// Allocation count of live solver memory (blocks from mkl_malloc plus the
// solver's own), for tests and benchmarks that show nothing is held.
long LiveAllocations();

}  // namespace trsolver
