// The four value dialogs: opening texts, reading rules, refusals, keys,
// layout and look; and the locale-independent number texts behind them.
#include "CuInputs.h"
#include "CyInputs.h"
#include "DialogTestSupport.h"
#include "DialogUnits.h"
#include "FormLook.h"
#include "ValueText.h"
#include "dblInputs.h"
#include "epsInputs.h"
#include "intInputs.h"
#include "stsInputs.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

using namespace console;

namespace {

// The real at the start of text, or NaN standing for "refused".
double Refused() { return std::numeric_limits<double>::quiet_NaN(); }

// Equality that also treats two NaNs as equal, since NaN never compares equal to itself; the
// dblReads row for "nan" depends on this.
bool SameDouble(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Scans every pixel and stops at the first exact RGB match. An image of zero width or height
// returns false.
bool ImageHasPixel(const QImage& image, QRgb colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour)
                return true;
    return false;
}

// Pixels of `image` whose grey level lies in [low, high].
int CountGrey(const QImage& image, int low, int high)
{
    // The bounds are inclusive. For example, [0, 40] counts pixels from black up to a grey level
    // of 40, and [235, 255] counts the near-white ones.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // qGray weights red, green and blue into a single 0–255 level, so a coloured pixel is
            // counted by its brightness.
            const int grey = qGray(image.pixel(x, y));
            if (grey >= low && grey <= high) ++count;
        }
    return count;
}

// Restores the numeric locale of the process when the test ends.
class NumericLocale {
public:
    // setlocale returns null when the named locale is not installed, and the current locale then
    // stays unchanged. That is why callers can try several spellings in turn.
    bool Set(const char* name) { return std::setlocale(LC_NUMERIC, name) != nullptr; }
    // Resets LC_NUMERIC to "C" on destruction, whatever it was before, so later tests in the same
    // process print and read with '.'.
    ~NumericLocale() { std::setlocale(LC_NUMERIC, "C"); }
};

}  // namespace

// Each `_data` slot fills a row table, and QtTest runs the slot of the same name without the
// suffix once per row, reading the columns back with QFETCH.
class ValueDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void scanReal_data();
    void scanReal();
    void scanUnsigned_data();
    void scanUnsigned();
    void formatsMatchPrintf_data();
    void formatsMatchPrintf();

    void dblOpens_data();
    void dblOpens();
    void dblReads_data();
    void dblReads();
    void intReads_data();
    void intReads();
    void refusalKeepsDialogOpen_data();
    void refusalKeepsDialogOpen();
    void enterRightAfterOpeningAccepts_data();
    void enterRightAfterOpeningAccepts();
    void enterPressesTheButtonDrawnAsDefault_data();
    void enterPressesTheButtonDrawnAsDefault();
    void escapeAndCancelReject();
    void stsKeepsOldWord_data();
    void stsKeepsOldWord();
    void stsBoxShowsItsState();
    void epsReturnsWholeText();
    void editKeysWork();
    void layoutInDialogUnits_data();
    void layoutInDialogUnits();
    void greyLookAndColourButtons();
    void commaDecimalLocale();
};

// --- number texts --------------------------------------------------------------

void ValueDialogsTest::scanReal_data()
{
    // An expected value of NaN marks a refusal. That is why NaN itself cannot be a successful
    // result in this table.
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    QTest::newRow("trailing letters ignored") << "12abc" << 12.0;
    QTest::newRow("exponent") << "1e3" << 1000.0;
    QTest::newRow("leading blanks, sign") << "  +2.5x" << 2.5;
    QTest::newRow("negative") << "-0.125" << -0.125;
    // Under the "C" rules the comma is not a decimal mark, so the scan stops after "1".
    QTest::newRow("comma stops the number") << "1,5" << 1.0;
    // An "e" with no digits after it is not consumed, so only the "1" before it counts.
    QTest::newRow("bare exponent mark") << "1e" << 1.0;
    QTest::newRow("hexadecimal") << "0x1p3" << 8.0;
    QTest::newRow("leading point") << ".5" << 0.5;
    // A value too large for a double yields positive infinity, not a refusal.
    QTest::newRow("overflow is infinity") << "1e400" << HUGE_VAL;
    QTest::newRow("letters refused") << "abc" << Refused();
    QTest::newRow("empty refused") << "" << Refused();
    QTest::newRow("blank refused") << "   " << Refused();
    QTest::newRow("sign alone refused") << "-" << Refused();
    // 399 blanks plus "5" is 400 UTF-16 units, with the digit as the 400th. Only the first 399 are
    // scanned, so nothing but blanks is seen and the text is refused.
    QTest::newRow("number beyond 399 units is not seen") << QString(399, QLatin1Char(' ')) + "5" << Refused();
    // 397 blanks plus "57" ends exactly at unit 399, so both digits fall inside the scanned part
    // and the result is 57.
    QTest::newRow("number within 399 units") << QString(397, QLatin1Char(' ')) + "57" << 57.0;
}

void ValueDialogsTest::scanReal()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    const std::optional<double> value = ScanReal(text);
    // A refused text must give an empty optional, and a readable one must give a value. The value
    // is compared only when one exists.
    QCOMPARE(value.has_value(), !std::isnan(expected));
    if (value)
        QCOMPARE(*value, expected);
}

