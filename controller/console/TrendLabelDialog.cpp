/*
 * Builds the trend-label dialog from a template of dialog-unit rectangles, fills it on its first
 * show and stores the edits only when both limits read as numbers. The caller sets the three value
 * members, runs the dialog and reads the members back after Accepted. showEvent triggers
 * OnInitDialog once, and accept writes the members only after every check passes. EditTrendLabel
 * wraps this for the document: it copies the fields in and out under the document lock but holds
 * no lock while the dialog runs.
 */
#include "TrendLabelDialog.h"

#include "CTarvoDoc.h"
#include "FormLook.h"
#include "ValueDialogBase.h"
#include "ValueText.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>

#include <optional>

namespace {

constexpr int kFontPoints = 12;

// A framed line edit with no geometry; the caller places it.
QLineEdit* AddEdit(QWidget* dialog)
{
    auto* edit = new QLineEdit(dialog);
    edit->setFrame(true);
    return edit;
}

}  // namespace

TrendLabelDialog::TrendLabelDialog(const TrendLabelDialogTemplate& form, QWidget* parent)
    : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QStringLiteral("Dialog"));
    setFont(tarvo::ui::MakeFormFont(QStringLiteral("Consolas"), kFontPoints));
    // The base units are set before the first size or placement, since every dialog-unit rectangle
    // is converted with them.
    m_base = tarvo::ui::FormBaseUnits(QStringLiteral("Consolas"), kFontPoints);
    setFixedSize(tarvo::ui::DialogSizeToPixels(form.size, m_base));
    setSizeGripEnabled(false);

    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    // OK is the default button; both keep Qt's auto-default, so a button that
    // takes the focus becomes the default while it holds it and Enter presses
    // the button that wears the frame (Enter on a focused Cancel cancels).
    m_btnOK->setDefault(true);
    tarvo::ui::PlaceInDialogUnits(m_btnOK, form.ok, m_base);
    tarvo::ui::PlaceInDialogUnits(m_btnCancel, form.cancel, m_base);
    connect(m_btnOK, &QPushButton::clicked, this, &TrendLabelDialog::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &TrendLabelDialog::reject);

    m_editPlotHI = AddEdit(this);
    m_editPlotLO = AddEdit(this);
    m_editName = AddEdit(this);
    tarvo::ui::PlaceInDialogUnits(m_editPlotHI, form.editPlotHI, m_base);
    tarvo::ui::PlaceInDialogUnits(m_editPlotLO, form.editPlotLO, m_base);
    tarvo::ui::PlaceInDialogUnits(m_editName, form.editName, m_base);

    // The first three statics are fixed captions. The last three are kept and are overwritten with
    // the current values by OnInitDialog.
    AddStatic(QStringLiteral("plotHI"), form.labelPlotHI);
    AddStatic(QStringLiteral("plotLO"), form.labelPlotLO);
    AddStatic(QString::fromLatin1(form.nameText), form.labelName);
    m_staticPlotHI = AddStatic(QStringLiteral("plotHI"), form.staticPlotHI);
    m_staticPlotLO = AddStatic(QStringLiteral("plotLO"), form.staticPlotLO);
    m_staticName = AddStatic(QString::fromLatin1(form.nameText), form.staticName);

    // Tab order: OK, Cancel, upper limit, lower limit, name.
    setTabOrder(m_btnOK, m_btnCancel);
    setTabOrder(m_btnCancel, m_editPlotHI);
    setTabOrder(m_editPlotHI, m_editPlotLO);
    setTabOrder(m_editPlotLO, m_editName);
}

TrendLabelDialog::~TrendLabelDialog() = default;

QLabel* TrendLabelDialog::AddStatic(const QString& text, const QRect& dialogRect)
{
    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    tarvo::ui::PlaceInDialogUnits(label, dialogRect, m_base);
    return label;
}

void TrendLabelDialog::OnInitDialog()
{
    // The edits take the limits at 15 significant digits, while the statics show them with five
    // decimals.
    m_editPlotHI->setText(console::FormatGeneral15(m_plotHI));
    m_editPlotLO->setText(console::FormatGeneral15(m_plotLO));
    m_editName->setText(m_name);
    setWindowTitle(m_name + QStringLiteral(" Entries"));
    m_staticName->setText(m_name);
    m_staticPlotHI->setText(console::FormatFixed5(m_plotHI));
    m_staticPlotLO->setText(console::FormatFixed5(m_plotLO));
    m_btnOK->setFocus(Qt::OtherFocusReason);
}

void TrendLabelDialog::showEvent(QShowEvent* event)
{
    // Only the first show that the program itself causes fills the controls. Spontaneous show
    // events from the window system, such as a restore, and any later show leave the edits as they
    // are.
    if (!m_opened && !event->spontaneous()) {
        m_opened = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

void TrendLabelDialog::accept()
{
    // The upper limit is read first, so it is the one reported when both
    // edits hold no number; nothing is stored until all three are read.
    const std::optional<double> hi = console::ScanReal(m_editPlotHI->text());
    // The lower limit is scanned only after the upper one succeeds, so failing names the first
    // edit that holds no number.
    const std::optional<double> lo = hi ? console::ScanReal(m_editPlotLO->text()) : std::nullopt;
    if (!hi || !lo) {
        QLineEdit* failing = hi ? m_editPlotLO : m_editPlotHI;
        QMessageBox box(QMessageBox::Warning, QString::fromLatin1(console::kApplicationName),
                        QStringLiteral("Enter a number."), QMessageBox::Ok, this);
        box.exec();
        // After the message, the bad edit gets the focus with its whole text selected, ready to be
        // typed over.
        failing->setFocus(Qt::OtherFocusReason);
        failing->selectAll();
        return;
    }
    m_plotHI = *hi;
    m_plotLO = *lo;
    m_name = m_editName->text();
    QDialog::accept();
}

bool EditTrendLabel(TrendLabelDialog& dialog, CTarvoDoc& doc, std::u16string& name, double& plotHI,
                    double& plotLO)
{
    {
        // The inner scope releases the lock before exec, so the document stays unlocked while the
        // modal dialog waits.
        const auto lock = doc.LockDocument();
        dialog.m_name = QString::fromStdU16String(name);
        dialog.m_plotHI = plotHI;
        dialog.m_plotLO = plotLO;
    }
    if (dialog.exec() != QDialog::Accepted) return false;
    // A fresh lock for the write-back; nothing is written when the dialog is not accepted.
    const auto lock = doc.LockDocument();
    name = dialog.m_name.toStdU16String();
    plotHI = dialog.m_plotHI;
    plotLO = dialog.m_plotLO;
    return true;
}
