// What the four value dialogs (dblInputs, intInputs, stsInputs, epsInputs)
// share: a fixed 141 x 71 dialog-unit form in 12-point "Consolas" with the
// grey look on every control, the statics "Current Value:", "Change to New:",
// "Are U sure?" and "Naah!!!", a current-value static, and black OK and
// Cancel buttons with grey text and the tool tips "Are U sure??" / "Naah!!!".
//
// The tab order is OK, Cancel, the input control; the focus starts on OK, so
// Enter right after opening accepts. OK is the default button: with the caret
// in the input control it wears the default frame and Enter presses it; a
// button that holds the focus wears the frame instead and Enter presses that
// one (so Enter on a focused Cancel cancels). OK reads the input control back
// (ExchangeFromControls); a refusal keeps the dialog open. Cancel, Esc and
// the close box reject without reading anything.
#pragma once

#include "DialogUnits.h"

#include <QColor>
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace console {

constexpr const char* kApplicationName = "Tarvo";  // caption of message boxes

}  // namespace console

class ValueDialogBase : public QDialog {
    Q_OBJECT

public:
    ~ValueDialogBase() override;

    QString m_caption;            // the caller's caption; used only for the title
    QColor m_clrBk;               // RGB(100,100,100): background of every control
    QColor m_clrText;             // RGB(210,210,210): text of every control
    QPushButton* m_btnOK = nullptr;
    QPushButton* m_btnCancel = nullptr;

    // OK: reads the input control into the value member and closes with
    // Accepted; a text that cannot be read leaves the dialog open.
    void accept() override;

    // The current-value static (for tests and the look).
    QLabel* CurrentValueStatic() const { return m_currentValue; }

protected:
    ValueDialogBase(QString caption, QWidget* parent);

    // Places `widget` at the dialog-unit rectangle (x, y, width, height).
    void Place(QWidget* widget, const QRect& dialogRect) const;
    // Makes the current-value static at `dialogRect` with `text`.
    void AddCurrentValueStatic(const QRect& dialogRect, const QString& text);
    // Ends the opening: tab order OK, Cancel, `input`; title; focus on OK.
    void FinishOpening(QWidget* input, const QString& title);

    // Reads the input control into the value member; false (after telling
    // the operator) when its text holds no value of the member's type.
    virtual bool ExchangeFromControls() = 0;

    // Enter in an input control that would take the key itself: presses the
    // button drawn as the default, as Enter does elsewhere in the dialog.
    void PressDefaultButton();

    // The refusal: `message` in a message box captioned with the program's
    // name, then the focus back to `edit` with its whole text selected.
    void RefuseEntry(const QString& message, QLineEdit* edit);

private:
    tarvo::ui::DialogBaseUnits m_base;
    QLabel* m_currentValue = nullptr;
};