void ValueDialogsTest::scanUnsigned_data()
{
    QTest::addColumn<QString>("text");
    // qlonglong holds both the full unsigned 32-bit range and the -1 marker, which a uint column
    // could not.
    QTest::addColumn<qlonglong>("expected");  // -1: refused
    QTest::newRow("point stops the number") << "2.7" << 2LL;
    QTest::newRow("plain") << "4" << 4LL;
    QTest::newRow("leading blanks") << "  3" << 3LL;
    QTest::newRow("exponent ignored") << "1e3" << 1LL;
    // A leading minus wraps the way an unsigned negation does, so "-1" becomes 2^32 − 1 =
    // 4294967295.
    QTest::newRow("minus wraps") << "-1" << 4294967295LL;
    // 99999999999 exceeds 2^32 − 1, so the result is clamped to 4294967295 rather than wrapped.
    QTest::newRow("beyond 32 bits saturates") << "99999999999" << 4294967295LL;
    QTest::newRow("largest") << "4294967295" << 4294967295LL;
    QTest::newRow("letters refused") << "abc" << -1LL;
    QTest::newRow("empty refused") << "" << -1LL;
    // 63 blanks plus "5" is 64 units. Only 63 are scanned, so the digit is never reached.
    QTest::newRow("number beyond 63 units is not seen") << QString(63, QLatin1Char(' ')) + "5" << -1LL;
}

void ValueDialogsTest::scanUnsigned()
{
    QFETCH(QString, text);
    QFETCH(qlonglong, expected);
    const std::optional<uint32_t> value = ScanUnsigned(text);
    // The same marker convention as in the table: any expected value ≥ 0 means the text must be
    // accepted.
    QCOMPARE(value.has_value(), expected >= 0);
    if (value)
        QCOMPARE(static_cast<qlonglong>(*value), expected);
}

void ValueDialogsTest::formatsMatchPrintf_data()
{
    QTest::addColumn<double>("value");
    QTest::newRow("half") << 0.5;
    // 1e-11 is the case where the fixed form and the exponent form differ most. "%.5f" gives
    // "0.00000", while "%.5E" gives "1.00000E-11".
    QTest::newRow("tolerance") << 1e-11;
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative zero") << -0.0;
    QTest::newRow("rounding at the fifth decimal") << 2.675;
    QTest::newRow("sum with binary noise") << 0.1 + 0.2;
    QTest::newRow("third") << 1.0 / 3.0;
    QTest::newRow("large") << 123456789.123456789;
    // The smallest subnormal double exercises the exponent form at its far end.
    QTest::newRow("tiny") << 5e-324;
    QTest::newRow("huge") << 1.7976931348623157e308;
    QTest::newRow("infinity") << HUGE_VAL;
    // Infinity and NaN check that the special spellings, "inf"/"nan" and their signs, also match
    // printf.
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN();
}

// The console's texts are printf's in the "C" locale, digit for digit.
void ValueDialogsTest::formatsMatchPrintf()
{
    QFETCH(double, value);
    // 512 bytes is enough for the longest case. "%.5f" of the largest double needs 309 integer
    // digits, a point, 5 decimals and the terminator, which is 316 bytes.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.5f", value);
    // Each format is checked against its printf twin. "%.5f" is the static's text, "%.5E" the
    // exponent form, and "%.15g" the edit's text.
    QCOMPARE(FormatFixed5(value), QString::fromLatin1(buffer));
    std::snprintf(buffer, sizeof buffer, "%.5E", value);
    QCOMPARE(FormatExponent5(value), QString::fromLatin1(buffer));
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    QCOMPARE(FormatGeneral15(value), QString::fromLatin1(buffer));
}

// --- dialogs ---------------------------------------------------------------------

void ValueDialogsTest::dblOpens_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("staticText");
    QTest::addColumn<QString>("editText");
    // The static text matches "%.5f" and the edit text matches "%.15g". For 0.5 these give
    // "0.50000" and "0.5".
    QTest::newRow("plot limit") << 0.5 << "0.50000" << "0.5";
    // 1e-10 rounds to "0.00000" in the fixed form but keeps its value as "1e-10" under "%.15g".
    QTest::newRow("tolerance") << 1e-10 << "0.00000" << "1e-10";
    QTest::newRow("trajectory") << 180.0 << "180.00000" << "180";
    // 0.1 + 0.2 is 0.30000000000000004. Fifteen significant digits round it to "0.3".
    QTest::newRow("16 digits shown as 15") << 0.1 + 0.2 << "0.30000" << "0.3";
}

void ValueDialogsTest::dblOpens()
{
    QFETCH(double, value);
    QFETCH(QString, staticText);
    QFETCH(QString, editText);
    dblInputs dialog(QStringLiteral("YplotHI Top End Point"), value);
    dialog.show();
    // The title is the name passed in with " Entry" appended.
    QCOMPARE(dialog.windowTitle(), QStringLiteral("YplotHI Top End Point Entry"));
    QCOMPARE(dialog.CurrentValueStatic()->text(), staticText);
    QCOMPARE(dialog.m_editValue->text(), editText);
    // On opening, the focus sits on OK and OK is the default button, so a bare Enter accepts the
    // shown value.
    QCOMPARE(dialog.focusWidget(), dialog.m_btnOK);
    QVERIFY(dialog.m_btnOK->isDefault());
}

