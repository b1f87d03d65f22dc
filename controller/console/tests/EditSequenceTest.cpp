// The edit sequence of the "Tables" and "Varnox" pages: every routine once
// (and the rules' edges) through the real dialogs, on a document without a
// plant in a fresh data folder.
#include "ConsoleFrameTestSupport.h"

#include "CTarvoDoc.h"
#include "DialogTestSupport.h"
#include "EditRows.h"
#include "EditSequence.h"
#include "dblInputs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <future>
#include <memory>
#include <string>
#include <variant>

using namespace console;

// Lets EditRoutine travel in QTest data columns and QFETCH; initTestCase registers it at run time
// as well.
Q_DECLARE_METATYPE(EditRoutine)

namespace {

// A document with its own data folder and a count of redraw requests.
struct Fixture {
    // Declared before doc, so the folder exists before the document is built in it and is removed
    // only after the document is gone.
    TempDataFolder folder;
    std::unique_ptr<CTarvoDoc> doc = std::make_unique<CTarvoDoc>(20000u, false);
    int redraws = 0;
    Fixture()
    {
        // Counts redraw requests: each accepted edit is expected to ask for exactly one, and each
        // refused or cancelled edit for none.
        doc->SetUpdateAllViewsHook([this] { ++redraws; });
    }
    size_t LogSize() const
    {
        // The log is shared with other threads, so even its size is read under m_messagesLock.
        std::lock_guard<std::mutex> lock(doc->m_messagesLock);
        return doc->m_messages.size();
    }
    QString Newest() const
    {
        std::lock_guard<std::mutex> lock(doc->m_messagesLock);
        // The log is newest first, so front() is the last entry; call this only after at least one
        // entry exists.
        return QString::fromStdU16String(std::u16string(doc->m_messages.front()));
    }
};

// What the runner saw of the dialog it answered.
struct Seen {
    int dialogs = 0;
    QString title;
    // Set by a probe thread while the dialog is open. It is true only if that thread could take
    // the document lock at that moment.
    bool documentFreeWhileOpen = false;
};

// Answers every dialog of the sequence with `answer`, through the widget.
DialogRunner Answering(const DialogAnswer& answer, Seen& seen, CTarvoDoc& doc)
{
    return [answer, &seen, &doc](QDialog& dialog) {
        ++seen.dialogs;
        seen.title = dialog.windowTitle();
        // The cycle's thread must be able to take the document while a
        // dialog is open (the lock is re-entrant, so ask from another thread).
        seen.documentFreeWhileOpen = std::async(std::launch::async, [&doc] {
                                         // The probe only tries the lock and never waits, so a
                                         // document held during the dialog gives false instead of
                                         // a hang. The lock is released as the lambda returns,
                                         // before get() hands back the result.
                                         CTarvoDoc::DocLock lock(doc.m_docLock, std::try_to_lock);
                                         return lock.owns_lock();
                                     }).get();
        // The probe has finished before the dialog is answered, so the dialog is still open, and
        // the sequence still waiting on it, while the lock is tried.
        return AnswerDialog(dialog, answer);
    };
}

// NaN never equals itself, so two NaNs count as the same value; the "nan" rows depend on this.
bool SameValue(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// The edited field of `row` read from the document as a comparable value.
using FieldValue = std::variant<std::u16string, double, uint16_t, int32_t>;
FieldValue ReadField(const EditRow& row, CTarvoDoc& doc, int index)
{
    // The field is read under the document lock, as any reader outside the cycle must.
    auto lock = doc.LockDocument();
    // Each alternative of row.field is a reader called with the document and index; its result
    // becomes one of the FieldValue alternatives.
    return std::visit([&doc, index](auto field) -> FieldValue { return field(doc, index); }, row.field);
}

bool SameField(const FieldValue& a, const FieldValue& b)
{
    // Only doubles need the NaN rule; strings and integers compare with plain equality.
    if (std::holds_alternative<double>(a) && std::holds_alternative<double>(b))
        return SameValue(std::get<double>(a), std::get<double>(b));
    return a == b;
}

// The field as a fresh document loads it from a copy of the parameter file.
FieldValue FieldFromParameterFile(const QString& file, const EditRow& row, int index)
{
    // A second folder of its own, so the loaded document sees only the copied parameter file.
    TempDataFolder other;
    if (!QFile::copy(file, other.File("P7X5.txt")))
        return FieldValue(std::u16string(u"<no file>"));
    CTarvoDoc loaded(20000u, false);
    return ReadField(row, loaded, index);
}

// Log lines begin with a "hh:mm:ss :: " stamp; matching it proves the stamp is there, and removing
// it leaves the message alone.
const QRegularExpression kStamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d :: "));

}  // namespace

// Drives each edit routine through its real dialog and checks the log, the redraw count, the
// parameter file and the stored value.
class EditSequenceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void editRows_data();
    void editRows();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void indexOutsideTheRowOpensNothing();
    void refusedTextThenNumberThroughExec();
    void rowTableMatchesRoutines();
};

