// Value dialog for one text (a tag name): the current text in the static and
// in a two-line wrapping edit; OK returns the whole text, the empty text
// included. The title names the current text: caption, blank, text, " Entry".
#pragma once

#include "ValueDialogBase.h"

class QPlainTextEdit;

class epsInputs : public ValueDialogBase {
    Q_OBJECT

public:
    epsInputs(QString caption, QString value, QWidget* parent = nullptr);

    QPlainTextEdit* m_editText = nullptr;  // the input control
    QString m_text;                        // in: the current text; out after OK: the entry

protected:
    bool ExchangeFromControls() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
