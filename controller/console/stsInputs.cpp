#include "stsInputs.h"

#include <QCheckBox>
#include <QPalette>

#include <utility>

namespace {

// The box shows 1 ticked, 0 unticked and 2 as the third, indeterminate
// state; any other flag opens unticked and counts as 0.
constexpr int32_t kIndeterminate = 2;

// A check box without text that toggles on a click anywhere in its area, not
// only on the small indicator.
class AreaCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

}  // namespace

stsInputs::stsInputs(QString caption, QString stateText, int value, QWidget* parent)
    : ValueDialogBase(std::move(caption), parent), m_stateText(std::move(stateText)), m_check(value)
{
    m_checkBox = new AreaCheckBox(this);
    Place(m_checkBox, QRect(72, 21, 16, 10));
    // The box white with a black tick, as check boxes look elsewhere: in the
    // form's grey and light grey a tick could hardly be told from no tick.
    QPalette box = m_checkBox->palette();
    box.setColor(QPalette::Base, Qt::white);
    box.setColor(QPalette::Text, Qt::black);
    m_checkBox->setPalette(box);
    if (m_check == kIndeterminate) {
        m_checkBox->setTristate(true);
        m_checkBox->setCheckState(Qt::PartiallyChecked);
        // The operator's first click leaves the third state for good.
        connect(m_checkBox, &QCheckBox::clicked, m_checkBox, [box = m_checkBox] { box->setTristate(false); });
    } else {
        if (m_check != 0 && m_check != 1)
            m_check = 0;
        m_checkBox->setChecked(m_check == 1);
    }
    AddCurrentValueStatic(QRect(67, 9, 67, 8), m_stateText);
    FinishOpening(m_checkBox, m_caption + QStringLiteral(" Entry"));
}

bool stsInputs::ExchangeFromControls()
{
    switch (m_checkBox->checkState()) {
    case Qt::Unchecked:
        m_check = 0;
        break;
    case Qt::Checked:
        m_check = 1;
        break;
    case Qt::PartiallyChecked:
        m_check = kIndeterminate;
        break;
    }
    return true;
}
