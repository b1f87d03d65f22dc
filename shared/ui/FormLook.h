// The grey look of the forms and dialogs of both programs: a solid background
// of RGB(100,100,100) with text in RGB(210,210,210).
//
// Two scopes exist. A form that colours every control (the "Varnox" page, the
// value dialogs, the "Messages" page) gets the grey background and light text
// on labels, edits, list boxes and check boxes alike. A form that colours its
// static controls only (the "Tables" page, the viewer's tables form) gets the
// grey background with light text on its labels, while edits keep their
// ordinary white base and dark text.
//
// Both are done with palettes, which Qt propagates to every child widget,
// also to children created after the call; push buttons keep their own
// colours (see ApplyButtonColours for the coloured OK/Cancel buttons).
#pragma once

#include "DialogUnits.h"

#include <QColor>
#include <QFont>
#include <QRgb>

class QPushButton;
class QWidget;

namespace tarvo::ui {

constexpr QRgb kFormBackgroundRgb = qRgb(100, 100, 100);  // every form's background
constexpr QRgb kFormTextRgb = qRgb(210, 210, 210);        // text on that background

inline QColor FormBackgroundColor() { return QColor::fromRgb(kFormBackgroundRgb); }
inline QColor FormTextColor() { return QColor::fromRgb(kFormTextRgb); }

enum class FormLookScope {
    AllControls,  // labels, edits, lists and check boxes: grey with light text
    StaticsOnly,  // labels only; edits and lists keep the standard colours
};

// Gives `form` the grey background (it fills its own background from now on)
// and the light text, within `scope`, for itself and all its children.
void ApplyFormLook(QWidget* form, FormLookScope scope);

// Face and text colour of one push button, e.g. the black-faced OK and Cancel
// buttons of the value dialogs. The button fills its own face with `face`.
void ApplyButtonColours(QPushButton* button, const QColor& face, const QColor& text);

// A font of `family` at `pointSize` points, normal weight. When the family is
// missing (the forms ask for "Consolas" and "Lucida Console", which a Linux
// system rarely has) it is DejaVu Sans Mono at the largest pixel size whose
// glyphs are no wider than the named face's at 96 dpi, so texts fit the cells
// laid out for the named face: "Consolas" 10 pt (7-pixel cells) -> 11 px,
// 12 pt (9-pixel cells) -> 14 px. Place controls with FormBaseUnits.
QFont MakeFormFont(const QString& family, int pointSize);

// The dialog units of a form laid out in `family` at `pointSize`, for placing
// its controls. With the named face present they are measured from it
// (BaseUnitsOf). Without it they are the named face's character cell across
// (Consolas 12 pt: 9 pixels, 10 pt: 7) and the stand-in's line height down:
// the stand-in's glyphs are no wider than that cell, and its rounded average
// (Consolas 12 pt: 8.4 pixels -> 8) would make every control narrower than
// the texts the form was laid out for. So a text that fits a control in the
// named face fits it in the stand-in, and the form has the named face's size.
DialogBaseUnits FormBaseUnits(const QString& family, int pointSize);

// The same font for texts set in rows `rowPitch` pixels apart (the chart
// labels: "Lucida Console" 10 pt in rows 12 pixels apart). The named face, when
// present, is used as it is. The stand-in's line is tall for its width
// (ascent + descent 1.16 em against an advance of 0.60 em), so a stand-in of
// the named face's width would overrun its row into the next one and past
// the page's foot; it is taken at the largest pixel size whose ascent plus
// descent fits one row and widened (QFont::setStretch) back to the named
// face's character cell: "Lucida Console" 10 pt -> 10 px widened to 8-pixel
// cells, 11 pixels high.
QFont MakeRowFont(const QString& family, int pointSize, int rowPitch);

}  // namespace tarvo::ui
