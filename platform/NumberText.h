// Number texts exchanged with the plant program, independent of the process
// locale (the decimal separator is always '.').
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// The text of `value` with 21 significant digits, as the plant link writes it:
//   * decimal form for 0 and for magnitudes from 0.1 up to below 1e21
//     (0.6 -> "0.599999999999999977796", 1 -> "1.", 0 -> "0.", -0.0 -> "-0.");
//   * exponent form otherwise, with at least two exponent digits
//     (1e-5 -> "1.e-05", 1e21 -> "1.e+21", 5e-324 -> "4.94065645841246544177e-324");
//   * zeros at the end of the digits dropped, the decimal point always kept;
//   * "inf", "-inf", "nan" for the values that have no digits.
// The digits are those of the exact binary value rounded to nearest, so
// strtod reads every finite text back as the same double. At most 28
// characters.
std::string FormatGcvt21(double value);
inline constexpr std::size_t kGcvt21MaxChars = 28;

// strtod/atof in the "C" locale whatever the process locale: leading white
// space skipped, the longest prefix that reads as a number (decimal, exponent,
// hexadecimal, inf, nan), 0 when there is none. `end` may be null.
double StrtodC(const char* text, char** end);
inline double AtofC(const char* text) { return StrtodC(text, nullptr); }

}  // namespace platform
