/*
 * Dialog for one real. The edit starts with the value in fifteen significant digits and the static
 * with five decimals. On OK, ExchangeFromControls parses the edit and stores the number.
 */
#include "dblInputs.h"

#include "ValueText.h"

#include <QLineEdit>

#include <utility>

dblInputs::dblInputs(QString caption, double value, QWidget* parent)
    : ValueDialogBase(std::move(caption), parent), m_value(value)
{
    m_editValue = new QLineEdit(console::FormatGeneral15(m_value), this);
    Place(m_editValue, QRect(75, 21, 57, 14));
    AddCurrentValueStatic(QRect(75, 9, 57, 8), console::FormatFixed5(m_value));
    FinishOpening(m_editValue, m_caption + QStringLiteral(" Entry"));
}

bool dblInputs::ExchangeFromControls()
{
    const std::optional<double> value = console::ScanReal(m_editValue->text());
    // A text without a number is refused: the dialog stays open and m_value keeps the value it
    // opened with.
    if (!value) {
        RefuseEntry(QStringLiteral("Enter a number."), m_editValue);
        return false;
    }
    m_value = *value;
    return true;
}
