#include "CellFormat.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <locale.h>
#include <vector>

namespace tarvo::console {
namespace {

// The "C" locale object, made once; uselocale() switches only the calling
// thread, so formatting here never disturbs (or depends on) setlocale().
locale_t CLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

QString FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));

QString FormatC(const char* format, ...)
{
    const locale_t previous = uselocale(CLocale());
    char small[64];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    QString text;
    if (length >= 0 && static_cast<size_t>(length) < sizeof small) {
        text = QString::fromLatin1(small, length);
    } else if (length > 0) {
        // "%.5f" of a huge value runs to hundreds of digits.
        std::vector<char> big(static_cast<size_t>(length) + 1);
        va_start(args, format);
        std::vsnprintf(big.data(), big.size(), format, args);
        va_end(args);
        text = QString::fromLatin1(big.data(), length);
    }
    uselocale(previous);
    return text;
}

}  // namespace

QString CellFixed5(double value) { return FormatC("%.5f", value); }
QString CellExp1(double value) { return FormatC("%.1E", value); }
QString CellInt(long value) { return FormatC("%ld", value); }

QString CellName(const std::u16string& name)
{
    return QString::fromStdU16String(name);
}

}  // namespace tarvo::console