void ValueDialogsTest::dblReads_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("expected");
    QTest::newRow("trailing letters") << "12abc" << 12.0;
    QTest::newRow("exponent") << "1e3" << 1000.0;
    QTest::newRow("negative") << "-3.25" << -3.25;
    // The dialog reads "nan" as a real and accepts it. NaN is not treated as a refusal here.
    QTest::newRow("nan passes the dialog") << "nan" << std::numeric_limits<double>::quiet_NaN();
}

void ValueDialogsTest::dblReads()
{
    QFETCH(QString, typed);
    QFETCH(double, expected);
    dblInputs dialog(QStringLiteral("Ysetpoint Top Temp1"), 0.0);
    QCOMPARE(AnswerDialog(dialog, {typed}), int(QDialog::Accepted));
    // On failure, the message shows the value that was actually read.
    QVERIFY2(SameDouble(dialog.m_value, expected), qPrintable(QString::number(dialog.m_value)));
}

void ValueDialogsTest::intReads_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<uint>("expected");
    // The integer scan stops at the point, so "2.7" is accepted as 2.
    QTest::newRow("point stops the scan") << "2.7" << 2u;
    QTest::newRow("plain") << "4" << 4u;
    // Zero is accepted, even though the refusal message asks for a positive integer.
    QTest::newRow("zero passes the dialog") << "0" << 0u;
}

void ValueDialogsTest::intReads()
{
    QFETCH(QString, typed);
    QFETCH(uint, expected);
    // The opening value 3 must appear both in the static and in the edit before anything is typed.
    intInputs dialog(QStringLiteral("Y_Ctype Top End Point"), 3);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Y_Ctype Top End Point Entry"));
    QCOMPARE(dialog.CurrentValueStatic()->text(), QStringLiteral("3"));
    QCOMPARE(dialog.m_editValue->text(), QStringLiteral("3"));
    QCOMPARE(AnswerDialog(dialog, {typed}), int(QDialog::Accepted));
    QCOMPARE(dialog.m_value, expected);
}

void ValueDialogsTest::refusalKeepsDialogOpen_data()
{
    QTest::addColumn<bool>("integer");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("real, letters") << false << "abc" << "Enter a number.";
    QTest::newRow("real, empty") << false << "" << "Enter a number.";
    QTest::newRow("integer, letters") << true << "x12" << "Enter a positive integer.";
    QTest::newRow("integer, empty") << true << "" << "Enter a positive integer.";
}

// The refusal comes in a message box captioned "Tarvo"; the dialog stays
// open with the focus in the edit and the whole text selected, and a
// readable number then closes it.
void ValueDialogsTest::refusalKeepsDialogOpen()
{
    QFETCH(bool, integer);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    // Holding the dialog through the base class lets both kinds share the checks below. The edit
    // pointer has to be taken from the derived type before it is handed over.
    std::unique_ptr<ValueDialogBase> dialog;
    QLineEdit* edit = nullptr;
    if (integer) {
        auto* d = new intInputs(QStringLiteral("Y_Ctype Top End Point"), 1);
        edit = d->m_editValue;
        // unique_ptr now owns the dialog. `edit` stays valid for as long as the dialog lives.
        dialog.reset(d);
    } else {
        auto* d = new dblInputs(QStringLiteral("MHE P1 Top End Point"), 1.0);
        edit = d->m_editValue;
        dialog.reset(d);
    }
    MessageBoxCatcher catcher;
    // Arm is called before AnswerDialog, the step during which the refusal is raised.
    catcher.Arm();
    // An unreadable entry must not end the dialog as Accepted.
    QVERIFY(AnswerDialog(*dialog, {typed}) != QDialog::Accepted);
    QCOMPARE(catcher.count, 1);
    QCOMPARE(catcher.title, QStringLiteral("Tarvo"));
    QCOMPARE(catcher.text, message);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->focusWidget(), edit);
    // The whole rejected text is selected, so the next keystroke replaces it instead of appending
    // to it.
    QCOMPARE(edit->selectedText(), typed);
    QCOMPARE(edit->text(), typed);

    // After this keystroke the edit holds just "3", which both the real and the integer scan
    // accept.
    QTest::keyClicks(edit, QStringLiteral("3"));  // replaces the selection
    QTest::mouseClick(dialog->m_btnOK, Qt::LeftButton);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    // The count is still one, so the second attempt raised no new refusal.
    QCOMPARE(catcher.count, 1);
}

// The two keys that mean Enter: the main one and the keypad's, which comes
// with the keypad modifier.
enum class EnterKey { Return, Keypad };

// Registering the enum lets it serve as a QTest column type and be read with QFETCH.
Q_DECLARE_METATYPE(EnterKey)

namespace {

// Each pair gives a row-name suffix and the key to press. The data functions iterate over it so
// every case runs once per Enter key.
const std::pair<const char*, EnterKey> kEnterKeys[] = {{"Return", EnterKey::Return},
                                                        {"keypad Enter", EnterKey::Keypad}};

void PressEnter(QWidget* widget, EnterKey key)
{
    // Return carries no modifier. The keypad Enter is sent with KeypadModifier, as a real keypad
    // press arrives.
    if (key == EnterKey::Return)
        QTest::keyClick(widget, Qt::Key_Return);
    else
        QTest::keyClick(widget, Qt::Key_Enter, Qt::KeypadModifier);
}

}  // namespace

