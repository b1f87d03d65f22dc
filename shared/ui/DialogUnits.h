// Dialog units: the coordinates in which the forms and dialogs place their
// controls, relative to the form's font so a layout scales with it.
//
//   one horizontal unit = average character width / 4 pixels
//   one vertical unit   = character height / 8 pixels
//
// Each of x, y, width and height is mapped on its own with rounding to the
// nearest pixel, halves away from zero:  px = round(du * base / divisor).
// The average character width is the width of the 52 Latin letters A-Z a-z
// divided by 52, rounded to the nearest pixel; the character height is the
// font's ascent plus descent.
#pragma once

#include <QRect>
#include <QSize>

class QFont;
class QFontMetrics;
class QWidget;

namespace tarvo::ui {

// The pixel size of one character cell of a form font.
struct DialogBaseUnits {
    int x = 0;  // average character width in pixels (4 dialog units)
    int y = 0;  // character height in pixels (8 dialog units)
};

constexpr int kDialogUnitsPerCharX = 4;
constexpr int kDialogUnitsPerCharY = 8;

// round(value * numerator / denominator), halves away from zero; the product
// is formed in 64 bits. denominator must not be 0.
int MulDivRound(int value, int numerator, int denominator);

// Pure conversions for given base units.
int DialogXToPixels(int dialogX, const DialogBaseUnits& base);
int DialogYToPixels(int dialogY, const DialogBaseUnits& base);
QRect DialogRectToPixels(const QRect& dialogRect, const DialogBaseUnits& base);
QSize DialogSizeToPixels(const QSize& dialogSize, const DialogBaseUnits& base);

// Average character width from the pixel width of the 52 letters A-Z a-z.
int AverageCharWidthFrom52(int widthOf52Letters);

// Base units of a font as the forms measure them.
DialogBaseUnits BaseUnitsOf(const QFontMetrics& metrics);
DialogBaseUnits BaseUnitsOf(const QFont& font);

// Places `widget` at the dialog-unit rectangle (x, y, width, height).
void PlaceInDialogUnits(QWidget* widget, const QRect& dialogRect, const DialogBaseUnits& base);

}  // namespace tarvo::ui
