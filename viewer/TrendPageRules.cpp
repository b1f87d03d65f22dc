#include "TrendPageRules.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace tarvo::viewer {

int RecordOfPoint(int last, int k)
{
    const int record = last - k;
    return record >= 0 ? record : -1;
}

int TracePointCount(int last)
{
    return std::clamp(last + 1, 0, kTracePoints);
}

int ScrolledLast(int last, int count, int x, int plotWidth)
{
    if (count <= 0)
        return 0;
    const int half = plotWidth / 2;
    int next = last;
    if (x < half)
        next = std::max(last - kScrollRecords, kLowestScrolledLast);
    else if (x > half)
        next = last + kScrollRecords;
    return std::clamp(next, 0, count - 1);
}

int MovedCursor(int cursor, int last, int x, int plotWidth, int step)
{
    if (x >= plotWidth)
        return last;
    if (step <= 0)
        return std::clamp(cursor, 0, last);
    // x < plotWidth, so the distance is positive and the quotient truncates
    // toward zero: a click within one column of the cursor's leaves it.
    const long back = (static_cast<long>(plotWidth) - x) / step;
    const long moved = static_cast<long>(cursor) - back;
    return static_cast<int>(std::clamp<long>(moved, 0, last));
}

bool MarkerShown(int markerX, int plotWidth)
{
    return markerX > 0 && markerX < plotWidth;
}

QString FormatValue(const char* format, double value)
{
    // "%.2f" of 1e300 is over 300 characters: size the text first.
    char small[64];
    const int n = std::snprintf(small, sizeof small, format, value);
    if (n < 0)
        return QString();
    if (static_cast<size_t>(n) < sizeof small)
        return QString::fromLatin1(small, n);
    std::vector<char> text(static_cast<size_t>(n) + 1);
    std::snprintf(text.data(), text.size(), format, value);
    return QString::fromLatin1(text.data(), n);
}

QString FormatNamed(const char* format, double value, const QString& name)
{
    return FormatValue(format, value) + QLatin1Char(' ') + name;
}

}  // namespace tarvo::viewer
