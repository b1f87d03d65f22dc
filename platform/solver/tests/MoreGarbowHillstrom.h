// The 18 nonlinear least-squares problems of the MINPACK-1 test suite (Moré,
// Garbow & Hillstrom, "Testing unconstrained optimization software", ACM TOMS
// 7 (1981)), with their analytic Jacobians.
#pragma once

#include <string>
#include <vector>

namespace solvertest {

struct MghProblem {
    int id = 0;          // 1..18 in the paper's order of the MINPACK-1 suite
    const char* name = "";
    int n = 0;
    int m = 0;
    std::vector<double> x0;
    double optimalNorm = -1;  // ||F|| at the published minimum (-1: not checked)
};

// Every (problem, n, m) the MINPACK-1 driver runs, with how many of the starts
// x0, 10 x0, 100 x0 it tries.
struct MghRun {
    MghProblem problem;
    int starts = 1;
};
std::vector<MghRun> MinpackDriverRuns();

// F (m values) and the m x n column-major Jacobian at x.
void MghResiduals(const MghProblem& p, const double* x, double* f);
void MghJacobian(const MghProblem& p, const double* x, double* jac);

// The driver's start for factor 1, 10, 100: factor x0, or factor itself in
// every entry when x0 is zero.
std::vector<double> MghStart(const MghProblem& p, double factor);

}  // namespace solvertest
