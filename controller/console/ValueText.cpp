#include "ValueText.h"

#include "CLocaleText.h"

#include <QByteArray>

#include <limits>

namespace console {

using tarvo::FormatC;
using tarvo::ScanC;

std::optional<double> ScanReal(const QString& text)
{
    double value = 0;
    if (ScanC(text.left(kRealTextMaxUnits).toUtf8().constData(), "%lf", &value) != 1)
        return std::nullopt;
    return value;
}

std::optional<uint32_t> ScanUnsigned(const QString& text)
{
    // Read wide and narrow to 32 bits: sscanf("%u") leaves an overflow
    // undefined; here it saturates.
    unsigned long long value = 0;
    if (ScanC(text.left(kUnsignedTextMaxUnits).toUtf8().constData(), "%llu", &value) != 1)
        return std::nullopt;
    constexpr unsigned long long kMax = std::numeric_limits<uint32_t>::max();
    const bool negative = text.trimmed().startsWith(QLatin1Char('-'));
    if (negative) {
        // %llu negated the magnitude modulo 2^64; the magnitude fits in 32
        // bits exactly when the result lies in the top 2^32 values.
        const unsigned long long magnitude = 0ULL - value;
        if (value == 0)
            return 0u;
        if (magnitude > kMax)
            return static_cast<uint32_t>(kMax);
        return static_cast<uint32_t>(0u - static_cast<uint32_t>(magnitude));
    }
    return static_cast<uint32_t>(value > kMax ? kMax : value);
}

QString FormatFixed5(double value) { return QString::fromStdString(FormatC("%.5f", value)); }
QString FormatExponent5(double value) { return QString::fromStdString(FormatC("%.5E", value)); }
QString FormatGeneral15(double value) { return QString::fromStdString(FormatC("%.15g", value)); }
QString FormatInteger(long long value) { return QString::fromStdString(FormatC("%lld", value)); }

}  // namespace console
