/*
 * Writes doubles as text with 21 significant digits and reads numbers in the C locale.
 * FormatGcvt21 gets correctly rounded scientific text from to_chars and splits it into a digit
 * string and a decimal exponent. It then lays these out as plain decimal or as exponent form.
 */
#include "NumberText.h"

#include "CLocaleText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace platform {

namespace {
constexpr int kSignificantDigits = 21;
// Decimal form for decimal exponents from -1 (0.1 <= |x| < 1) to 20 (|x| < 1e21).
constexpr int kLowestDecimalExponent = -1;
constexpr int kHighestDecimalExponent = kSignificantDigits - 1;
}  // namespace

std::string FormatGcvt21(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";

    // d.ddddddddddddddddddddde[+-]x..x, correctly rounded, locale-free.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific, kSignificantDigits - 1);
    const std::string scientific(buffer, result.ptr);
    const std::size_t ePos = scientific.find('e');
    // The point is removed. For 0.6 the scientific text is "5.99999999999999977796e-01", so the
    // digits are "599999999999999977796" and the exponent is -1.
    std::string digits = scientific.substr(0, 1) + scientific.substr(2, ePos - 2);
    const int exponent = std::atoi(scientific.c_str() + ePos + 1);

    std::string text = std::signbit(value) ? "-" : "";
    if (exponent >= kLowestDecimalExponent && exponent <= kHighestDecimalExponent) {
        // Digits before the point are all kept; only those after it lose their
        // trailing zeros.
        std::string whole, fraction;
        // Only exponent -1 gets here, so all 21 digits follow "0.".
        if (exponent < 0) {
            whole = "0";
            fraction = digits;
        } else {
            // For 1.0 the exponent is 0: whole is "1" and fraction is twenty zeros, which the loop
            // empties, giving "1.".
            whole = digits.substr(0, static_cast<std::size_t>(exponent) + 1);
            fraction = digits.substr(static_cast<std::size_t>(exponent) + 1);
        }
        while (!fraction.empty() && fraction.back() == '0')
            fraction.pop_back();
        text += whole + "." + fraction;
    } else {
        while (digits.size() > 1 && digits.back() == '0')
            digits.pop_back();
        const int magnitude = exponent < 0 ? -exponent : exponent;
        std::string exponentDigits = std::to_string(magnitude);
        // Exponent -5 becomes "05", so 1e-5 is written "1.e-05".
        if (exponentDigits.size() < 2)
            exponentDigits.insert(0, "0");
        text += digits.substr(0, 1) + "." + digits.substr(1) + "e" + (exponent < 0 ? "-" : "+") + exponentDigits;
    }
    return text;
}

double StrtodC(const char* text, char** end)
{
    // An empty locale_t falls back to strtod in the process locale.
    const locale_t c = tarvo::CLocaleObject();
    if (c == locale_t{})
        return std::strtod(text, end);
    return strtod_l(text, end, c);
}

}  // namespace platform