void EditSequenceTest::initTestCase()
{
    // Runtime registration that goes with the Q_DECLARE_METATYPE above, so QTest can store the
    // routine column.
    qRegisterMetaType<EditRoutine>();
}

void EditSequenceTest::editRows_data()
{
    QTest::addColumn<EditRoutine>("routine");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("typed");    // edit dialogs
    QTest::addColumn<int>("check");        // state dialogs: 0 or 1
    QTest::addColumn<QString>("title");    // caption + " Entry" as the dialog shows it
    QTest::addColumn<QString>("message");  // empty: refused by the rule

    using R = EditRoutine;
    // Edit-dialog rows pass -1 as check, so AnswerDialog leaves any check box alone.
    const auto row = [](const char* name, R routine, int index, const char* typed, const char* title,
                        const char* message) {
        QTest::newRow(name) << routine << index << QString::fromUtf8(typed) << -1 << QString::fromUtf8(title)
                            << QString::fromUtf8(message);
    };
    // State-dialog rows type nothing; only the check box is set, to 0 or 1.
    const auto state = [](const char* name, R routine, int index, int check, const char* title,
                          const char* message) {
        QTest::newRow(name) << routine << index << QString() << check << QString::fromUtf8(title)
                            << QString::fromUtf8(message);
    };

    // "Tables" page
    row("V3 YName", R::View_3_EditYName, 2, "Feed Temp", "TagName Top Temp1 Entry",
        "yName[2] changed from Top Temp1 to Feed Temp");
    // An empty text deletes the selection and is accepted: the message ends right after "to ".
    row("V3 UName empty", R::View_3_EditUName, 4, "", "TagName Upper Reflux Duty Entry",
        "uName[4] changed from Upper Reflux Duty to ");
    row("V3 YPlotHigh", R::View_3_EditYPlotHigh, 0, "2", "YplotHI Top End Point Entry",
        "ypltHI[0] changed from 0.50000 to 2.00000");
    // A plot high equal to the default plot low of this column is accepted; the next row, a step
    // below it, is refused.
    row("V3 YPlotHigh equal to low", R::View_3_EditYPlotHigh, 0, "-3.5", "YplotHI Top End Point Entry",
        "ypltHI[0] changed from 0.50000 to -3.50000");
    // An empty message marks a value refused by the row's rule.
    row("V3 YPlotHigh below low", R::View_3_EditYPlotHigh, 0, "-3.6", "YplotHI Top End Point Entry", "");
    // NaN passes the partner rule and is logged as "nan".
    row("V3 YPlotHigh nan", R::View_3_EditYPlotHigh, 2, "nan", "YplotHI Top Temp1 Entry",
        "ypltHI[2] changed from 1.50000 to nan");
    row("V3 UPlotHigh", R::View_3_EditUPlotHigh, 1, "1.5", "UplotHI Side Draw Entry",
        "upltHI[1] changed from 1.05000 to 1.50000");
    row("V3 YPlotLow", R::View_3_EditYPlotLow, 6, "-1", "YplotLO Bottom Reflux Temp Entry",
        "ypltLO[6] changed from -0.50000 to -1.00000");
    row("V3 YPlotLow above high", R::View_3_EditYPlotLow, 6, "3.6", "YplotLO Bottom Reflux Temp Entry", "");
    row("V3 UPlotLow", R::View_3_EditUPlotLow, 4, "-2", "UplotLO Upper Reflux Duty Entry",
        "upltLO[4] changed from -0.80000 to -2.00000");
    row("V3 YSetpoint", R::View_3_EditYSetpoint, 3, "0.25", "Ysetpoint Upper Reflux Temp Entry",
        "ys[3] changed from 0.00000 to 0.25000");
    row("V3 USetpoint", R::View_3_EditUSetpoint, 0, "-0.125", "Usetpoint Top Draw Entry",
        "us[0] changed from 0.00000 to -0.12500");
    row("V3 YHighLimit", R::View_3_EditYHighLimit, 1, "0.5", "YsHigh Side End Point Entry",
        "ysH[1] changed from 1.00000 to 0.50000");
    row("V3 YHighLimit below low", R::View_3_EditYHighLimit, 1, "-1.5", "YsHigh Side End Point Entry", "");
    row("V3 UDeltaHigh", R::View_3_EditUDeltaHigh, 2, "0.2", "delta U^ Bottom Reflux Duty Entry",
        "DumpcHI[2] changed from 0.10000 to 0.20000");
    row("V3 YLowLimit", R::View_3_EditYLowLimit, 4, "-2", "YsLow Side Draw Temp Entry",
        "ysL[4] changed from -1.00000 to -2.00000");
    row("V3 YLowLimit above high", R::View_3_EditYLowLimit, 4, "1.0000001", "YsLow Side Draw Temp Entry", "");
    // Typing the value already stored still counts as a change: it is logged, redrawn and saved.
    row("V3 UDeltaLow unchanged", R::View_3_EditUDeltaLow, 3, "-0.1", "delta Uv Intr Reflux Duty Entry",
        "DumpcLO[3] changed from -0.10000 to -0.10000");
    // The trajectory is clamped: 5 is stored and logged as 8.
    row("V3 YTrajectory 5 -> 8", R::View_3_EditYTrajectory, 5, "5", "YsTraj Intr Reflux Temp Entry",
        "ysTraj[5] changed from 180.00000 to 8.00000");
    // A value above the range is likewise clamped, so 1000 becomes 360.
    row("V3 YTrajectory 1000 -> 360", R::View_3_EditYTrajectory, 5, "1000", "YsTraj Intr Reflux Temp Entry",
        "ysTraj[5] changed from 180.00000 to 360.00000");
    // NaN escapes the clamp and is stored as it is.
    row("V3 YTrajectory nan unclamped", R::View_3_EditYTrajectory, 0, "nan", "YsTraj Top End Point Entry",
        "ysTraj[0] changed from 180.00000 to nan");
    row("V3 UHigh", R::View_3_EditUHigh, 1, "0.75", "U max Side Draw Entry",
        "umpcHI[1] changed from 1.00000 to 0.75000");
    row("V3 YControlType 4", R::View_3_EditYControlType, 0, "4", "Y_Ctype Top End Point Entry",
        "m_type[0] changed from 0 to 4");
    // The fraction is dropped, so 2.7 is stored as 2.
    row("V3 YControlType 2.7 -> 2", R::View_3_EditYControlType, 0, "2.7", "Y_Ctype Top End Point Entry",
        "m_type[0] changed from 0 to 2");
    // The control type rows refuse 0, 5 and -1; 4 is accepted here and 3 on Varnox.
    row("V3 YControlType 0", R::View_3_EditYControlType, 0, "0", "Y_Ctype Top End Point Entry", "");
    row("V3 YControlType 5", R::View_3_EditYControlType, 0, "5", "Y_Ctype Top End Point Entry", "");
    row("V3 YControlType -1", R::View_3_EditYControlType, 0, "-1", "Y_Ctype Top End Point Entry", "");
    row("V3 ULow", R::View_3_EditULow, 0, "-0.5", "U min Top Draw Entry",
        "umpcLO[0] changed from -1.00000 to -0.50000");
    row("V3 ULow above high", R::View_3_EditULow, 0, "1.5", "U min Top Draw Entry", "");

    // "Varnox" page
    row("V7 YName", R::View_7_EditYName, 6, "Bottoms", "TagName Bottom Reflux Temp Entry",
        "yName[6] changed from Bottom Reflux Temp to Bottoms");
    row("V7 UName", R::View_7_EditUName, 0, "Top Draw Flow", "TagName Top Draw Entry",
        "uName[0] changed from Top Draw to Top Draw Flow");
    state("V7 YBad tick", R::View_7_EditYBad, 3, 1, "Y_isBAD Upper Reflux Temp Entry",
          "yBad[3] changed from GOOD to BAD");
    // As on Tables, high may equal its partner low (-0.1) but not go below it.
    row("V7 YMheHigh equal to low", R::View_7_EditYMheHigh, 0, "-0.1", "MHEhigh Top End Point Entry",
        "ymheHI[0] changed from 0.10000 to -0.10000");
    row("V7 YMheHigh below low", R::View_7_EditYMheHigh, 0, "-0.2", "MHEhigh Top End Point Entry", "");
    row("V7 YMheLow", R::View_7_EditYMheLow, 1, "0.05", "MHElow Side End Point Entry",
        "ymheLO[1] changed from -0.10000 to 0.05000");
    row("V7 P1", R::View_7_EditP1, 0, "2.5", "MHE P1 Top End Point Entry", "m_P1[0] changed from 1.00000 to 2.50000");
    // Negative weights are refused, while zero, in the next row, is accepted.
    row("V7 P1 negative", R::View_7_EditP1, 0, "-0.5", "MHE P1 Top End Point Entry", "");
    row("V7 P1 zero", R::View_7_EditP1, 0, "0", "MHE P1 Top End Point Entry", "m_P1[0] changed from 1.00000 to 0.00000");
    row("V7 P2", R::View_7_EditP2, 2, "3", "MHE P2 Top Temp1 Entry", "m_P2[2] changed from 1.00000 to 3.00000");
    row("V7 Q1", R::View_7_EditQ1, 3, "0.001", "MHE Q1 Upper Reflux Temp Entry",
        "m_Q1[3] changed from 1.00000 to 0.00100");
    // The change lies below the fifth decimal, so both numbers print alike, yet it is logged and
    // saved as a change.
    row("V7 Q2 below fifth decimal", R::View_7_EditQ2, 4, "1.000001", "MHE Q2 Side Draw Temp Entry",
        "m_Q2[4] changed from 1.00000 to 1.00000");
    row("V7 R1", R::View_7_EditR1, 5, "7", "MHE R1 Intr Reflux Temp Entry", "m_R1[5] changed from 1.00000 to 7.00000");
    // Check 0 leaves the box as it was, so OK logs the same state on both sides.
    state("V7 YOff untouched", R::View_7_EditYOff, 0, 0, "Y_isOFF Top End Point Entry", "yOff[0] changed from ON to ON");
    state("V7 YOff tick", R::View_7_EditYOff, 0, 1, "Y_isOFF Top End Point Entry", "yOff[0] changed from ON to OFF");
    row("V7 YControlType", R::View_7_EditYControlType, 6, "3", "Y_Ctype Bottom Reflux Temp Entry",
        "m_type[6] changed from 0 to 3");
    row("V7 YControlType 0", R::View_7_EditYControlType, 6, "0", "Y_Ctype Bottom Reflux Temp Entry", "");
    row("V7 E", R::View_7_EditE, 1, "0.5", "Y_Cm_E Side End Point Entry", "m_E[1] changed from 1.00000 to 0.50000");
    state("V7 UBad tick", R::View_7_EditUBad, 2, 1, "U_isBAD Bottom Reflux Duty Entry",
          "uBad[2] changed from GOOD to BAD");
    state("V7 UDV tick", R::View_7_EditUDV, 3, 1, "U_isDV Intr Reflux Duty Entry", "uDV[3] changed from MV to DV");
    row("V7 UTrajectory 500 -> 360", R::View_7_EditUTrajectory, 1, "500", "UsTraj Side Draw Entry",
        "usTraj[1] changed from 180.00000 to 360.00000");
    row("V7 UTrajectory 3 -> 8", R::View_7_EditUTrajectory, 1, "3", "UsTraj Side Draw Entry",
        "usTraj[1] changed from 180.00000 to 8.00000");
    row("V7 UIrvTarget", R::View_7_EditUIrvTarget, 4, "-0.3", "UsIrv Upper Reflux Duty Entry",
        "usIrv[4] changed from 0.00000 to -0.30000");
    row("V7 F", R::View_7_EditF, 0, "4", "U_Cm_F Top Draw Entry", "m_F[0] changed from 1.00000 to 4.00000");
    state("V7 UIrvSelect tick", R::View_7_EditUIrvSelect, 1, 1, "U_IrvSel Side Draw Entry",
          "uIrvSel[1] changed from OFF to ON");
    row("V7 G zero", R::View_7_EditG, 2, "0", "U_Cm_G Bottom Reflux Duty Entry",
        "m_G[2] changed from 1.00000 to 0.00000");
    // The filter rows accept 1 but refuse 1.5 and -0.1.
    row("V7 UFilter 1", R::View_7_EditUFilter, 0, "1", "Ufilter Top Draw Entry", "rs[0] changed from 0.60000 to 1.00000");
    row("V7 UFilter 1.5", R::View_7_EditUFilter, 0, "1.5", "Ufilter Top Draw Entry", "");
    row("V7 UFilter -0.1", R::View_7_EditUFilter, 0, "-0.1", "Ufilter Top Draw Entry", "");
    // Eps values are logged in exponent form with five decimals.
    row("V7 EpsMHE", R::View_7_EditEpsMHE, 3, "1e-9", "epsMHE 3 Entry",
        "epsMHE[3] changed from 1.00000E-11 to 1.00000E-09");
    row("V7 EpsMPC", R::View_7_EditEpsMPC, 5, "2.5e-8", "epsMPC 5 Entry",
        "epsMPC[5] changed from 1.00000E-11 to 2.50000E-08");
    row("V7 EpsMPC negative", R::View_7_EditEpsMPC, 5, "-1e-9", "epsMPC 5 Entry", "");
    row("V7 JacEpsMHE", R::View_7_EditJacEpsMHE, 0, "1e-6", "jac_epsMHE Entry",
        "jac_epsMHE changed from 2.00000E-12 to 1.00000E-06");
    // Fields without an index show no tag name in the title and no brackets in the message.
    row("V7 JacEpsMPC zero", R::View_7_EditJacEpsMPC, 0, "0", "jac_epsMPC Entry",
        "jac_epsMPC changed from 5.00000E-13 to 0.00000E+00");
    // Index 9 is ignored because the field has no index; editRows reads slot 0 for such rows.
    row("V7 JacEpsMPC index ignored", R::View_7_EditJacEpsMPC, 9, "1e-12", "jac_epsMPC Entry",
        "jac_epsMPC changed from 5.00000E-13 to 1.00000E-12");
    // This routine is reached from no cell of the page (see the click map tests), but it runs and
    // logs like the others.
    row("V7 USetpoint", R::View_7_EditUSetpoint, 2, "0.4", "UtoPlant Bottom Reflux Duty Entry",
        "us[2] changed from 0.00000 to 0.40000");
}

