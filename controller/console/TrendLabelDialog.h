// What the two trend-label dialogs (CyInputs for an output, CuInputs for an
// input) share: a fixed form in 12-point "Consolas" with the standard colours
// and plain buttons, holding the series' tag name and its two plot limits.
//
// The caller sets m_name, m_plotHI and m_plotLO, runs the dialog and on
// Accepted reads them back. When the dialog is first shown (OnInitDialog)
// the edits receive the values (limits as "%.15g"), the title becomes
// m_name + " Entries" and the three statics show the current name and the
// limits as "%.5f". OK reads the limits as sscanf("%lf") does in the "C"
// locale, the upper one first, and the name as the edit's whole text; a limit
// without a leading number is refused with "Enter a number." and the dialog
// stays open. Nothing else is checked: inverted or equal limits and an empty
// name are returned as entered. Cancel, Esc and the close box read nothing.
//
// The focus starts on OK. OK is the default button: with the caret in an edit
// it wears the default frame and Enter presses it; a button that holds the
// focus wears the frame instead and Enter presses that one.
#pragma once

#include "DialogUnits.h"

#include <QDialog>
#include <QRect>
#include <QSize>
#include <QString>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

// Where one dialog places its controls, in dialog units.
struct TrendLabelDialogTemplate {
    QSize size;             // the client area
    QRect ok, cancel;       // OK (the default button) and Cancel
    QRect editPlotHI;       // new upper limit
    QRect editPlotLO;       // new lower limit
    QRect editName;         // new tag name
    QRect staticPlotHI;     // shows the current upper limit
    QRect staticPlotLO;     // shows the current lower limit
    QRect staticName;       // shows the current name
    QRect labelPlotHI;      // "plotHI"
    QRect labelPlotLO;      // "plotLO"
    QRect labelName;        // "Y Name" / "U Name"
    const char* nameText;   // "Y Name" / "U Name"
};

class TrendLabelDialog : public QDialog {
    Q_OBJECT

public:
    ~TrendLabelDialog() override;

    QLineEdit* m_editPlotHI = nullptr;  // upper-limit edit
    double m_plotHI = 0.0;              // upper plot limit of the series
    QLineEdit* m_editPlotLO = nullptr;  // lower-limit edit
    double m_plotLO = 0.0;              // lower plot limit of the series
    QLineEdit* m_editName = nullptr;    // name edit
    QString m_name;                     // tag name of the series

    // Fills the controls from the three members, as on opening. Runs by
    // itself the first time the dialog is shown.
    void OnInitDialog();

    // OK: reads the three edits (see above); a refused limit keeps the
    // dialog open.
    void accept() override;

    // The statics that show the current values, and the buttons.
    QLabel* StaticPlotHI() const { return m_staticPlotHI; }
    QLabel* StaticPlotLO() const { return m_staticPlotLO; }
    QLabel* StaticName() const { return m_staticName; }
    QPushButton* OkButton() const { return m_btnOK; }
    QPushButton* CancelButton() const { return m_btnCancel; }

protected:
    TrendLabelDialog(const TrendLabelDialogTemplate& form, QWidget* parent);

    void showEvent(QShowEvent* event) override;

private:
    QLabel* AddStatic(const QString& text, const QRect& dialogRect);

    tarvo::ui::DialogBaseUnits m_base;
    QLabel* m_staticPlotHI = nullptr;
    QLabel* m_staticPlotLO = nullptr;
    QLabel* m_staticName = nullptr;
    QPushButton* m_btnOK = nullptr;
    QPushButton* m_btnCancel = nullptr;
    bool m_opened = false;  // OnInitDialog has run for the first show
};

class CTarvoDoc;

// The trend edit of one series: fills `dialog` with `name`, `plotHI` and
// `plotLO` (document fields, read under the document lock), runs it modally
// without holding the lock, and on Accepted writes the three values back as
// entered, under the lock. Nothing is checked, logged, redrawn or saved: the
// pages show the change at their next paint and the parameter file gets it
// with its next save. Returns true when the dialog was accepted.
bool EditTrendLabel(TrendLabelDialog& dialog, CTarvoDoc& doc, std::u16string& name, double& plotHI,
                    double& plotLO);
