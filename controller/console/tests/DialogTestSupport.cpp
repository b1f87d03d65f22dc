/*
 * Drives the tests' value dialogs and message boxes through their own widgets. AnswerDialog shows
 * the dialog, types over the input of whichever known kind it is, and sets the check box when
 * asked. It then clicks OK or Cancel and returns the result the dialog was left with.
 * MessageBoxCatcher polls with a timer for a modal message box, so it works inside the nested
 * event loop the box runs; arm it just before the action that shows the box.
 */
#include "DialogTestSupport.h"

#include "dblInputs.h"
#include "epsInputs.h"
#include "intInputs.h"
#include "stsInputs.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

namespace {

void TypeOver(QLineEdit* edit, const QString& text)
{
    // Selecting everything first makes the typed text replace the old value. An empty answer
    // presses Delete instead, because typing no keys would leave the old text in place.
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, text);
}

void TypeOver(QPlainTextEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, text);
}

}  // namespace

int AnswerDialog(QDialog& dialog, const DialogAnswer& answer)
{
    dialog.show();
    auto* base = qobject_cast<ValueDialogBase*>(&dialog);
    // Without the ValueDialogBase buttons there is nothing to press, so such a dialog is reported
    // rejected and left untouched.
    if (!base)
        return QDialog::Rejected;
    if (auto* d = qobject_cast<dblInputs*>(&dialog); d && !answer.cancel)
        TypeOver(d->m_editValue, answer.text);
    if (auto* d = qobject_cast<intInputs*>(&dialog); d && !answer.cancel)
        TypeOver(d->m_editValue, answer.text);
    if (auto* d = qobject_cast<epsInputs*>(&dialog); d && !answer.cancel)
        TypeOver(d->m_editText, answer.text);
    if (auto* d = qobject_cast<stsInputs*>(&dialog); d && answer.check >= 0 && d->m_checkBox->isChecked() != (answer.check == 1))
        QTest::mouseClick(d->m_checkBox, Qt::LeftButton);
    QTest::mouseClick(answer.cancel ? base->m_btnCancel : base->m_btnOK, Qt::LeftButton);
    return dialog.result();
}

MessageBoxCatcher::MessageBoxCatcher()
{
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopping before the click keeps each Arm to one recorded box, even though the click runs
        // events in which the timer could fire again.
        m_timer.stop();
        ++count;
        title = box->windowTitle();
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
}

void MessageBoxCatcher::Arm()
{
    m_timer.start();
}
