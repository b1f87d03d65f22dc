/*
 * Runs the trust-region solvers' reverse-communication loop for tests. RunSolver picks the bounded
 * or unbounded entry points by whether lw is empty, then calls init, then check. It calls solve
 * repeatedly and answers request 1 with F at x and request 2 with J, either the exact one or
 * djacobi's through s_problem. A small stage machine checks that each request may follow the ones
 * before, and the run ends with get and delete. ResidualNorm and RescaledVariable derive figures
 * and problems from a Problem without the solver.
 */
#include "SolverDriver.h"

#include <gtest/gtest.h>

#include <cmath>

namespace solvertest {

namespace {

// djacobi takes a plain function pointer, which carries no closure, so the problem is reached
// through this pointer. RunSolver sets it for the length of one run, so only one run may use it at
// a time.
const Problem* s_problem = nullptr;  // the problem djacobi's callback evaluates

// m and n are ignored because the problem's own sizes govern its evaluation.
void Residuals(int* m, int* n, double* x, double* f)
{
    (void)m;
    (void)n;
    s_problem->residuals(x, f);
}

// Where the protocol stands: which requests may come next. An iteration is
// either 1 (F at the trial point), then 2 when the step was accepted, then 0;
// or a lone 0, when its trial step could not be formed: nothing is evaluated,
// x stays. Both begin where an iteration may begin: after the start's 1 and 2
// or after the 0 that ended the iteration before.
enum class Stage { kBegin, kStartF, kStartJ, kTrialF, kTrialJ, kEnded };

// For example, the requests 1,2,1,2,0,0 walk kBegin, kStartF, kStartJ, kTrialF, kTrialJ, kEnded,
// kEnded. The last 0 is a lone 0, and a negative request, the stop, is allowed only where an
// iteration may begin.
bool Allowed(Stage stage, int request)
{
    switch (stage) {
    case Stage::kBegin:
        return request == 1;
    case Stage::kStartF:
        return request == 2;
    case Stage::kStartJ:
    case Stage::kEnded:
        return request == 1 || request == 0 || request < 0;
    case Stage::kTrialF:
        return request == 2 || request == 0;
    case Stage::kTrialJ:
        return request == 0;
    }
    return false;
}

// Negative requests never get here, because the loop breaks on them first.
Stage Next(Stage stage, int request)
{
    if (request == 0)
        return Stage::kEnded;
    if (request == 1)
        return stage == Stage::kBegin ? Stage::kStartF : Stage::kTrialF;
    return stage == Stage::kStartF ? Stage::kStartJ : Stage::kTrialJ;
}

}  // namespace

double ResidualNorm(const Problem& problem, const std::vector<double>& x)
{
    std::vector<double> f(static_cast<size_t>(problem.m));
    problem.residuals(x.data(), f.data());
    double sum = 0;
    for (double v : f)
        sum += v * v;
    return std::sqrt(sum);
}

// Column j scales by the chain rule: dF/dy_j = scale * dF/dx_j. For example, with scale 1e6 a
// start x_j = 2 becomes y_j = 2e-6.
Problem RescaledVariable(const Problem& problem, int j, double scale)
{
    Problem p = problem;
    const auto unscaled = [j, scale](const double* y, int n) {
        std::vector<double> x(y, y + n);
        x[static_cast<size_t>(j)] = scale * y[j];
        return x;
    };
    // The original problem is captured by value, so the result does not depend on the caller's
    // object staying alive.
    p.residuals = [problem, unscaled](const double* y, double* f) {
        problem.residuals(unscaled(y, problem.n).data(), f);
    };
    if (problem.jacobian)
        p.jacobian = [problem, unscaled, j, scale](const double* y, double* jac) {
            problem.jacobian(unscaled(y, problem.n).data(), jac);
            double* column = jac + static_cast<size_t>(problem.m) * static_cast<size_t>(j);
            for (int i = 0; i < problem.m; ++i)
                column[i] *= scale;
        };
    p.x0[static_cast<size_t>(j)] /= scale;
    // Bounds are divided only when present, and up is taken to have lw's size.
    if (!p.lw.empty()) {
        p.lw[static_cast<size_t>(j)] /= scale;
        p.up[static_cast<size_t>(j)] /= scale;
    }
    return p;
}

Outcome RunSolver(const Problem& problem, const Settings& settings)
{
    using namespace trsolver;
    Outcome out;
    s_problem = &problem;
    const bool bounded = !problem.lw.empty();
    const size_t n = static_cast<size_t>(problem.n);
    const size_t m = static_cast<size_t>(problem.m);
    // Exactly sized heap arrays: AddressSanitizer catches any access past them.
    std::vector<double> x(problem.x0);
    std::vector<double> f(m, 0.0);
    std::vector<double> jac(m * n, 0.0);
    const std::vector<double> eps(settings.eps.begin(), settings.eps.end());

    TrHandle handle = nullptr;
    const int init = bounded ? dtrnlspbc_init(&handle, &problem.n, &problem.m, x.data(),
                                              problem.lw.data(), problem.up.data(), eps.data(),
                                              &settings.iter1, &settings.iter2, &settings.rs)
                             : dtrnlsp_init(&handle, &problem.n, &problem.m, x.data(), eps.data(),
                                            &settings.iter1, &settings.iter2, &settings.rs);
    EXPECT_EQ(init, kTrSuccess);
    // If init fails, the Outcome keeps its defaults, such as criterion -1.
    if (init != kTrSuccess)
        return out;
    // Entries are preset to -1, so any entry the check leaves unwritten fails the zero
    // expectation.
    std::vector<int> info(bounded ? 6 : 4, -1);
    const int check = bounded ? dtrnlspbc_check(&handle, &problem.n, &problem.m, jac.data(),
                                                f.data(), problem.lw.data(), problem.up.data(),
                                                eps.data(), info.data())
                              : dtrnlsp_check(&handle, &problem.n, &problem.m, jac.data(), f.data(),
                                              eps.data(), info.data());
    EXPECT_EQ(check, kTrSuccess);
    for (int v : info)
        EXPECT_EQ(v, 0);

    Stage stage = Stage::kBegin;
    int request = 0;
    // Holds x as it was before the current request, so that a lone 0 can be shown to leave x
    // unmoved.
    std::vector<double> xBefore = x;
    // This cap ends the test if the solver never stops; out.request then holds the last request.
    constexpr int kMaxCalls = 2000000;
    for (int call = 0; call < kMaxCalls; ++call) {
        out.solveStatus = bounded ? dtrnlspbc_solve(&handle, f.data(), jac.data(), &request)
                                  : dtrnlsp_solve(&handle, f.data(), jac.data(), &request);
        if (out.solveStatus != kTrSuccess)
            break;
        EXPECT_TRUE(Allowed(stage, request)) << "request " << request << " at call " << call;
        if (request < 0)
            break;
        // A 0 after kTrialF or kTrialJ closes a normal iteration. Only a 0 after kStartJ or kEnded
        // is an iteration with no trial evaluation.
        if (request == 0 && (stage == Stage::kStartJ || stage == Stage::kEnded)) {
            ++out.failedIterations;
            EXPECT_EQ(x, xBefore) << "an iteration without evaluation moved x, call " << call;
        }
        xBefore = x;
        stage = Next(stage, request);
        if (request == 1) {
            if (bounded) {
                for (size_t i = 0; i < n; ++i) {
                    EXPECT_GE(x[i], problem.lw[i]) << "variable " << i;
                    EXPECT_LE(x[i], problem.up[i]) << "variable " << i;
                }
            }
            // The start point is recorded too, which is why trialEvaluations below subtracts one;
            // with no request 1 at all it is -1.
            out.evaluatedPoints.push_back(x);
            problem.residuals(x.data(), f.data());
        } else if (request == 2) {
            ++out.jacobians;
            if (problem.jacobian) {
                problem.jacobian(x.data(), jac.data());
            } else {
                const int status = djacobi(Residuals, &problem.n, &problem.m, jac.data(), x.data(),
                                           &settings.jacEps);
                EXPECT_EQ(status, kTrSuccess);
            }
        }
    }
    out.request = request;
    out.trialEvaluations = static_cast<int>(out.evaluatedPoints.size()) - 1;
    out.x = x;
    out.fAtStop = f;
    EXPECT_EQ(bounded ? dtrnlspbc_get(&handle, &out.iterations, &out.criterion, &out.r1, &out.r2)
                      : dtrnlsp_get(&handle, &out.iterations, &out.criterion, &out.r1, &out.r2),
              kTrSuccess);
    // The expectation below requires delete to set the handle to null.
    EXPECT_EQ(bounded ? dtrnlspbc_delete(&handle) : dtrnlsp_delete(&handle), kTrSuccess);
    EXPECT_EQ(handle, nullptr);
    s_problem = nullptr;
    return out;
}

}  // namespace solvertest
