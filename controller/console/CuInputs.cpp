#include "CuInputs.h"

namespace {

// As in CyInputs: the current limits' statics hold nine characters of
// "%.5f", the labels "plotHI" and "plotLO".
const TrendLabelDialogTemplate kForm = {
    QSize(119, 99),
    QRect(8, 72, 50, 14),    // OK
    QRect(62, 72, 50, 14),   // Cancel
    QRect(72, 35, 40, 14),   // upper-limit edit
    QRect(72, 53, 40, 14),   // lower-limit edit
    QRect(7, 19, 105, 14),   // name edit
    QRect(33, 35, 38, 8),    // current upper limit
    QRect(33, 53, 38, 8),    // current lower limit
    QRect(39, 7, 73, 8),     // current name
    QRect(7, 35, 25, 8),     // "plotHI"
    QRect(7, 53, 25, 8),     // "plotLO"
    QRect(7, 7, 26, 8),      // "U Name"
    "U Name",
};

}  // namespace

CuInputs::CuInputs(QWidget* parent) : TrendLabelDialog(kForm, parent) {}