void ValueDialogsTest::enterRightAfterOpeningAccepts_data()
{
    QTest::addColumn<EnterKey>("key");
    // The structured binding gives the row name and the key value for each entry of kEnterKeys.
    for (const auto& [name, key] : kEnterKeys)
        QTest::newRow(name) << key;
}

void ValueDialogsTest::enterRightAfterOpeningAccepts()
{
    QFETCH(EnterKey, key);
    // The edit shows 15 significant digits, so the value comes back rounded.
    const double value = 0.1 + 0.2;
    // The dialog starts with OK focused, so Enter goes to OK without any typing.
    dblInputs dialog(QStringLiteral("Usetpoint Top Draw"), value);
    dialog.show();
    PressEnter(dialog.focusWidget(), key);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    // The edit showed "0.3", and reading it back gives exactly 0.3. m_value therefore comes from
    // the edit text, not from the value passed in.
    QCOMPARE(dialog.m_value, 0.3);
    QVERIFY(dialog.m_value != value);

    // The text dialog also opens with OK focused, so Enter accepts there too.
    epsInputs names(QStringLiteral("TagName"), QStringLiteral("Top Draw"));
    names.show();
    QCOMPARE(names.focusWidget(), names.m_btnOK);
    PressEnter(names.focusWidget(), key);
    QCOMPARE(names.result(), int(QDialog::Accepted));
}

// The dialogs of a value edit, with the control the operator works in.
enum class EnterDialog { Dbl, Int, Sts, Eps, CyName, CyPlotHI, CuPlotHI, CuPlotLO, CuName };
// Input leaves the focus in the dialog's input control. Cancel moves it to the Cancel button
// before Enter is pressed.
enum class FocusOn { Input, Cancel };

Q_DECLARE_METATYPE(EnterDialog)
Q_DECLARE_METATYPE(FocusOn)

namespace {

// Gathers what a test needs from any of the dialogs. The raw pointers point into `dialog` and are
// valid only while it owns that dialog.
struct OpenedDialog {
    std::unique_ptr<QDialog> dialog;
    QWidget* input = nullptr;  // where the caret stands
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    std::function<QString()> value;  // the value member, read after the dialog ended
};

// Builds the requested dialog with a known opening value: 1.0, 1, flag 0, the name "Top End
// Point", and plotHI 1, plotLO 0 for the trend dialogs.
OpenedDialog OpenForEnter(EnterDialog which)
{
    OpenedDialog o;
    // The generic lambda turns a double, an unsigned or an int into text with QString::number. For
    // example, 1.0 becomes "1" and a check of 1 becomes "1".
    auto value = [](auto number) { return QString::number(number); };
    switch (which) {
    case EnterDialog::Dbl: {
        auto* d = new dblInputs(QStringLiteral("YsHigh Top End Point"), 1.0);
        o = {std::unique_ptr<QDialog>(d), d->m_editValue, d->m_btnOK, d->m_btnCancel,
             [d, value] { return value(d->m_value); }};
        break;
    }
    case EnterDialog::Int: {
        auto* d = new intInputs(QStringLiteral("Y_Ctype Top End Point"), 1);
        o = {std::unique_ptr<QDialog>(d), d->m_editValue, d->m_btnOK, d->m_btnCancel,
             [d, value] { return value(d->m_value); }};
        break;
    }
    case EnterDialog::Sts: {
        auto* d = new stsInputs(QStringLiteral("Y_isBAD Top End Point"), QStringLiteral("GOOD"), 0);
        o = {std::unique_ptr<QDialog>(d), d->m_checkBox, d->m_btnOK, d->m_btnCancel,
             [d, value] { return value(d->m_check); }};
        break;
    }
    case EnterDialog::Eps: {
        auto* d = new epsInputs(QStringLiteral("TagName"), QStringLiteral("Top End Point"));
        o = {std::unique_ptr<QDialog>(d), d->m_editText, d->m_btnOK, d->m_btnCancel, [d] { return d->m_text; }};
        break;
    }
    case EnterDialog::CyName:
    case EnterDialog::CyPlotHI:
    case EnterDialog::CuPlotHI:
    case EnterDialog::CuPlotLO:
    case EnterDialog::CuName: {
        // The name and plotHI cases of the output variant use CyInputs. The input-side cases
        // (CuPlotHI, CuPlotLO, CuName) use CuInputs.
        const bool output = which == EnterDialog::CyName || which == EnterDialog::CyPlotHI;
        // The static_cast gives both branches of the conditional the common type
        // TrendLabelDialog*.
        TrendLabelDialog* d = output ? static_cast<TrendLabelDialog*>(new CyInputs) : new CuInputs;
        // The members are set before the dialog is shown, and the Cancel rows expect exactly these
        // values back.
        d->m_name = QStringLiteral("Top End Point");
        d->m_plotHI = 1.0;
        d->m_plotLO = 0.0;
        // Picks the edit that matches the case. CyName and CuName fall through to the name edit.
        QLineEdit* edit = which == EnterDialog::CyPlotHI || which == EnterDialog::CuPlotHI ? d->m_editPlotHI
                          : which == EnterDialog::CuPlotLO                                     ? d->m_editPlotLO
                                                                                               : d->m_editName;
        o = {std::unique_ptr<QDialog>(d), edit, d->OkButton(), d->CancelButton(),
             [d, edit, value] {
                 // The reader reports the member that belongs to the chosen edit, so each row
                 // checks only the field it typed into.
                 return edit == d->m_editName ? d->m_name
                        : edit == d->m_editPlotHI ? value(d->m_plotHI) : value(d->m_plotLO);
             }};
        break;
    }
    }
    return o;
}

}  // namespace

