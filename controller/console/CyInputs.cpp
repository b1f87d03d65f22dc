#include "CyInputs.h"

namespace {

// The current limits show as "%.5f": their statics reach from beside the
// labels to the edits, so nine characters ("-10.00000", "100.00000", as wide
// as the limit cells of the "Tables" page) stand whole; the labels are wide
// enough for "plotHI" and "plotLO".
const TrendLabelDialogTemplate kForm = {
    QSize(119, 93),
    QRect(8, 72, 50, 14),    // OK
    QRect(62, 72, 50, 14),   // Cancel
    QRect(72, 35, 40, 14),   // upper-limit edit
    QRect(72, 53, 40, 14),   // lower-limit edit
    QRect(7, 19, 105, 14),   // name edit
    QRect(33, 36, 38, 8),    // current upper limit
    QRect(33, 56, 38, 8),    // current lower limit
    QRect(39, 7, 73, 10),    // current name
    QRect(7, 36, 25, 8),     // "plotHI"
    QRect(7, 56, 25, 8),     // "plotLO"
    QRect(7, 7, 25, 8),      // "Y Name"
    "Y Name",
};

}  // namespace

CyInputs::CyInputs(QWidget* parent) : TrendLabelDialog(kForm, parent) {}
