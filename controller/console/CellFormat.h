// Texts of the value cells of the form pages. Numbers are written with
// printf's conversions in the "C" numeric locale whatever the process locale
// is, so a cell never shows a decimal comma.
#pragma once

#include <QString>

#include <string>

namespace tarvo::console {

QString CellFixed5(double value);      // "%.5f": 0.1 -> "0.10000"
QString CellExp1(double value);        // "%.1E": 1e-11 -> "1.0E-11"
QString CellInt(long value);           // "%ld": -1 -> "-1"
QString CellName(const std::u16string& name);  // a tag name, unchanged

// A flag as one of two words: `onZero` when it is 0, else `onNonZero`.
inline QString CellFlag(long flag, const char* onZero, const char* onNonZero)
{
    return QString::fromLatin1(flag != 0 ? onNonZero : onZero);
}

}  // namespace tarvo::console
