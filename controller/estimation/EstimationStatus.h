// Status codes returned by the estimator (runMHE) and the controller passes
// (runMPC, runMPC2), stored per ring slot in m_mheStatus / m_mpcStatus and
// shown in the log and the records. The values are the codes the operator
// sees; never renumber them.
#pragma once

namespace tarvo {

enum SolveStatus : int {
    kSolveOk = 0,               // solved; the results were written
    kNoModel = -2,              // estimator only: m_modelRead is 0
    kAllocationFailed = 1,      // an allocation returned null (also: no variables at all)
    kInitFailed = 2,            // the solver's init refused the problem
    kCheckFailed = 3,           // the solver's check did not run
    kInvalidHandle = 4,         // check: the handle
    kInvalidJacobian = 5,       // check: the Jacobian array
    kInvalidResiduals = 6,      // check: the residual vector (a NaN or infinity in F(x0))
    kInvalidLowerBounds = 7,    // check: LW (controller only)
    kInvalidUpperBounds = 8,    // check: UP (controller only)
    kInvalidTolerances = 9,     // check: the six stop tolerances
    kSolveStepFailed = 10,      // a reverse-communication step failed
    kJacobianFailed = 11,       // the finite-difference Jacobian was refused (eps <= 0)
    kGetFailed = 12,            // the solver's get failed
    kDeleteFailed = 13,         // the solver's delete failed
};

// A status-ring slot that no run has written.
constexpr int kStatusNotWritten = -1;

}  // namespace tarvo
