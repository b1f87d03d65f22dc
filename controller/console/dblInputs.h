// Value dialog for one real: the current value as "%.5f" in the static and
// as "%.15g" in the edit; OK reads the edit as sscanf("%lf") in the "C"
// locale, refusing a text without a leading number with "Enter a number.".
#pragma once

#include "ValueDialogBase.h"

class QLineEdit;

class dblInputs : public ValueDialogBase {
    Q_OBJECT

public:
    dblInputs(QString caption, double value, QWidget* parent = nullptr);

    QLineEdit* m_editValue = nullptr;  // the input control
    double m_value = 0;                // in: the current value; out after OK: the entry

protected:
    bool ExchangeFromControls() override;
};
