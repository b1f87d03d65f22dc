// The lines the control cycle logs every tick.
#pragma once

#include "ProcessDimensions.h"

#include <cstdint>
#include <string>

// "MHE at:      0, Δt=15, iter=  7, stop=  3, r1MHE=1.50000E+00, r2MHE=2.50000E-11"
std::string EstimatorLine(int status, double dtMs, int iter, int stop, double r1, double r2);
// "MPC at: " with iterations and stop criterion padded to five places.
std::string ControllerLine(int status, double dtMs, int iter, int stop, double r1, double r2);
// "MPC taking variables: CV 0 set, CV 2 Hi, CV 5 Lo, " (statuses 0 add nothing).
std::string VariablesLine(const uint16_t cvStatus[tarvo::kNumY]);
