// Value dialog for one on/off flag: the caller's word for the current state
// in the static and a check box without text; OK returns the box's state
// (0 unticked, 1 ticked). The static keeps the old word while the box is
// toggled.
#pragma once

#include "ValueDialogBase.h"

#include <cstdint>

class QCheckBox;

class stsInputs : public ValueDialogBase {
    Q_OBJECT

public:
    stsInputs(QString caption, QString stateText, int value, QWidget* parent = nullptr);

    QString m_stateText;            // the caller's word for the current state
    QCheckBox* m_checkBox = nullptr;  // the input control
    int32_t m_check = 0;            // in: the current flag; out after OK: 0 or 1

protected:
    bool ExchangeFromControls() override;
};
