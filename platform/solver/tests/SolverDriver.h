// Test driver for the reverse-communication solvers: answers the requests,
// checks the protocol on the way, and reports what get returned.
#pragma once

#include "TrustRegionSolver.h"

#include <array>
#include <functional>
#include <vector>

namespace solvertest {

struct Problem {
    int n = 0;
    int m = 0;
    std::function<void(const double* x, double* f)> residuals;
    // Exact Jacobian (m x n, column-major); empty: djacobi with Settings::jacEps.
    std::function<void(const double* x, double* jac)> jacobian;
    std::vector<double> lw;  // both empty: unbounded
    std::vector<double> up;
    std::vector<double> x0;
};

struct Settings {
    std::array<double, 6> eps{1e-11, 1e-11, 1e-11, 1e-11, 1e-11, 1e-11};
    int iter1 = 50000;
    int iter2 = 5000;
    double rs = 0;
    double jacEps = 2e-12;
};

struct Outcome {
    int solveStatus = 0;        // of the last solve call
    int request = 0;            // last request
    std::vector<double> x;      // caller's x after the stop
    std::vector<double> fAtStop;  // fvec after the stop
    int iterations = -1;
    int criterion = -1;
    double r1 = -1;
    double r2 = -1;
    int trialEvaluations = 0;   // requests 1 after the first
    int failedIterations = 0;   // iterations without a trial step: a lone request 0
    int jacobians = 0;          // requests 2
    std::vector<std::vector<double>> evaluatedPoints;  // x of every request 1
};

// Runs init, check, the solve loop, get and delete. Protocol faults are
// reported as gtest failures.
Outcome RunSolver(const Problem& problem, const Settings& settings);

double ResidualNorm(const Problem& problem, const std::vector<double>& x);

// The same problem in other units of variable j: x_j = scale * y_j. Its
// column of J, its start and its bounds scale accordingly.
Problem RescaledVariable(const Problem& problem, int j, double scale);

}  // namespace solvertest
