// The trend-label dialog of one measured output: its tag name ("Y Name") and
// plot limits.
#pragma once

#include "TrendLabelDialog.h"

class CyInputs : public TrendLabelDialog {
    Q_OBJECT

public:
    explicit CyInputs(QWidget* parent = nullptr);
};
