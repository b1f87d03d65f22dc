// printf and sscanf in the "C" locale whatever the locale of the process or
// of the calling thread: the decimal separator is always '.'. The locale is
// switched for the calling thread only (uselocale), for the one call.
#pragma once

#include <locale.h>

#include <string>

namespace tarvo {

// The "C" locale object, made once; null when the system cannot make one (the
// calls below then run in the thread's locale).
locale_t CLocaleObject();

// The whole text of `format`, however long ("%.5f" of -DBL_MAX runs to 316
// characters).
std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));

// sscanf: the number of conversions stored, EOF when the input ends first.
int ScanC(const char* text, const char* format, ...) __attribute__((format(scanf, 2, 3)));

}  // namespace tarvo
