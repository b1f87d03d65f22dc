// Value dialog for one unsigned integer (the control type): the current
// value as "%d" in the static and "%u" in the edit; OK reads the edit as
// sscanf("%u"), refusing a text without a leading number with
// "Enter a positive integer.".
#pragma once

#include "ValueDialogBase.h"

#include <cstdint>

class QLineEdit;

class intInputs : public ValueDialogBase {
    Q_OBJECT

public:
    intInputs(QString caption, uint16_t value, QWidget* parent = nullptr);

    QLineEdit* m_editValue = nullptr;  // the input control
    uint32_t m_value = 0;              // in: the current value; out after OK: the entry

protected:
    bool ExchangeFromControls() override;
};