// One edit on a fresh document: the dialog's title, then either the change
// message at the head of the log, one redraw and a parameter file holding
// the stored value, or (refused) no log line, no redraw, no file and the old
// value kept.
void EditSequenceTest::editRows()
{
    QFETCH(EditRoutine, routine);
    QFETCH(int, index);
    QFETCH(QString, typed);
    QFETCH(int, check);
    QFETCH(QString, title);
    QFETCH(QString, message);

    // A fresh fixture per row, so every "changed from" value in the table is a default.
    Fixture f;
    const EditRow& row = EditRowFor(routine);
    // Rows without an index read their single value as slot 0, whatever index the row passes.
    const int fieldIndex = row.index == EditIndex::None ? 0 : index;
    const FieldValue before = ReadField(row, *f.doc, fieldIndex);
    const size_t logBefore = f.LogSize();
    // No parameter file at the start, so its presence afterwards shows that this edit saved.
    QVERIFY(!QFile::exists(f.folder.File("P7X5.txt")));

    Seen seen;
    {
        // While the runner lives, the sequence's dialogs go to the Answering lambda instead of
        // running modally; the braces end it before the checks.
        ScopedDialogRunner runner(Answering({typed, check, false}, seen, *f.doc));
        RunEditRoutine(*f.doc, routine, index, nullptr);
    }
    QCOMPARE(seen.dialogs, 1);
    QCOMPARE(seen.title, title);
    // The sequence must not hold the document while it waits for the operator.
    QVERIFY(seen.documentFreeWhileOpen);

    // Refused: the log, the redraws, the file and the field must all be as before.
    if (message.isEmpty()) {
        QCOMPARE(f.LogSize(), logBefore);
        QCOMPARE(f.redraws, 0);
        QVERIFY(!QFile::exists(f.folder.File("P7X5.txt")));
        QVERIFY(SameField(ReadField(row, *f.doc, fieldIndex), before));
        return;
    }
    QCOMPARE(f.LogSize(), logBefore + 1);
    QString newest = f.Newest();
    QVERIFY2(kStamp.match(newest).hasMatch(), qPrintable(newest));
    // remove() edits newest in place, leaving only the message to compare.
    QCOMPARE(newest.remove(kStamp), message);
    QCOMPARE(f.redraws, 1);
    QVERIFY(QFile::exists(f.folder.File("P7X5.txt")));
    // us is sent to the plant and not kept in the parameter file.
    const bool inRecord = routine != EditRoutine::View_3_EditUSetpoint && routine != EditRoutine::View_7_EditUSetpoint;
    if (inRecord) {
        const FieldValue stored = ReadField(row, *f.doc, fieldIndex);
        // The saved file, loaded into a second document, must give back the value held in memory.
        QVERIFY(SameField(FieldFromParameterFile(f.folder.File("P7X5.txt"), row, fieldIndex), stored));
    }
}

