#include "CycleLog.h"

#include "CLocaleText.h"

using tarvo::FormatC;

// The formats are the C library's, in the "C" locale whatever the process's;
// U+0394 (GREEK CAPITAL LETTER DELTA) stands before the t.
std::string EstimatorLine(int status, double dtMs, int iter, int stop, double r1, double r2)
{
    return FormatC("MHE at:  %5d, \u0394t=%.0f, iter=%3d, stop=%3d, r1MHE=%.5E, r2MHE=%.5E",
                  status, dtMs, iter, stop, r1, r2);
}

std::string ControllerLine(int status, double dtMs, int iter, int stop, double r1, double r2)
{
    return FormatC("MPC at:  %5d, \u0394t=%.0f, iter=%5d, stop=%5d, r1MPC=%.5E, r2MPC=%.5E",
                  status, dtMs, iter, stop, r1, r2);
}

std::string VariablesLine(const uint16_t cvStatus[tarvo::kNumY])
{
    static const char* const kWord[] = {"", "set", "Hi", "Lo"};
    std::string line = "MPC taking variables: ";
    for (int i = 0; i < tarvo::kNumY; ++i)
        if (cvStatus[i] >= 1 && cvStatus[i] <= 3)
            line += FormatC("CV %d %s, ", i, kWord[cvStatus[i]]);
    return line;
}
