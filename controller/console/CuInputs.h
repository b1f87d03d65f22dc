// The trend-label dialog of one input: its tag name ("U Name") and plot
// limits.
#pragma once

#include "TrendLabelDialog.h"

class CuInputs : public TrendLabelDialog {
    Q_OBJECT

public:
    explicit CuInputs(QWidget* parent = nullptr);
};
