/*
 * Dialog for one unsigned integer. The edit and the static show the value through QString::number
 * and FormatInteger. On OK, ExchangeFromControls parses the edit as unsigned and stores it in the
 * 32-bit m_value.
 */
#include "intInputs.h"

#include "ValueText.h"

#include <QLineEdit>

#include <utility>

intInputs::intInputs(QString caption, uint16_t value, QWidget* parent)
    : ValueDialogBase(std::move(caption), parent), m_value(value)
{
    m_editValue = new QLineEdit(QString::number(m_value), this);
    Place(m_editValue, QRect(75, 21, 57, 14));
    AddCurrentValueStatic(QRect(75, 9, 57, 8), console::FormatInteger(m_value));
    FinishOpening(m_editValue, m_caption + QStringLiteral(" Entry"));
}

bool intInputs::ExchangeFromControls()
{
    const std::optional<uint32_t> value = console::ScanUnsigned(m_editValue->text());
    // Refusal keeps the dialog open and leaves m_value at its opening value.
    if (!value) {
        RefuseEntry(QStringLiteral("Enter a positive integer."), m_editValue);
        return false;
    }
    m_value = *value;
    return true;
}
