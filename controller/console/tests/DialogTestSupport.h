// Helpers that answer the value dialogs in tests the way an operator would:
// type into the real input control and press the real OK or Cancel button.
#pragma once

#include <QString>
#include <QTimer>

class QDialog;

// What the operator does in a dialog.
struct DialogAnswer {
    QString text;        // typed over the edit's selected text (edit dialogs)
    int check = -1;      // 0 or 1: the check box is set to it; -1 leaves it
    bool cancel = false; // press Cancel instead of OK
};

// Shows `dialog`, answers it and returns its result, as exec() would.
int AnswerDialog(QDialog& dialog, const DialogAnswer& answer);

// Waits (from inside a nested event loop) for a message box to become the
// active modal window, records its title and text and presses its OK.
class MessageBoxCatcher {
public:
    MessageBoxCatcher();
    void Arm();
    int count = 0;
    QString title;
    QString text;

private:
    QTimer m_timer;
};
