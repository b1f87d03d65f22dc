// The one sequence through which every editable value cell of the "Tables"
// page (View_3) and the "Varnox" page (View_7) changes one document value:
// a modal value dialog with a caption and the current value, the row's rule,
// the store, a change message in the log, a redraw of all pages and the
// rewrite of the parameter file.
//
// A page's click handler calls RunEditRoutine with its routine and the cell's
// 0-based column index; the particulars of each routine are rows of one table
// (EditRows.h).
#pragma once

#include <functional>

class CTarvoDoc;
class QDialog;
class QWidget;

// One value per edit routine of the two pages, named after the routine.
enum class EditRoutine {
    // "Tables" page, index i 0-6 (outputs) or j 0-4 (inputs)
    View_3_EditYName,
    View_3_EditUName,
    View_3_EditYPlotHigh,
    View_3_EditUPlotHigh,
    View_3_EditYPlotLow,
    View_3_EditUPlotLow,
    View_3_EditYSetpoint,
    View_3_EditUSetpoint,
    View_3_EditYHighLimit,
    View_3_EditUDeltaHigh,
    View_3_EditYLowLimit,
    View_3_EditUDeltaLow,
    View_3_EditYTrajectory,
    View_3_EditUHigh,
    View_3_EditYControlType,
    View_3_EditULow,
    // "Varnox" page, index i 0-6, j 0-4 or k 0-5; the two jac rows take none
    View_7_EditYName,
    View_7_EditUName,
    View_7_EditYBad,
    View_7_EditYMheHigh,
    View_7_EditYMheLow,
    View_7_EditP1,
    View_7_EditP2,
    View_7_EditQ1,
    View_7_EditQ2,
    View_7_EditR1,
    View_7_EditYOff,
    View_7_EditYControlType,
    View_7_EditE,
    View_7_EditUBad,
    View_7_EditUDV,
    View_7_EditUTrajectory,
    View_7_EditUIrvTarget,
    View_7_EditF,
    View_7_EditUIrvSelect,
    View_7_EditG,
    View_7_EditUFilter,
    View_7_EditEpsMHE,
    View_7_EditEpsMPC,
    View_7_EditJacEpsMHE,
    View_7_EditJacEpsMPC,
    // The "Varnox" page's editor of us[j] on its current-input row. Its cells
    // do not notify clicks, so the page reaches it only if it chooses to.
    View_7_EditUSetpoint,
};

constexpr int kNumClickEditRoutines = 41;  // the routines that a cell click reaches
constexpr int kNumEditRoutines = 42;       // all of the above, View_7_EditUSetpoint included

// Runs the edit of `routine` for row index `index` (ignored by the two jac
// rows) on the user-interface thread. The dialog is owned by owner's window
// (none: a top-level dialog). Takes doc.LockDocument() to read the old value
// and to store the new one, never while the dialog is open, so the cycle goes
// on meanwhile. An index outside the row's range does nothing.
void RunEditRoutine(CTarvoDoc& doc, EditRoutine routine, int index, QWidget* owner);

// How the sequence runs a value dialog: given the dialog, returns its result
// (QDialog::Accepted continues, anything else cancels). The default runs
// dialog.exec(). Tests install their own runner, which answers the real dialog
// widget, for the lifetime of a ScopedDialogRunner.
using DialogRunner = std::function<int(QDialog&)>;

class ScopedDialogRunner {
public:
    explicit ScopedDialogRunner(DialogRunner runner);
    ~ScopedDialogRunner();
    ScopedDialogRunner(const ScopedDialogRunner&) = delete;
    ScopedDialogRunner& operator=(const ScopedDialogRunner&) = delete;

private:
    DialogRunner m_previous;
};
