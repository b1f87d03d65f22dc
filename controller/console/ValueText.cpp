#include "ValueText.h"

#include <QByteArray>

#include <clocale>
#include <cstdio>
#include <limits>
#include <locale.h>

namespace console {

namespace {

// sscanf and snprintf honour the thread's LC_NUMERIC; the calls below switch
// this thread to "C" for their duration (uselocale is per thread, so nothing
// else is affected).
class CNumericScope {
public:
    CNumericScope()
    {
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
        if (cLocale)
            m_previous = uselocale(cLocale);
    }
    ~CNumericScope()
    {
        if (m_previous)
            uselocale(m_previous);
    }
    CNumericScope(const CNumericScope&) = delete;
    CNumericScope& operator=(const CNumericScope&) = delete;

private:
    locale_t m_previous{};
};

template <typename T>
int ScanInCLocale(const QByteArray& bytes, const char* format, T* out)
{
    CNumericScope scope;
    return std::sscanf(bytes.constData(), format, out);
}

// printf of one value; the longest result ("%.5f" of 1.8e308) is 316 chars.
template <typename T>
QString PrintInCLocale(const char* format, T value)
{
    char buffer[400];
    CNumericScope scope;
    const int length = std::snprintf(buffer, sizeof buffer, format, value);
    if (length < 0)
        return QString();
    return QString::fromLatin1(buffer, length < static_cast<int>(sizeof buffer) ? length : static_cast<int>(sizeof buffer) - 1);
}

}  // namespace

std::optional<double> ScanReal(const QString& text)
{
    double value = 0;
    if (ScanInCLocale(text.left(kRealTextMaxUnits).toUtf8(), "%lf", &value) != 1)
        return std::nullopt;
    return value;
}

std::optional<uint32_t> ScanUnsigned(const QString& text)
{
    // Read wide and narrow to 32 bits: sscanf("%u") leaves an overflow
    // undefined; here it saturates.
    unsigned long long value = 0;
    if (ScanInCLocale(text.left(kUnsignedTextMaxUnits).toUtf8(), "%llu", &value) != 1)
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

QString FormatFixed5(double value) { return PrintInCLocale("%.5f", value); }
QString FormatExponent5(double value) { return PrintInCLocale("%.5E", value); }
QString FormatGeneral15(double value) { return PrintInCLocale("%.15g", value); }
QString FormatInteger(long long value) { return PrintInCLocale("%lld", value); }

}  // namespace console
