#include "ModelGrid.h"

#include <algorithm>
#include <cmath>

namespace tarvo::console::models {

PairResponse ComputeResponse(const Coefficients& a)
{
    PairResponse response;
    double gain = 0;
    for (double coefficient : a) gain += coefficient;
    response.gain = gain;
    // Dividing by a zero gain has no meaning, and a gain that is not finite
    // would turn every share into 0 or NaN: either way no curve.
    if (gain == 0 || !std::isfinite(gain)) return response;
    response.normalised = true;

    double p = 0;
    for (int t = 0; t < kModelLen; ++t) {
        const double share = 100.0 * a[static_cast<size_t>(t)] / gain;
        p = t == 0 ? share : p + share;
        const size_t k = static_cast<size_t>(t);
        response.valid[k] = std::isfinite(p);
        if (!response.valid[k]) continue;
        const double bounded = std::clamp(p, -static_cast<double>(kPercentLimit),
                                          static_cast<double>(kPercentLimit));
        response.percent[k] = static_cast<int>(std::lround(bounded));
        if (t >= 1 && response.percent[k] == 0) response.deadIndex = t + 1;
    }
    return response;
}

QPoint CellOrigin(int i, int j) { return {kCellWidth * j, kCellHeight * i}; }

QPoint CurvePoint(int i, int j, int t, int percent)
{
    const QPoint origin = CellOrigin(i, j);
    return {origin.x() + 1 + kPixelsPerCoefficient * t, origin.y() + kZeroPercentRow - percent};
}

QString DeadTimeText(const PairResponse& response)
{
    if (!response.normalised) return QStringLiteral("deadTime=--");
    return QStringLiteral("deadTime=%1").arg(kPixelsPerCoefficient * response.deadIndex);
}

// QString::asprintf writes numbers in the "C" locale whatever the process's.
QString GainText(double gain) { return QString::asprintf("Kp=%.4f", gain); }

}  // namespace tarvo::console::models
