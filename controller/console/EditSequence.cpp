#include "EditSequence.h"

#include "CTarvoDoc.h"
#include "EditRows.h"
#include "ValueText.h"
#include "dblInputs.h"
#include "epsInputs.h"
#include "intInputs.h"
#include "stsInputs.h"

#include <QDialog>
#include <QWidget>

#include <string>
#include <utility>
#include <variant>

using namespace console;

namespace {

DialogRunner& CurrentRunner()
{
    static DialogRunner runner = [](QDialog& dialog) { return dialog.exec(); };
    return runner;
}

QString FromDoc(const std::u16string& text) { return QString::fromStdU16String(text); }

// The word of a state row for `flag`.
QString StateWord(const EditRow& row, int32_t flag)
{
    return QString::fromLatin1(flag == 0 ? row.wordForZero : row.wordForNonZero);
}

// The field's value as the change message writes it.
QString FieldText(const EditRow& row, CTarvoDoc& doc, int index)
{
    switch (row.kind) {
    case EditKind::Text:
        return FromDoc(std::get<TextField>(row.field)(doc, index));
    case EditKind::Real:
        return FormatFixed5(std::get<RealField>(row.field)(doc, index));
    case EditKind::RealExponent:
        return FormatExponent5(std::get<RealField>(row.field)(doc, index));
    case EditKind::Integer:
        return FormatInteger(std::get<IntegerField>(row.field)(doc, index));
    case EditKind::State:
        return StateWord(row, std::get<FlagField>(row.field)(doc, index));
    }
    return {};
}

QString Caption(const EditRow& row, const CTarvoDoc& doc, int index, const QString& indexText)
{
    QString caption = QString::fromLatin1(row.caption);
    switch (row.captionTail) {
    case CaptionTail::None:
        break;
    case CaptionTail::OutputName:
        caption += FromDoc(doc.yName[index]);
        break;
    case CaptionTail::InputName:
        caption += FromDoc(doc.uName[index]);
        break;
    case CaptionTail::IndexText:
        caption += indexText;
        break;
    }
    return caption;
}

// What the dialog is opened with, read from the document before it opens.
using InitialValue = std::variant<std::u16string, double, uint16_t, int32_t>;

InitialValue ReadInitial(const EditRow& row, CTarvoDoc& doc, int index)
{
    return std::visit([&doc, index](auto field) -> InitialValue { return field(doc, index); }, row.field);
}

// The dialog's answer after OK, of the field's type.
using EditValue = std::variant<std::u16string, double, uint32_t, int32_t>;

// Opens the row's dialog; empty unless it ends with OK.
std::optional<EditValue> AskValue(const EditRow& row, const QString& caption, const QString& oldText,
                                  const InitialValue& initial, QWidget* parent)
{
    const auto accepted = [](QDialog& dialog) { return CurrentRunner()(dialog) == QDialog::Accepted; };
    switch (row.kind) {
    case EditKind::Text: {
        epsInputs dialog(caption, FromDoc(std::get<std::u16string>(initial)), parent);
        if (!accepted(dialog))
            return std::nullopt;
        return EditValue(dialog.m_text.toStdU16String());
    }
    case EditKind::Real:
    case EditKind::RealExponent: {
        dblInputs dialog(caption, std::get<double>(initial), parent);
        if (!accepted(dialog))
            return std::nullopt;
        return EditValue(dialog.m_value);
    }
    case EditKind::Integer: {
        intInputs dialog(caption, std::get<uint16_t>(initial), parent);
        if (!accepted(dialog))
            return std::nullopt;
        return EditValue(dialog.m_value);
    }
    case EditKind::State: {
        stsInputs dialog(caption, oldText, std::get<int32_t>(initial), parent);
        if (!accepted(dialog))
            return std::nullopt;
        return EditValue(dialog.m_check);
    }
    }
    return std::nullopt;
}

// Applies the row's rule and stores the value; false when the rule refuses.
// Called with the document locked.
bool StoreValue(const EditRow& row, CTarvoDoc& doc, int index, const EditValue& value)
{
    switch (row.kind) {
    case EditKind::Text:
        std::get<TextField>(row.field)(doc, index) = std::get<std::u16string>(value);
        return true;
    case EditKind::Real:
    case EditKind::RealExponent: {
        const double partner = row.partner ? row.partner(doc, index) : 0.0;
        const std::optional<double> v = ApplyRealRule(row.rule, std::get<double>(value), partner);
        if (!v)
            return false;
        std::get<RealField>(row.field)(doc, index) = *v;
        return true;
    }
    case EditKind::Integer: {
        const std::optional<uint32_t> v = ApplyIntegerRule(row.rule, std::get<uint32_t>(value));
        if (!v)
            return false;
        // The rule keeps the value within 16 bits.
        std::get<IntegerField>(row.field)(doc, index) = static_cast<uint16_t>(*v);
        return true;
    }
    case EditKind::State:
        std::get<FlagField>(row.field)(doc, index) = std::get<int32_t>(value);
        return true;
    }
    return false;
}

}  // namespace

void RunEditRoutine(CTarvoDoc& doc, EditRoutine routine, int index, QWidget* owner)
{
    const EditRow& row = EditRowFor(routine);
    if (row.index == EditIndex::None)
        index = 0;
    else if (index < 0 || index >= IndexCount(row.index))
        return;

    const bool indexed = row.index != EditIndex::None;
    const QString indexText = indexed ? FormatInteger(index) : QString();

    // The old text and the caption show the document as it stood at the
    // click; the lock is not held while the operator types, so the cycle
    // goes on meanwhile.
    QString oldText;
    QString caption;
    InitialValue initial;
    {
        auto lock = doc.LockDocument();
        oldText = FieldText(row, doc, index);
        caption = Caption(row, doc, index, indexText);
        initial = ReadInitial(row, doc, index);
    }

    const std::optional<EditValue> value =
        AskValue(row, caption, oldText, initial, owner ? owner->window() : nullptr);
    if (!value)
        return;

    {
        // The tick sees the edit whole or not at all.
        auto lock = doc.LockDocument();
        if (!StoreValue(row, doc, index, *value))
            return;
        const QString newText = FieldText(row, doc, index);
        QString message = QString::fromLatin1(row.messageKey);
        if (indexed)
            message += indexText + QStringLiteral("] changed from ");
        message += oldText + QStringLiteral(" to ") + newText;
        doc.AddMessage(message.toStdU16String());
    }

    // Both take the document lock themselves.
    doc.UpdateAllViews();
    doc.SaveParameters();
}

ScopedDialogRunner::ScopedDialogRunner(DialogRunner runner) : m_previous(std::move(CurrentRunner()))
{
    CurrentRunner() = std::move(runner);
}

ScopedDialogRunner::~ScopedDialogRunner()
{
    CurrentRunner() = std::move(m_previous);
}