// With the caret in the dialog's input control (or the focus on Cancel) the
// button drawn with the default frame is the one that Enter, the main key or
// the keypad's, presses: exactly one button is the default, and Enter ends the
// dialog as a click on it does (OK: accepted with the typed entry; Cancel:
// rejected, the value as given). The trend-label dialogs are the ones a label
// click opens: CyInputs for an output on "Trends" and "Estimate", CuInputs for
// an input on "Trends".
void ValueDialogsTest::enterPressesTheButtonDrawnAsDefault_data()
{
    QTest::addColumn<EnterDialog>("which");
    QTest::addColumn<FocusOn>("focus");
    // Typed over the input's text. For the check box, Space is pressed instead.
    QTest::addColumn<QString>("typed");     // typed over the input's text; for the check box: Space
    QTest::addColumn<bool>("okIsDefault");  // else Cancel
    // The value member afterwards, as text produced by the OpenedDialog reader.
    QTest::addColumn<QString>("value");     // the value member afterwards
    QTest::addColumn<EnterKey>("key");
    struct Case {
        const char* name;
        EnterDialog which;
        FocusOn focus;
        const char* typed;
        bool okIsDefault;
        const char* value;
    };
    const Case cases[] = {
        {"dblInputs, caret in edit", EnterDialog::Dbl, FocusOn::Input, "2.5", true, "2.5"},
        {"intInputs, caret in edit", EnterDialog::Int, FocusOn::Input, "3", true, "3"},
        {"stsInputs, focus on box", EnterDialog::Sts, FocusOn::Input, " ", true, "1"},
        {"epsInputs, caret in edit", EnterDialog::Eps, FocusOn::Input, "Top End Point 0123", true,
         "Top End Point 0123"},
        {"CyInputs, caret in name", EnterDialog::CyName, FocusOn::Input, "Y9", true, "Y9"},
        {"CyInputs, caret in plotHI", EnterDialog::CyPlotHI, FocusOn::Input, "7", true, "7"},
        {"CuInputs, caret in plotHI", EnterDialog::CuPlotHI, FocusOn::Input, "9.5", true, "9.5"},
        {"CuInputs, caret in plotLO", EnterDialog::CuPlotLO, FocusOn::Input, "-2", true, "-2"},
        {"CuInputs, caret in name", EnterDialog::CuName, FocusOn::Input, "U9", true, "U9"},
        {"dblInputs, focus on Cancel", EnterDialog::Dbl, FocusOn::Cancel, "2.5", false, "1"},
        {"epsInputs, focus on Cancel", EnterDialog::Eps, FocusOn::Cancel, "Top End Point 0123", false,
         "Top End Point"},
        {"CyInputs, plotHI typed, focus on Cancel", EnterDialog::CyPlotHI, FocusOn::Cancel, "9.5", false, "1"},
        {"CuInputs, plotHI typed, focus on Cancel", EnterDialog::CuPlotHI, FocusOn::Cancel, "9.5", false, "1"},
        {"CuInputs, name typed, focus on Cancel", EnterDialog::CuName, FocusOn::Cancel, "U9", false,
         "Top End Point"},
    };
    // 14 cases times 2 Enter keys gives 28 rows, each named "<case>, <key>".
    for (const Case& c : cases)
        for (const auto& [keyName, key] : kEnterKeys)
            QTest::addRow("%s, %s", c.name, keyName) << c.which << c.focus << QString::fromLatin1(c.typed)
                                                     << c.okIsDefault << QString::fromLatin1(c.value) << key;
}

void ValueDialogsTest::enterPressesTheButtonDrawnAsDefault()
{
    QFETCH(EnterDialog, which);
    QFETCH(FocusOn, focus);
    QFETCH(QString, typed);
    QFETCH(bool, okIsDefault);
    QFETCH(QString, value);
    QFETCH(EnterKey, key);
    OpenedDialog o = OpenForEnter(which);
    QDialog& dialog = *o.dialog;
    dialog.show();
    // Focus changes and key delivery need the dialog to be the active window, so the test waits
    // for that first.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));

    // TabFocusReason moves the focus the way the Tab key would, rather than by a mouse click.
    o.input->setFocus(Qt::TabFocusReason);
    QCOMPARE(dialog.focusWidget(), o.input);
    // The name dialog uses a plain-text edit and the value dialogs use line edits. Anything else
    // is the check box, which Space toggles from 0 to 1.
    if (auto* line = qobject_cast<QLineEdit*>(o.input)) {
        // Selecting everything first makes the typed text replace the opening value instead of
        // being added to it.
        line->selectAll();
        QTest::keyClicks(line, typed);
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(o.input)) {
        text->selectAll();
        QTest::keyClicks(text, typed);
    } else {
        QTest::keyClick(o.input, Qt::Key_Space);
    }
    QWidget* enterTarget = o.input;
    // For the Cancel rows, the entry is typed first and the focus then moves to Cancel. This
    // checks that the typed text is discarded on reject.
    if (focus == FocusOn::Cancel) {
        o.cancel->setFocus(Qt::BacktabFocusReason);
        QCOMPARE(dialog.focusWidget(), static_cast<QWidget*>(o.cancel));
        enterTarget = o.cancel;
    }

    QPushButton* expected = okIsDefault ? o.ok : o.cancel;
    // The default buttons are collected before Enter is pressed. Exactly one, with the expected
    // button's text, must be drawn as default.
    QStringList defaults;
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->isDefault()) defaults << button->text();
    PressEnter(enterTarget, key);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(o.value(), value);
    // OK rows must end Accepted with the typed value. Cancel rows must end Rejected with the
    // opening value kept.
    QCOMPARE(dialog.result(), int(okIsDefault ? QDialog::Accepted : QDialog::Rejected));
    QCOMPARE(defaults, QStringList{expected->text()});
}

