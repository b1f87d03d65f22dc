// The estimator's and controller's file-scope working storage, read-only, and
// their residual callbacks, for tests and benchmarks. The solver calls the
// callbacks with nothing but sizes and two vectors, so every problem lives at
// file scope in Estimation.cpp; nothing here may be used by production code.
//
// Between two calls the storage holds the problem of the last solve: after
// runMHE the estimator's window, moves, model, weights and priors; after
// runMPC the second pass's selection, reference, weights and packed models.
#pragma once

#include "ControllerTargets.h"
#include "ProcessDimensions.h"

#include <cstdint>

namespace tarvo::estimation {

constexpr int kWindow = 16;     // estimation window: rows 0 (newest) .. 15 (oldest)
constexpr int kMoveRows = 61;   // input-move history rows
constexpr int kMheSteps = kWindow - 1;  // process-model steps across the window

using WindowArray = double[kWindow][kNumY];          // [row][compact output]
using MoveArray = double[kMoveRows][kNumU];          // [row][compact input]
using ModelArray = double[kNumY][kNumU][kModelLen];  // [output][input][lag]
using ReferenceArray = double[kHorizon][kNumY];      // [step][taken output]

// Residual callbacks (the solver's TrResidualFn). m and n are not read: the
// sizes come from the file-scope counts. x is read only; f gets m values.
// MheResiduals also leaves the trajectories of x in YHat() and DHat().
void MheResiduals(int* m, int* n, double* x, double* f);
void MpcResiduals(int* m, int* n, double* x, double* f);

// --- estimator --------------------------------------------------------------
const WindowArray& YWindow();         // s_yWin: measured outputs of the window
const MoveArray& InputMoves();        // s_du: moves of the active inputs
const WindowArray& YHat();            // s_yHat: estimated outputs along the window
const WindowArray& DHat();            // s_dHat: estimated drift along the window
const ModelArray& MheModel();         // s_mheModel: solved outputs x active inputs
const double* MheWeight(int which);   // s_wP1, s_wP2, s_wQ1, s_wQ2, s_wR1 for which = 0..4
const double* YPrior();               // s_yPrior: arrival-cost prior of each solved output
const double* DPrior();               // s_dPrior: ... of its drift
bool HasPrior(int i);                 // s_hasPrior[i]: output i's prior is last cycle's estimate
int MheOutputs();                     // s_ny: outputs in the estimator's problem
int ActiveInputs();                   // s_nu
int MheVariables();                   // s_nMhe = 32 s_ny
int MheResidualCount();               // s_mMhe = 48 s_ny

// --- controller -------------------------------------------------------------
const ReferenceArray& Reference();    // s_ref
const ModelArray& MpcModelMV();       // s_mpcModelMV: taken outputs x MVs
const ModelArray& MpcModelU();        // s_mpcModelU: taken outputs x active inputs
const double* TrackingWeight();       // s_wE
const double* MoveWeight();           // s_wF
const double* IrvWeight();            // s_wG
const double* YNow();                 // s_yNow
const double* DNow();                 // s_dNow
const double* UNow();                 // s_uNow
const double* UIrv();                 // s_uIrv
const double* FirstMoves();           // s_firstMoves: step-0 moves of the last good first pass
const uint8_t* YNotTaken();           // s_yNotTaken, full output index
const uint8_t* UNotMV();              // s_uNotMV, full input index
const double* MoveVector();           // s_x: null between controller runs
int TakenOutputs();                   // s_nyc
int MVs();                            // s_nuc
int MpcVariables();                   // s_nMpc = 15 s_nuc
int MpcResidualCount();               // s_mMpc = 15 s_nyc + 16 s_nuc

}  // namespace tarvo::estimation
