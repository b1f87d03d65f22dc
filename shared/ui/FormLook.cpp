#include "FormLook.h"

#include <algorithm>
#include <cmath>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

namespace tarvo::ui {

void ApplyFormLook(QWidget* form, FormLookScope scope)
{
    const QColor background = FormBackgroundColor();
    const QColor text = FormTextColor();
    QPalette palette = form->palette();
    // Window/WindowText reach the form itself and its labels; the whole-form
    // scope adds Base/Text, which edits, lists and check-box indicators use.
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    if (scope == FormLookScope::AllControls) {
        palette.setColor(QPalette::Base, background);
        palette.setColor(QPalette::AlternateBase, background);
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::PlaceholderText, text);
    }
    form->setPalette(palette);
    form->setAutoFillBackground(true);
}

void ApplyButtonColours(QPushButton* button, const QColor& face, const QColor& text)
{
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, face);
    palette.setColor(QPalette::ButtonText, text);
    button->setPalette(palette);
    button->setAutoFillBackground(true);
}

namespace {

// Advance width, in em, of the faces the forms name, and of the stand-in that
// Debian always has. A stand-in of the same advance keeps the forms' pixel
// size, so they fit the fixed main window as they were laid out to.
struct FaceWidth {
    const char* family;
    double advanceEm;
};
constexpr FaceWidth kNamedFaces[] = {{"Consolas", 0.5498}, {"Lucida Console", 0.6001}};
constexpr const char* kStandInFamily = "DejaVu Sans Mono";
constexpr double kStandInAdvanceEm = 0.6021;
constexpr double kPixelsPerPoint = 96.0 / 72.0;
constexpr int kFullWidth = 100;  // QFont::setStretch of glyphs as designed

// The named face's character cell at 96 dpi, in whole pixels as the forms
// were laid out with.
double NamedCellPixels(const QString& family, int pointSize)
{
    double cell = pointSize * kPixelsPerPoint * kStandInAdvanceEm;
    for (const FaceWidth& face : kNamedFaces)
        if (family.compare(QLatin1String(face.family), Qt::CaseInsensitive) == 0)
            cell = std::round(pointSize * kPixelsPerPoint * face.advanceEm);
    return cell;
}

int LineHeight(const QFont& font)
{
    const QFontMetrics metrics(font);
    return metrics.ascent() + metrics.descent();
}

}  // namespace

QFont MakeFormFont(const QString& family, int pointSize)
{
    if (QFontDatabase::hasFamily(family)) {
        QFont font(family, pointSize, QFont::Normal);
        font.setStyleHint(QFont::Monospace);
        return font;
    }
    // The largest stand-in size whose glyphs are no wider than the named
    // face's cell.
    const double cell = NamedCellPixels(family, pointSize);
    const int pixels = static_cast<int>(std::floor(cell / kStandInAdvanceEm + 1e-9));
    QFont font(QString::fromLatin1(kStandInFamily));
    font.setPixelSize(std::max(1, pixels));
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::Monospace);
    return font;
}

DialogBaseUnits FormBaseUnits(const QString& family, int pointSize)
{
    const QFont font = MakeFormFont(family, pointSize);
    DialogBaseUnits base = BaseUnitsOf(font);
    if (!QFontDatabase::hasFamily(family))
        base.x = static_cast<int>(std::lround(NamedCellPixels(family, pointSize)));
    return base;
}

QFont MakeRowFont(const QString& family, int pointSize, int rowPitch)
{
    QFont font = MakeFormFont(family, pointSize);
    if (QFontDatabase::hasFamily(family)) return font;

    int pixels = font.pixelSize();
    while (pixels > 1 && LineHeight(font) > rowPitch) font.setPixelSize(--pixels);

    // Widen the glyphs back to the named face's cell, never beyond it.
    const double cell = NamedCellPixels(family, pointSize);
    int stretch = static_cast<int>(std::floor(kFullWidth * cell / (pixels * kStandInAdvanceEm) + 1e-9));
    stretch = std::max(stretch, kFullWidth);
    font.setStretch(stretch);
    while (stretch > kFullWidth && QFontMetricsF(font).horizontalAdvance(QLatin1Char('0')) > cell + 0.5)
        font.setStretch(--stretch);
    return font;
}

}  // namespace tarvo::ui
