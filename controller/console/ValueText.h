// Reading and writing the numbers of the value dialogs and the change
// messages, always in the "C" locale whatever the process locale is.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace console {

// Longest edit text that is read: 400 and 64 units of buffer, one kept for
// the terminator.
constexpr int kRealTextMaxUnits = 399;
constexpr int kUnsignedTextMaxUnits = 63;

// The real at the start of `text` as sscanf("%lf") reads it: leading blanks
// skipped, decimal, exponent, hexadecimal, inf and nan forms, anything after
// the number ignored. Only the first 399 units are looked at. Empty when no
// number starts the text ("abc", "", "-").
std::optional<double> ScanReal(const QString& text);

// The unsigned integer at the start of `text` as sscanf("%u") reads it:
// leading blanks skipped, an optional sign, decimal digits up to the first
// other character ("2.7" gives 2). A minus sign wraps as C's unsigned
// conversion does ("-1" gives 4294967295); a value beyond 32 bits gives
// 4294967295. Only the first 63 units are looked at. Empty when no number
// starts the text.
std::optional<uint32_t> ScanUnsigned(const QString& text);

// printf's conversions used by the console ("%.5f", "%.5E", "%.15g", "%d"),
// with '.' as the decimal point.
QString FormatFixed5(double value);      // "%.5f":  0.5 -> "0.50000"
QString FormatExponent5(double value);   // "%.5E":  1e-11 -> "1.00000E-11"
QString FormatGeneral15(double value);   // "%.15g": 1e-10 -> "1e-10"
QString FormatInteger(long long value);  // "%d"

}  // namespace console
