#include "CyInputs.h"

namespace {

const TrendLabelDialogTemplate kForm = {
    QSize(119, 93),
    QRect(8, 72, 50, 14),    // OK
    QRect(62, 72, 50, 14),   // Cancel
    QRect(72, 35, 40, 14),   // upper-limit edit
    QRect(72, 53, 40, 14),   // lower-limit edit
    QRect(7, 19, 105, 14),   // name edit
    QRect(41, 36, 20, 8),    // current upper limit
    QRect(41, 56, 20, 8),    // current lower limit
    QRect(39, 7, 73, 10),    // current name
    QRect(7, 36, 20, 8),     // "plotHI"
    QRect(7, 56, 22, 8),     // "plotLO"
    QRect(7, 7, 25, 8),      // "Y Name"
    "Y Name",
};

}  // namespace

CyInputs::CyInputs(QWidget* parent) : TrendLabelDialog(kForm, parent) {}
