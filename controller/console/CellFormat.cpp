/*
 * Each numeric cell passes its printf conversion to FormatC and wraps the returned std::string; a
 * tag name converts from UTF-16 as it is.
 */
#include "CellFormat.h"

#include "CLocaleText.h"

namespace tarvo::console {

QString CellFixed5(double value) { return QString::fromStdString(FormatC("%.5f", value)); }
QString CellExp1(double value) { return QString::fromStdString(FormatC("%.1E", value)); }
QString CellInt(long value) { return QString::fromStdString(FormatC("%ld", value)); }

QString CellName(const std::u16string& name)
{
    return QString::fromStdU16String(name);
}

}  // namespace tarvo::console
