// Every static text and button text of every form and dialog of the console
// stands whole at the longest value it shows: checked by the font's metrics
// against each control's rectangle and on a grab that must show the text's
// last character. (The viewer's "Tables" form has the same check in its own
// tests, with the same helper.)
//
// The longest values: tag names of 18 characters (the longest defaults,
// "Bottom Reflux Temp", "Bottom Reflux Duty"), and as long without a blank,
// which wrap inside the word (their later characters must show, not only
// the first line's); "%.5f" values of nine
// characters ("-10.50000", "100.00000": what a value cell of the "Tables" page
// holds), fourteen in the value dialog's current-value static, which is that
// wide; tolerances of seven characters ("9.9E-99", two-digit exponents, as
// the tolerance columns of the viewer hold them); the counter at 63999,
// the control type at 4, status codes of two characters, the loop closed.
#include "ConsoleFrameTestSupport.h"

#include "CTarvoApp.h"
#include "CTarvoDoc.h"
#include "CuInputs.h"
#include "CyInputs.h"
#include "TrendLabelDialog.h"
#include "View_2.h"
#include "View_3.h"
#include "View_7.h"
#include "dblInputs.h"
#include "epsInputs.h"
#include "intInputs.h"
#include "stsInputs.h"
#include "tests/TextFit.h"

#include <QApplication>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

enum class Form { Tables, Varnox, Messages, DblInputs, IntInputs, StsInputs, EpsInputs, CyInputs, CuInputs };

const QString kLongestYName = QStringLiteral("Bottom Reflux Temp");
const QString kLongestUName = QStringLiteral("Bottom Reflux Duty");
const QString kUnbrokenYName = QStringLiteral("ABCDEFGHIJKLMNOPQR");  // no blank to wrap at
const QString kUnbrokenUName = QStringLiteral("WWWWWWWWWWWWWWWWWW");  // and the widest letter
constexpr double kLongestFixed = -10.5;     // "-10.50000"
constexpr double kLongestHigh = 100.0;      // "100.00000"
constexpr double kLongestTolerance = 9.9e-99;  // "9.9E-99"

void FillWithLongestValues(CTarvoDoc& doc, const QString& yName, const QString& uName)
{
    const auto lock = doc.LockDocument();
    for (int i = 0; i < CTarvoDoc::NY; ++i) {
        doc.yName[i] = yName.toStdU16String();
        for (double* v : {&doc.ypltHI[i], &doc.ypltLO[i], &doc.m_yCur[i], &doc.ys[i], &doc.ysH[i], &doc.ysL[i],
                          &doc.ysTraj[i], &doc.ymheHI[i], &doc.ymheLO[i], &doc.m_P1[i], &doc.m_P2[i], &doc.m_Q1[i],
                          &doc.m_Q2[i], &doc.m_R1[i], &doc.m_E[i]})
            *v = kLongestFixed;
        doc.ypltHI[i] = kLongestHigh;
        doc.yBad[i] = 0;  // "GOOD"
        doc.yOff[i] = 1;  // "OFF"
        doc.m_type[i] = 4;
    }
    for (int j = 0; j < CTarvoDoc::NU; ++j) {
        doc.uName[j] = uName.toStdU16String();
        for (double* v : {&doc.upltHI[j], &doc.upltLO[j], &doc.m_uCur[j], &doc.us[j], &doc.DumpcHI[j],
                          &doc.DumpcLO[j], &doc.umpcHI[j], &doc.umpcLO[j], &doc.usTraj[j], &doc.usIrv[j], &doc.m_F[j],
                          &doc.m_G[j], &doc.rs[j]})
            *v = kLongestFixed;
        doc.uBad[j] = 0;
        doc.uDV[j] = 1;
        doc.uIrvSel[j] = 0;  // "OFF"
    }
    for (int k = 0; k < 6; ++k) {
        doc.epsMHE[k] = kLongestTolerance;
        doc.epsMPC[k] = kLongestTolerance;
    }
    doc.jac_epsMHE = kLongestTolerance;
    doc.jac_epsMPC = kLongestTolerance;
    doc.m_counter = 63999;
    doc.m_mheStatus[doc.m_histIndex] = 13;
    doc.m_mpcStatus[doc.m_histIndex] = -2;
    doc.m_closedLoop = 1;
}

}  // namespace

Q_DECLARE_METATYPE(Form)

class TextsFitTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_folder = std::make_unique<TempDataFolder>();
        m_doc = MakeDocument(true);
    }
    void cleanup()
    {
        m_doc.reset();
        m_folder.reset();
    }
    void everyTextStandsWhole_data();
    void everyTextStandsWhole();

private:
    // The form or dialog, shown, with its texts set; `checked` is the widget
    // whose controls are checked.
    std::unique_ptr<QWidget> Open(Form form, const QString& yName, const QString& uName, QWidget*& checked);

    std::unique_ptr<TempDataFolder> m_folder;
    std::unique_ptr<CTarvoDoc> m_doc;
};