void ValueDialogsTest::escapeAndCancelReject()
{
    dblInputs byEscape(QStringLiteral("YsLow Top Temp1"), -1.0);
    byEscape.show();
    // The edit is changed to "7" before Escape, to show that a rejected dialog does not read the
    // edit.
    byEscape.m_editValue->setText(QStringLiteral("7"));
    QTest::keyClick(byEscape.m_editValue, Qt::Key_Escape);
    QCOMPARE(byEscape.result(), int(QDialog::Rejected));
    // m_value keeps the -1.0 it was opened with.
    QCOMPARE(byEscape.m_value, -1.0);

    intInputs byCancel(QStringLiteral("Y_Ctype Top Temp1"), 2);
    // Even with the unreadable "abc" in the edit, this answer ends Rejected, and the stored 2 is
    // left unchanged.
    QCOMPARE(AnswerDialog(byCancel, {QStringLiteral("abc"), -1, true}), int(QDialog::Rejected));
    QCOMPARE(byCancel.m_value, 2u);
}

void ValueDialogsTest::stsKeepsOldWord_data()
{
    QTest::addColumn<int>("flag");
    // The checkState expected on opening, compared as an int.
    QTest::addColumn<int>("shown");  // Qt::CheckState at opening
    QTest::addColumn<int>("afterClick");
    // Flag 0 opens unticked and 1 opens ticked. One click toggles each, giving 1 and 0.
    QTest::newRow("good, tick") << 0 << int(Qt::Unchecked) << 1;
    QTest::newRow("bad, untick") << 1 << int(Qt::Checked) << 0;
    // The third state 2 opens partially checked. One click makes the stored value 1.
    QTest::newRow("third state, click") << 2 << int(Qt::PartiallyChecked) << 1;
    // A flag outside 0–2, such as 7, opens the box unticked, so one click gives 1.
    QTest::newRow("out of range opens unticked") << 7 << int(Qt::Unchecked) << 1;
}