void EditSequenceTest::cancelChangesNothing_data()
{
    QTest::addColumn<EditRoutine>("routine");
    QTest::addColumn<int>("index");
    // One routine of each dialog kind: real, integer, text and state.
    QTest::newRow("real") << EditRoutine::View_3_EditYPlotHigh << 0;
    QTest::newRow("integer") << EditRoutine::View_3_EditYControlType << 1;
    QTest::newRow("text") << EditRoutine::View_7_EditUName << 2;
    QTest::newRow("state") << EditRoutine::View_7_EditYBad << 3;
}

// Cancelling after typing: document, log, pages and file stay as they were.
void EditSequenceTest::cancelChangesNothing()
{
    QFETCH(EditRoutine, routine);
    QFETCH(int, index);
    Fixture f;
    const EditRow& row = EditRowFor(routine);
    const FieldValue before = ReadField(row, *f.doc, index);
    const size_t logBefore = f.LogSize();
    Seen seen;
    // Text is put into every line edit, and AnswerDialog still ticks a state dialog's box, so each
    // kind has an unsaved change when Cancel is pressed.
    const auto cancelAfterTyping = [&seen](QDialog& dialog) {
        ++seen.dialogs;
        dialog.show();
        for (QLineEdit* edit : dialog.findChildren<QLineEdit*>())
            edit->setText(QStringLiteral("3"));
        return AnswerDialog(dialog, {QStringLiteral("3"), 1, true});
    };
    {
        ScopedDialogRunner runner(cancelAfterTyping);
        RunEditRoutine(*f.doc, routine, index, nullptr);
    }
    QCOMPARE(seen.dialogs, 1);
    QVERIFY(SameField(ReadField(row, *f.doc, index), before));
    QCOMPARE(f.LogSize(), logBefore);
    QCOMPARE(f.redraws, 0);
    QVERIFY(!QFile::exists(f.folder.File("P7X5.txt")));
}

