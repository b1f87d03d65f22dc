// A document without plant link or timer, with a model and a process history
// made by the model itself, for the estimator and controller tests.
#pragma once

#include "CTarvoDoc.h"
#include "DocFixture.h"
#include "TrustRegionSolver.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace estimation_test {

constexpr int NY = CTarvoDoc::NY;
constexpr int NU = CTarvoDoc::NU;
constexpr int NH = CTarvoDoc::NH;

// Test-case names of parameterised tests: the case's `name` field.
struct CaseName {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& p) const
    {
        return p.param.name;
    }
};

// JT_HOME names a fresh folder while this lives (the document reads and
// writes its parameter file there).
using ScopedDataFolder = TempDataFolder;

// First-order impulse responses, distinct per pair, some pairs without effect:
// model[i][j][l] = gain_ij (1 - a_i) a_i^l.
void SetSmoothModel(CTarvoDoc& doc);
void SetZeroModel(CTarvoDoc& doc);

// The estimator's five tunings (m_P1, m_P2, m_Q1, m_Q2, m_R1) distinct per
// output and per tuning, no two alike: a weight taken from another tuning or
// another output moves the optimum.
void SetDistinctTunings(CTarvoDoc& doc);

// Every slot of the measured, estimated and input rings at the given values.
void FillFlatHistory(CTarvoDoc& doc, double y, double u);

// How the simulated process runs.
struct ProcessRun {
    double drift[NY];   // per-sample drift of each output
    double noise;       // std deviation of the measurement noise (0: exact data)
    bool moveInputs;    // inputs step now and then
    unsigned seed;
};

// Fills all 600 slots with a run of the process whose newest sample lies in
// `newestSlot`, by the estimator's own recursion:
//   y(t) = y(t-1) + drift + sum_j sum_l model[i][j][l] (u(t-l) - u(t-l-1)),
// and sets m_histIndex. Measurements are y plus noise; the true y is returned
// through trueY (600 x 7, slot-indexed) when given.
void SimulateProcess(CTarvoDoc& doc, int newestSlot, const ProcessRun& run, double (*trueY)[NY] = nullptr);

// F(x) = A x + f0 of an affine residual callback, read off column by column.
struct Affine {
    Eigen::MatrixXd A;
    Eigen::VectorXd f0;
};
Affine Linearise(trsolver::TrResidualFn fn, int n, int m);
Eigen::VectorXd Evaluate(trsolver::TrResidualFn fn, const Eigen::VectorXd& x, int m);
// argmin ||A x + f0|| by column-pivoting QR.
Eigen::VectorXd DirectLeastSquares(const Affine& problem);
// argmin ||A x + f0|| subject to lw <= x <= up, by cyclic coordinate descent
// (exact on each coordinate; converges for a full-rank A).
Eigen::VectorXd BoxLeastSquares(const Affine& problem, const Eigen::VectorXd& lw, const Eigen::VectorXd& up);

// The document on defaults (no parameter file), with the smooth model read
// and a flat history at 0. TearDown checks that no solver memory is held.
class EstimationTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CTarvoDoc& Doc() { return *m_doc; }
    int Slot() const { return m_doc->m_histIndex; }

    // The document's own Jacobian steps (2e-12, 5e-13). Central differences at
    // such steps carry relative errors near 1e-4, so the solver needs many
    // more iterations and stops within ~1e-7 (estimator) to ~1e-4 (controller
    // moves) of the exact optimum. SetUp uses 1e-7 instead, at which the
    // differences of these affine residuals are exact to ~1e-10.
    void UseDocumentJacobianEps();

    // The estimate of the current slot the controller starts from.
    void SetEstimate(int i, double y, double drift);

    // Sentinels in the members that only the solver's get writes.
    void MarkGetOutputs();
    bool MheGetOutputsUntouched() const;
    bool MpcGetOutputsUntouched() const;

private:
    std::unique_ptr<ScopedDataFolder> m_folder;
    std::unique_ptr<CTarvoDoc> m_doc;
    long m_liveAtStart = 0;
};

}  // namespace estimation_test
