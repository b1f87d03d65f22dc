#include "epsInputs.h"

#include <QKeyEvent>
#include <QPlainTextEdit>

#include <utility>

epsInputs::epsInputs(QString caption, QString value, QWidget* parent)
    : ValueDialogBase(std::move(caption), parent), m_text(std::move(value))
{
    m_editText = new QPlainTextEdit(m_text, this);
    m_editText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_editText->setTabChangesFocus(true);
    m_editText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editText->installEventFilter(this);
    Place(m_editText, QRect(66, 21, 68, 20));
    // The current name reaches to the dialog's edge (72 units rather than
    // 67), so the longest tag names, 18 characters such as "Bottom Reflux
    // Temp", stand whole.
    AddCurrentValueStatic(QRect(67, 9, 72, 8), m_text);
    FinishOpening(m_editText, m_caption + QLatin1Char(' ') + m_text + QStringLiteral(" Entry"));
}

bool epsInputs::ExchangeFromControls()
{
    m_text = m_editText->toPlainText();
    return true;
}

// A tag name is one line that merely wraps: Enter in the text presses the
// default button (OK), as it does everywhere else in the dialog, instead of
// breaking the line.
bool epsInputs::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editText && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter) {
            PressDefaultButton();
            return true;
        }
    }
    return ValueDialogBase::eventFilter(watched, event);
}