void EditSequenceTest::indexOutsideTheRowOpensNothing()
{
    Fixture f;
    const size_t logBefore = f.LogSize();
    Seen seen;
    // No braces: the runner stays in place until the end of the test.
    ScopedDialogRunner runner(Answering({QStringLiteral("1")}, seen, *f.doc));
    // Each call passes an index outside its row, so no dialog opens and nothing is logged.
    RunEditRoutine(*f.doc, EditRoutine::View_3_EditYName, 7, nullptr);
    RunEditRoutine(*f.doc, EditRoutine::View_3_EditUHigh, 5, nullptr);
    RunEditRoutine(*f.doc, EditRoutine::View_7_EditEpsMHE, -1, nullptr);
    QCOMPARE(seen.dialogs, 0);
    QCOMPARE(f.LogSize(), logBefore);
}

// The default runner: the real dialog runs modally with exec(); a timer
// plays the operator, who first types letters, is told "Enter a number.",
// then types a number.
void EditSequenceTest::refusedTextThenNumberThroughExec()
{
    Fixture f;
    // The page a click would come from; the dialog must take it as its parent.
    QWidget owner;
    owner.show();
    // Records the message box that refuses the text.
    MessageBoxCatcher catcher;
    int step = 0;
    bool inClick = false;  // the click runs the message box's own event loop, where this timer fires too
    QTimer operatorTimer;
    operatorTimer.setInterval(5);
    // Runs in the dialog's exec loop, and also in the loop of the message box, which is why it
    // checks inClick.
    connect(&operatorTimer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<dblInputs*>(QApplication::activeModalWidget());
        // Acts once: after step moves from 0, later ticks do nothing.
        if (!dialog || inClick || step != 0)
            return;
        step = 1;
        QCOMPARE(dialog->windowTitle(), QStringLiteral("MHE P1 Top End Point Entry"));
        QCOMPARE(dialog->parentWidget(), &owner);
        dialog->m_editValue->setText(QStringLiteral("abc"));
        // Armed before the click, because the message box runs its own loop inside that click.
        catcher.Arm();
        inClick = true;
        QTest::mouseClick(dialog->m_btnOK, Qt::LeftButton);  // returns after the message box
        inClick = false;
        // Still open, the refused text selected, so what the operator types
        // next replaces it.
        operatorTimer.stop();
        if (dialog->m_editValue->selectedText() != QStringLiteral("abc")) {
            dialog->reject();  // fail, never hang
            QFAIL("the refused text is not selected");
        }
        QTest::keyClicks(dialog->m_editValue, QStringLiteral("2.5"));
        step = 2;
        // Return, not the OK button, ends the dialog; step 2 shows the handler got this far.
        QTest::keyClick(dialog->m_editValue, Qt::Key_Return);
    });
    operatorTimer.start();
    // No ScopedDialogRunner is in place, so the dialog runs with exec() and this call returns only
    // when it closes.
    RunEditRoutine(*f.doc, EditRoutine::View_7_EditP1, 0, &owner);
    QCOMPARE(step, 2);
    // Exactly one message box, the refusal of "abc".
    QCOMPARE(catcher.count, 1);
    QCOMPARE(catcher.text, QStringLiteral("Enter a number."));
    QCOMPARE(f.Newest().remove(kStamp), QStringLiteral("m_P1[0] changed from 1.00000 to 2.50000"));
    QCOMPARE(f.doc->m_P1[0], 2.5);
    QVERIFY(QFile::exists(f.folder.File("P7X5.txt")));
}

