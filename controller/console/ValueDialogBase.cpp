/*
 * Builds the shared part of the value dialogs and routes OK through the derived classes' reading
 * step. The constructor lays out the fixed statics and the two buttons in dialog units. A derived
 * class then adds its input control and its current-value static through AddCurrentValueStatic,
 * and calls FinishOpening to set the title, the tab order and the focus. accept closes only when
 * ExchangeFromControls succeeds, and RefuseEntry is the common way for that method to report a bad
 * entry.
 */
#include "ValueDialogBase.h"

#include "FormLook.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace {

using tarvo::ui::DialogBaseUnits;

constexpr int kFontPoints = 12;
const QSize kDialogSize(141, 71);  // dialog units

struct StaticText {
    const char* text;
    QRect rect;  // dialog units
};
const StaticText kStatics[] = {
    {"Current Value:", QRect(7, 9, 57, 8)},
    {"Change to New:", QRect(7, 21, 57, 8)},
    {"Are U sure?", QRect(7, 42, 45, 8)},
    {"Naah!!!", QRect(91, 42, 29, 8)},
};
const QRect kOkRect(7, 50, 50, 14);
const QRect kCancelRect(84, 50, 50, 14);

// The colour buttons: black face, grey text.
const QColor kButtonFace(0, 0, 0);
const QColor kButtonText(100, 100, 100);

}  // namespace

// m_base is computed before any call to Place, since placement converts dialog units with it.
ValueDialogBase::ValueDialogBase(QString caption, QWidget* parent)
    : QDialog(parent),
      m_caption(std::move(caption)),
      m_clrBk(tarvo::ui::FormBackgroundColor()),
      m_clrText(tarvo::ui::FormTextColor())
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    setFont(tarvo::ui::MakeFormFont(QStringLiteral("Consolas"), kFontPoints));
    m_base = tarvo::ui::FormBaseUnits(QStringLiteral("Consolas"), kFontPoints);
    setFixedSize(tarvo::ui::DialogSizeToPixels(kDialogSize, m_base));
    setSizeGripEnabled(false);
    tarvo::ui::ApplyFormLook(this, tarvo::ui::FormLookScope::AllControls);

    // Fixed captions; their labels are not kept.
    for (const StaticText& s : kStatics) {
        auto* label = new QLabel(QString::fromLatin1(s.text), this);
        Place(label, s.rect);
    }

    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    Place(m_btnOK, kOkRect);
    Place(m_btnCancel, kCancelRect);
    tarvo::ui::ApplyButtonColours(m_btnOK, kButtonFace, kButtonText);
    tarvo::ui::ApplyButtonColours(m_btnCancel, kButtonFace, kButtonText);
    m_btnOK->setToolTip(QStringLiteral("Are U sure??"));
    m_btnCancel->setToolTip(QStringLiteral("Naah!!!"));
    // OK is the dialog's default button from the start: Qt otherwise makes the
    // first auto-default button after the focused one (Cancel) the default
    // when the dialog is shown, which then keeps the frame while the caret is
    // in the input control.
    m_btnOK->setDefault(true);
    connect(m_btnOK, &QPushButton::clicked, this, &ValueDialogBase::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &ValueDialogBase::reject);
}

ValueDialogBase::~ValueDialogBase() = default;

void ValueDialogBase::Place(QWidget* widget, const QRect& dialogRect) const
{
    tarvo::ui::PlaceInDialogUnits(widget, dialogRect, m_base);
}

void ValueDialogBase::AddCurrentValueStatic(const QRect& dialogRect, const QString& text)
{
    m_currentValue = new QLabel(text, this);
    m_currentValue->setTextFormat(Qt::PlainText);
    Place(m_currentValue, dialogRect);
}

// Call after the input control exists, since it is linked into the tab order here.
void ValueDialogBase::FinishOpening(QWidget* input, const QString& title)
{
    setWindowTitle(title);
    setTabOrder(m_btnOK, m_btnCancel);
    setTabOrder(m_btnCancel, input);
    m_btnOK->setFocus(Qt::OtherFocusReason);
}

void ValueDialogBase::accept()
{
    // On false the dialog stays open; ExchangeFromControls has already shown the refusal.
    if (ExchangeFromControls())
        QDialog::accept();
}

void ValueDialogBase::PressDefaultButton()
{
    // findChildren searches all descendants. The first default button that is visible and enabled
    // is clicked, and when none is found the key does nothing.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        if (button->isDefault() && button->isVisible() && button->isEnabled()) {
            button->click();
            return;
        }
    }
}

void ValueDialogBase::RefuseEntry(const QString& message, QLineEdit* edit)
{
    // The box is modal on top of the dialog, and the focus goes back to the edit only after the
    // box closes.
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(console::kApplicationName), message,
                    QMessageBox::Ok, this);
    box.exec();
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
}