void ValueDialogsTest::stsKeepsOldWord()
{
    QFETCH(int, flag);
    QFETCH(int, shown);
    QFETCH(int, afterClick);
    stsInputs dialog(QStringLiteral("Y_isBAD Upper Reflux Temp"), QStringLiteral("GOOD"), flag);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Y_isBAD Upper Reflux Temp Entry"));
    QCOMPARE(int(dialog.m_checkBox->checkState()), shown);
    // The box carries no text of its own. Its meaning comes from the labels around it.
    QCOMPARE(dialog.m_checkBox->text(), QString());
    QTest::mouseClick(dialog.m_checkBox, Qt::LeftButton);
    // After the click, the static still shows the word given at opening, "GOOD", rather than
    // following the box.
    QCOMPARE(dialog.CurrentValueStatic()->text(), QStringLiteral("GOOD"));
    QTest::mouseClick(dialog.m_btnOK, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // m_check holds the state the box had when OK was clicked.
    QCOMPARE(dialog.m_check, afterClick);
}

// The operator must see at a glance whether the flag is ticked: an empty box
// is white with no dark mark inside, a ticked one carries a black tick.
void ValueDialogsTest::stsBoxShowsItsState()
{
    // The thresholds are grey levels: at least 235 counts as white, and at most 40 counts as
    // black.
    constexpr int kWhite = 235;  // grey levels of the box ...
    constexpr int kBlack = 40;   // ... and of the tick
    stsInputs dialog(QStringLiteral("Y_isBAD Upper Reflux Temp"), QStringLiteral("GOOD"), 0);
    dialog.show();
    // grab needs the dialog to have been exposed once, so the captured pixels are the real
    // drawing.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The geometry is in dialog coordinates, which matches the grabbed dialog image, so copy()
    // crops out just the box.
    const QRect box = dialog.m_checkBox->geometry();
    const QImage unticked = dialog.grab().toImage().copy(box);
    QTest::mouseClick(dialog.m_checkBox, Qt::LeftButton);
    QVERIFY(dialog.m_checkBox->isChecked());
    // Moving the mouse away removes hover shading that could darken the white count or add dark
    // pixels.
    QTest::mouseMove(dialog.m_btnCancel);  // no hover shading on the box
    const QImage ticked = dialog.grab().toImage().copy(box);

    const int boxArea = CountGrey(unticked, kWhite, 255);
    // At least 25 white pixels means an actual box area is drawn, not a thin frame.
    QVERIFY2(boxArea >= 25, qPrintable(QStringLiteral("white box pixels: %1").arg(boxArea)));
    QCOMPARE(CountGrey(unticked, 0, kBlack), 0);
    const int tick = CountGrey(ticked, 0, kBlack);
    QVERIFY2(tick >= 6, qPrintable(QStringLiteral("black tick pixels: %1").arg(tick)));
    // The ticked box must still keep a third of its former white area, so the tick sits on a white
    // box rather than on a darkened fill.
    QVERIFY(CountGrey(ticked, kWhite, 255) >= boxArea / 3);  // still on a white box
}

void ValueDialogsTest::epsReturnsWholeText()
{
    epsInputs dialog(QStringLiteral("TagName"), QStringLiteral("Top End Point"));
    dialog.show();
    // Here the title joins both arguments with a space and then " Entry".
    QCOMPARE(dialog.windowTitle(), QStringLiteral("TagName Top End Point Entry"));
    QCOMPARE(dialog.CurrentValueStatic()->text(), QStringLiteral("Top End Point"));
    QCOMPARE(dialog.m_editText->toPlainText(), QStringLiteral("Top End Point"));
    // An empty answer is accepted, and m_text becomes empty rather than keeping the old name.
    QCOMPARE(AnswerDialog(dialog, {QString()}), int(QDialog::Accepted));
    QCOMPARE(dialog.m_text, QString());

    // Enter inside the text accepts instead of breaking the line.
    epsInputs typed(QStringLiteral("TagName"), QStringLiteral("U0"));
    typed.show();
    typed.m_editText->setFocus();
    typed.m_editText->selectAll();
    QTest::keyClicks(typed.m_editText, QStringLiteral("A rather long tag name that wraps"));
    // Return inside the plain-text edit ends the dialog as Accepted instead of inserting a
    // newline.
    QTest::keyClick(typed.m_editText, Qt::Key_Return);
    QCOMPARE(typed.result(), int(QDialog::Accepted));
    // The text comes back whole, with no line break added, even though the edit wraps it on
    // screen.
    QCOMPARE(typed.m_text, QStringLiteral("A rather long tag name that wraps"));
}

void ValueDialogsTest::editKeysWork()
{
    dblInputs dialog(QStringLiteral("U max Top Draw"), 1.0);
    dialog.show();
    QLineEdit* edit = dialog.m_editValue;
    edit->setFocus();
    edit->selectAll();
    // Ctrl+C copies the selected "1" to the system clipboard.
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("1"));
    QTest::keyClick(edit, Qt::Key_End);
    // Pasting at the end turns "1" into "11".
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit->text(), QStringLiteral("11"));
    // Ctrl+Z undoes the paste, which shows the edit keeps its undo history.
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(edit->text(), QStringLiteral("1"));
    QVERIFY(dialog.isVisible());  // no key of the edit closed the dialog
}

void ValueDialogsTest::layoutInDialogUnits_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QRect>("staticRect");
    QTest::addColumn<QRect>("inputRect");
    // Rectangles are in dialog units and are turned into pixels with the same base units the form
    // uses. The real and integer dialogs share one layout.
    QTest::newRow("dblInputs") << 0 << QRect(75, 9, 57, 8) << QRect(75, 21, 57, 14);
    QTest::newRow("intInputs") << 1 << QRect(75, 9, 57, 8) << QRect(75, 21, 57, 14);
    // The check-box dialog moves its static left and widens it, and its input is the small box at
    // 72,21.
    QTest::newRow("stsInputs") << 2 << QRect(67, 9, 67, 8) << QRect(72, 21, 16, 10);
    // The current name reaches to the dialog's edge, for names of 18 characters.
    QTest::newRow("epsInputs") << 3 << QRect(67, 9, 72, 8) << QRect(66, 21, 68, 20);
}

