/*
 * Works out, from the page height, the name block's top, which output a click in that block hits,
 * the status trace's row, and four-decimal text.
 */
#include "EstimateLayout.h"

#include "ChartFrame.h"
#include "ProcessDimensions.h"

namespace tarvo::console::estimate {

// For H = 402: 402 / 4 truncates to 100, and 100 - 36 = 64.
int NameBlockTop(int height) { return height / 4 - kNameOffset; }

std::optional<int> NameHit(int y, int height)
{
    return tarvo::ui::LabelBlockHit(y, NameBlockTop(height), kNumY);
}

std::optional<int> StatusRow(int status, int height)
{
    return tarvo::ui::ValueToRow(static_cast<double>(status), kStatusTop, kStatusBottom,
                                 tarvo::ui::ChartBand{0, height});
}

// QString::number is not locale-aware: always '.'.
QString Fixed4(double value) { return QString::number(value, 'f', 4); }

}  // namespace tarvo::console::estimate