// Every routine has its row, and the dialog follows from the kind.
void EditSequenceTest::rowTableMatchesRoutines()
{
    // Walks every routine by its numeric value from 0 to kNumEditRoutines - 1, and checks that the
    // table row found for each names that same routine.
    for (int r = 0; r < kNumEditRoutines; ++r) {
        const auto routine = static_cast<EditRoutine>(r);
        const EditRow& row = EditRowFor(routine);
        QCOMPARE(row.routine, routine);
        // A partner rule needs a partner, and a partner is set only for these two rules.
        const bool partnerRule = row.rule == EditRule::NotBelowPartner || row.rule == EditRule::NotAbovePartner;
        QVERIFY2(partnerRule == (row.partner != nullptr), row.name);
        const QString key = QString::fromLatin1(row.messageKey);
        // Indexed rows end their message key at "[", where the index goes; rows without an index
        // end with " changed from ". See the "yName[2] ..." and "jac_epsMHE changed from ..."
        // messages.
        QVERIFY2(row.index == EditIndex::None ? key.endsWith(QStringLiteral(" changed from ")) : key.endsWith('['),
                 row.name);
    }
}

int RunEditSequenceTest(int argc, char** argv)
{
    // Runs every slot of the class with the program's arguments and returns QTest's result.
    EditSequenceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "EditSequenceTest.moc"
