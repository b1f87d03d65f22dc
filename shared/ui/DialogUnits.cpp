/*
 * Converts dialog units to pixels. The base units come from a font: x is the mean width of the 52
 * letters, and y is the ascent plus the descent. A horizontal value scales by base.x /
 * kDialogUnitsPerCharX and a vertical one by base.y / kDialogUnitsPerCharY, both rounded through
 * MulDivRound. PlaceInDialogUnits applies the converted rectangle to a widget.
 */
#include "DialogUnits.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <QWidget>

#include <cassert>
#include <cstdint>

namespace tarvo::ui {

namespace {

// The 52 letters whose mean width is the average character width.
const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kAlphabetLength = 52;

}  // namespace

int MulDivRound(int value, int numerator, int denominator)
{
    assert(denominator != 0);
    // The product is 64-bit so that value * numerator cannot overflow int.
    const int64_t product = static_cast<int64_t>(value) * numerator;
    const int64_t half = (denominator > 0 ? denominator : -denominator) / 2;
    // Halves away from zero: shift the product by half the divisor towards
    // its own sign before the truncating division.
    const bool negative = (product < 0) != (denominator < 0);
    // For -3 * 1 / 2: magnitude 3 + 1 = 4, quotient 2, so the result is -2 (-1.5 rounded away from
    // zero).
    const int64_t magnitude = (product < 0 ? -product : product) + half;
    const int64_t quotient = magnitude / (denominator > 0 ? denominator : -denominator);
    return static_cast<int>(negative ? -quotient : quotient);
}

int DialogXToPixels(int dialogX, const DialogBaseUnits& base)
{
    return MulDivRound(dialogX, base.x, kDialogUnitsPerCharX);
}

int DialogYToPixels(int dialogY, const DialogBaseUnits& base)
{
    return MulDivRound(dialogY, base.y, kDialogUnitsPerCharY);
}

QRect DialogRectToPixels(const QRect& dialogRect, const DialogBaseUnits& base)
{
    // Position and size are each rounded on their own, so the right edge is not converted directly
    // from a corner.
    return QRect(DialogXToPixels(dialogRect.x(), base), DialogYToPixels(dialogRect.y(), base),
                 DialogXToPixels(dialogRect.width(), base), DialogYToPixels(dialogRect.height(), base));
}

QSize DialogSizeToPixels(const QSize& dialogSize, const DialogBaseUnits& base)
{
    return QSize(DialogXToPixels(dialogSize.width(), base), DialogYToPixels(dialogSize.height(), base));
}

int AverageCharWidthFrom52(int widthOf52Letters)
{
    // (w / 26 + 1) / 2 in integers: w / 52 rounded, halves up.
    return (widthOf52Letters / (kAlphabetLength / 2) + 1) / 2;
}

DialogBaseUnits BaseUnitsOf(const QFontMetrics& metrics)
{
    DialogBaseUnits base;
    base.x = AverageCharWidthFrom52(metrics.horizontalAdvance(QString::fromLatin1(kAlphabet)));
    // The line height has no leading added.
    base.y = metrics.ascent() + metrics.descent();
    return base;
}

DialogBaseUnits BaseUnitsOf(const QFont& font)
{
    return BaseUnitsOf(QFontMetrics(font));
}

void PlaceInDialogUnits(QWidget* widget, const QRect& dialogRect, const DialogBaseUnits& base)
{
    widget->setGeometry(DialogRectToPixels(dialogRect, base));
}

}  // namespace tarvo::ui