std::unique_ptr<QWidget> TextsFitTest::Open(Form form, const QString& yName, const QString& uName,
                                             QWidget*& checked)
{
    FillWithLongestValues(*m_doc, yName, uName);
    std::unique_ptr<QWidget> widget;
    checked = nullptr;
    switch (form) {
    case Form::Tables: {
        auto page = std::make_unique<View_3>(m_doc.get());
        checked = page->Surface();
        widget = std::move(page);
        break;
    }
    case Form::Varnox: {
        auto page = std::make_unique<View_7>(m_doc.get());
        checked = page->Surface();
        widget = std::move(page);
        break;
    }
    case Form::Messages: widget = std::make_unique<View_2>(m_doc.get()); break;
    case Form::DblInputs:
        widget = std::make_unique<dblInputs>(QStringLiteral("YplotHI ") + yName, -1234567.5);  // 14 characters
        break;
    case Form::IntInputs: widget = std::make_unique<intInputs>(QStringLiteral("Type ") + yName, 65535); break;
    case Form::StsInputs:
        widget = std::make_unique<stsInputs>(QStringLiteral("Sensor ") + yName, QStringLiteral("GOOD"), 0);
        break;
    case Form::EpsInputs: widget = std::make_unique<epsInputs>(QStringLiteral("TagName"), yName); break;
    case Form::CyInputs:
    case Form::CuInputs: {
        std::unique_ptr<TrendLabelDialog> dialog;
        if (form == Form::CyInputs)
            dialog = std::make_unique<CyInputs>();
        else
            dialog = std::make_unique<CuInputs>();
        dialog->m_name = form == Form::CyInputs ? yName : uName;
        dialog->m_plotHI = kLongestHigh;
        dialog->m_plotLO = kLongestFixed;
        widget = std::move(dialog);
        break;
    }
    }
    if (!checked)
        checked = widget.get();
    if (form == Form::Tables || form == Form::Varnox || form == Form::Messages)
        widget->resize(1400, 800);
    widget->show();
    if (!QTest::qWaitForWindowExposed(widget.get()))
        return nullptr;
    widget->grab();  // the pages write their cells at paint
    return widget;
}

void TextsFitTest::everyTextStandsWhole_data()
{
    QTest::addColumn<Form>("form");
    QTest::addColumn<int>("texts");  // labels and buttons checked, at least
    QTest::addColumn<QString>("yName");
    QTest::addColumn<QString>("uName");
    const struct {
        const char* row;
        Form form;
        int texts;
    } forms[] = {
        {"Tables page", Form::Tables, 100}, {"Varnox page", Form::Varnox, 200},
        {"Messages page", Form::Messages, 6}, {"dblInputs", Form::DblInputs, 7},
        {"intInputs", Form::IntInputs, 7},   {"stsInputs", Form::StsInputs, 7},
        {"epsInputs", Form::EpsInputs, 7},   {"CyInputs", Form::CyInputs, 8},
        {"CuInputs", Form::CuInputs, 8},
    };
    for (const auto& f : forms) {
        QTest::newRow(f.row) << f.form << f.texts << kLongestYName << kLongestUName;
        if (f.form != Form::Messages)
            QTest::addRow("%s, names without blanks", f.row) << f.form << f.texts << kUnbrokenYName << kUnbrokenUName;
    }
}

void TextsFitTest::everyTextStandsWhole()
{
    QFETCH(Form, form);
    QFETCH(int, texts);
    QFETCH(QString, yName);
    QFETCH(QString, uName);
    QWidget* checked = nullptr;
    const std::unique_ptr<QWidget> widget = Open(form, yName, uName, checked);
    QVERIFY(widget);

    // The longest values are what the controls show.
    int shown = 0;
    for (QLabel* label : checked->findChildren<QLabel*>())
        if (label->isVisibleTo(checked) && !label->text().isEmpty()) ++shown;
    for (QPushButton* button : checked->findChildren<QPushButton*>())
        if (button->isVisibleTo(checked)) ++shown;
    QVERIFY2(shown >= texts, qPrintable(QString::number(shown)));
    const QStringList all = [&] {
        QStringList t;
        for (QLabel* label : checked->findChildren<QLabel*>()) t << label->text();
        return t;
    }();
    switch (form) {
    case Form::Tables:
        QVERIFY(all.contains(QStringLiteral("-10.50000")));
        QVERIFY(all.contains(QStringLiteral("100.00000")));
        QVERIFY(all.contains(yName));
        QVERIFY(all.contains(uName));
        QVERIFY(all.contains(QStringLiteral("63999")));
        break;
    case Form::Varnox:
        QVERIFY(all.contains(QStringLiteral("9.9E-99")));
        QVERIFY(all.contains(QStringLiteral("ClosedLoop")));
        QVERIFY(all.contains(yName));
        QVERIFY(all.contains(uName));
        break;
    case Form::DblInputs: QVERIFY(all.contains(QStringLiteral("-1234567.50000"))); break;
    case Form::IntInputs: QVERIFY(all.contains(QStringLiteral("65535"))); break;
    case Form::EpsInputs: QVERIFY(all.contains(yName)); break;
    case Form::CyInputs:
    case Form::CuInputs:
        QVERIFY(all.contains(QStringLiteral("-10.50000")));
        QVERIFY(all.contains(QStringLiteral("100.00000")));
        QVERIFY(all.contains(QStringLiteral("plotHI")));
        QVERIFY(all.contains(form == Form::CyInputs ? yName : uName));
        break;
    default: break;
    }

    const QStringList cut = tarvo::ui::test::TextsCutShort(checked);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    CTarvoApp::UseCNumberFormat();
    TextsFitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "TextsFitTest.moc"