// `which` is 0–3. The default branch creates the text dialog for the 3 row.
void ValueDialogsTest::layoutInDialogUnits()
{
    QFETCH(int, which);
    QFETCH(QRect, staticRect);
    QFETCH(QRect, inputRect);
    std::unique_ptr<ValueDialogBase> dialog;
    QWidget* input = nullptr;
    switch (which) {
    case 0: {
        auto* d = new dblInputs(QStringLiteral("c"), 1.0);
        input = d->m_editValue;
        dialog.reset(d);
        break;
    }
    case 1: {
        auto* d = new intInputs(QStringLiteral("c"), 1);
        input = d->m_editValue;
        dialog.reset(d);
        break;
    }
    case 2: {
        auto* d = new stsInputs(QStringLiteral("c"), QStringLiteral("ON"), 0);
        input = d->m_checkBox;
        dialog.reset(d);
        break;
    }
    default: {
        auto* d = new epsInputs(QStringLiteral("c"), QStringLiteral("n"));
        input = d->m_editText;
        dialog.reset(d);
        break;
    }
    }
    dialog->show();
    using namespace tarvo::ui;
    // Base units are derived from the form's font at size 12. Every pixel size below is computed
    // from them, so the test follows any change of font metrics.
    const DialogBaseUnits base = FormBaseUnits(QStringLiteral("Consolas"), 12);
    // The whole dialog is 141×71 dialog units, and OK and Cancel each take 50×14 on the same row
    // at y 50.
    QCOMPARE(dialog->size(), DialogSizeToPixels(QSize(141, 71), base));
    QCOMPARE(dialog->m_btnOK->geometry(), DialogRectToPixels(QRect(7, 50, 50, 14), base));
    QCOMPARE(dialog->m_btnCancel->geometry(), DialogRectToPixels(QRect(84, 50, 50, 14), base));
    QCOMPARE(dialog->CurrentValueStatic()->geometry(), DialogRectToPixels(staticRect, base));
    QCOMPARE(input->geometry(), DialogRectToPixels(inputRect, base));
    // The dialog's font must equal the form font built from the same family and size as the base
    // units.
    QCOMPARE(dialog->font(), tarvo::ui::MakeFormFont(QStringLiteral("Consolas"), 12));

    // Tab order: OK, Cancel, the input control.
    QCOMPARE(dialog->m_btnOK->nextInFocusChain(), static_cast<QWidget*>(dialog->m_btnCancel));
    // Cancel leads back to the input control, which closes the cycle OK → Cancel → input.
    QCOMPARE(dialog->m_btnCancel->nextInFocusChain(), input);

    QCOMPARE(dialog->m_btnOK->toolTip(), QStringLiteral("Are U sure??"));
    QCOMPARE(dialog->m_btnCancel->toolTip(), QStringLiteral("Naah!!!"));
    // The labels include "Are U sure?" with a single question mark, unlike the OK tooltip.
    const QStringList statics = {QStringLiteral("Current Value:"), QStringLiteral("Change to New:"),
                                 QStringLiteral("Are U sure?"), QStringLiteral("Naah!!!")};
    QStringList found;
    // Every QLabel under the dialog is searched, so the order and nesting of the labels do not
    // matter.
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        found << label->text();
    for (const QString& s : statics)
        QVERIFY2(found.contains(s), qPrintable(s));
}

// The dialog as drawn: grey background, light text on the statics, black
// button faces with grey text.
void ValueDialogsTest::greyLookAndColourButtons()
{
    dblInputs dialog(QStringLiteral("YplotHI Top End Point"), 0.5);
    dialog.show();
    const QImage image = dialog.grab().toImage();
    // Pixel (2, 2) lies in the dialog's margin, outside every control, so it shows the plain
    // background.
    QCOMPARE(image.pixel(2, 2), tarvo::ui::kFormBackgroundRgb);
    const QLabel* current = dialog.CurrentValueStatic();
    QVERIFY(ImageHasPixel(image.copy(current->geometry()), tarvo::ui::kFormTextRgb));
    const QImage edit = image.copy(dialog.m_editValue->geometry());
    // A point four pixels inside the edit's right edge, at mid-height, is past the short text. It
    // must show the form background, so the edit is not filled white.
    QCOMPARE(edit.pixel(edit.width() - 4, edit.height() / 2), tarvo::ui::kFormBackgroundRgb);
    QVERIFY(ImageHasPixel(edit, tarvo::ui::kFormTextRgb));
    const QImage ok = image.copy(dialog.m_btnOK->geometry());
    // One eighth across the OK face at mid-height lies left of the caption. A grey level below 30
    // there means a black face.
    QVERIFY(qGray(ok.pixel(ok.width() / 8, ok.height() / 2)) < 30);  // a black face, shaded by the style
    // The button caption is drawn in the exact grey 100,100,100.
    QVERIFY(ImageHasPixel(ok, qRgb(100, 100, 100)));
}

// Under a comma-decimal locale the dialog still shows and reads '.'.
void ValueDialogsTest::commaDecimalLocale()
{
    NumericLocale locale;
    // Three common spellings of the same locale are tried in turn. If none is installed, the test
    // fails instead of being skipped.
    if (!locale.Set("de_DE.UTF-8") && !locale.Set("de_DE.utf8") && !locale.Set("de_DE"))
        QFAIL("no de_DE locale installed (scripts/test.sh generates it: localedef -i de_DE -f UTF-8 de_DE.UTF-8)");
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    // printf now writes "1,5", which proves the comma-decimal rules really apply to the checks
    // below.
    QCOMPARE(QString::fromLatin1(probe), QStringLiteral("1,5"));  // the locale is really active

    dblInputs dialog(QStringLiteral("Ufilter Top Draw"), 0.6);
    dialog.show();
    // Even under this locale the static shows "0.60000" and the edit shows "0.6", with points.
    QCOMPARE(dialog.CurrentValueStatic()->text(), QStringLiteral("0.60000"));
    QCOMPARE(dialog.m_editValue->text(), QStringLiteral("0.6"));
    QCOMPARE(AnswerDialog(dialog, {QStringLiteral("2.5")}), int(QDialog::Accepted));
    QCOMPARE(dialog.m_value, 2.5);
    // A comma still stops the scan, so "1,5" reads as 1, exactly as under "C".
    QCOMPARE(ScanReal(QStringLiteral("1,5")).value_or(-1), 1.0);
    // The exponent form keeps the point and the upper-case E regardless of locale.
    QCOMPARE(FormatExponent5(1e-11), QStringLiteral("1.00000E-11"));
}

int RunValueDialogsTest(int argc, char** argv)
{
    // Creates the test object and passes the command line to qExec, which runs every private slot.
    // qExec returns 0 when all tests pass and nonzero otherwise.
    ValueDialogsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ValueDialogsTest.moc"
