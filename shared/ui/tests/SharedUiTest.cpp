// Dialog-unit conversion and the grey form look.
#include "DialogUnits.h"
#include "FormLook.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <clocale>

using namespace tarvo::ui;

class SharedUiTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void mulDivRound_data();
    void mulDivRound();
    void dialogRect_data();
    void dialogRect();
    void averageCharWidth_data();
    void averageCharWidth();
    void baseUnitsOfFontFollowMetrics();
    void formUnitsHoldTheNamedFacesTexts_data();
    void formUnitsHoldTheNamedFacesTexts();
    void formLook_data();
    void formLook();
    void buttonColours();
};

void SharedUiTest::initTestCase()
{
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
}

void SharedUiTest::mulDivRound_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("numerator");
    QTest::addColumn<int>("denominator");
    QTest::addColumn<int>("expected");
    QTest::newRow("exact") << 8 << 10 << 4 << 20;
    QTest::newRow("below half rounds down") << 1 << 9 << 8 << 1;   // 1.125
    QTest::newRow("half rounds up") << 1 << 6 << 4 << 2;           // 1.5
    QTest::newRow("above half rounds up") << 7 << 9 << 8 << 8;     // 7.875
    QTest::newRow("negative half away from zero") << -1 << 6 << 4 << -2;
    QTest::newRow("negative below half") << -1 << 9 << 8 << -1;
    QTest::newRow("negative divisor") << 3 << 3 << -2 << -5;        // -4.5
    QTest::newRow("zero") << 0 << 7 << 4 << 0;
    QTest::newRow("no overflow in 32 bits") << 2000000000 << 10 << 20 << 1000000000;
}

void SharedUiTest::mulDivRound()
{
    QFETCH(int, value);
    QFETCH(int, numerator);
    QFETCH(int, denominator);
    QFETCH(int, expected);
    QCOMPARE(MulDivRound(value, numerator, denominator), expected);
}

void SharedUiTest::dialogRect_data()
{
    QTest::addColumn<QRect>("dialogRect");
    QTest::addColumn<int>("baseX");
    QTest::addColumn<int>("baseY");
    QTest::addColumn<QRect>("expected");
    // Each component is mapped on its own: x,w by baseX/4, y,h by baseY/8.
    QTest::newRow("OK button, 10x19 font") << QRect(7, 50, 50, 14) << 10 << 19 << QRect(18, 119, 125, 33);
    QTest::newRow("value static, 10x19 font") << QRect(75, 9, 57, 8) << 10 << 19 << QRect(188, 21, 143, 19);
    QTest::newRow("dialog, 7x16 font") << QRect(0, 0, 141, 71) << 7 << 16 << QRect(0, 0, 247, 142);
    QTest::newRow("tables form, 8x16 font") << QRect(0, 0, 782, 368) << 8 << 16 << QRect(0, 0, 1564, 736);
    QTest::newRow("odd sizes round each part") << QRect(1, 1, 1, 1) << 6 << 12 << QRect(2, 2, 2, 2);
}

void SharedUiTest::dialogRect()
{
    QFETCH(QRect, dialogRect);
    QFETCH(int, baseX);
    QFETCH(int, baseY);
    QFETCH(QRect, expected);
    const DialogBaseUnits base{baseX, baseY};
    QCOMPARE(DialogRectToPixels(dialogRect, base), expected);
    QCOMPARE(DialogSizeToPixels(dialogRect.size(), base), expected.size());
}

void SharedUiTest::averageCharWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("expected");
    QTest::newRow("exact multiple") << 520 << 10;
    QTest::newRow("just below half") << 545 << 10;  // 10.48
    QTest::newRow("half rounds up") << 546 << 11;   // 10.5
    QTest::newRow("tiny") << 20 << 0;
}

void SharedUiTest::averageCharWidth()
{
    QFETCH(int, width);
    QFETCH(int, expected);
    QCOMPARE(AverageCharWidthFrom52(width), expected);
}

void SharedUiTest::baseUnitsOfFontFollowMetrics()
{
    const QFont font = MakeFormFont(QStringLiteral("Consolas"), 12);
    const QFontMetrics metrics(font);
    const DialogBaseUnits base = BaseUnitsOf(font);
    QVERIFY(base.x > 0);
    QCOMPARE(base.y, metrics.ascent() + metrics.descent());
    // A monospace face: every letter has the average width.
    QCOMPARE(base.x, metrics.horizontalAdvance(QLatin1Char('M')));
}

void SharedUiTest::formUnitsHoldTheNamedFacesTexts_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("cell");  // the named face's character cell at 96 dpi, in pixels
    QTest::newRow("Consolas 12 pt, the value and trend-label dialogs") << 12 << 9;
    QTest::newRow("Consolas 10 pt, the forms") << 10 << 7;
}

// A control n * 4 dialog units wide holds n characters of the named face; it
// must hold them in the face in use as well, and a line must fit 8 units.
void SharedUiTest::formUnitsHoldTheNamedFacesTexts()
{
    QFETCH(int, points);
    QFETCH(int, cell);
    const QString family = QStringLiteral("Consolas");
    const QFont font = MakeFormFont(family, points);
    const DialogBaseUnits base = FormBaseUnits(family, points);
    if (QFontDatabase::hasFamily(family)) {
        QCOMPARE(base.x, BaseUnitsOf(font).x);
    } else {
        QCOMPARE(base.x, cell);
        QCOMPARE(base.y, BaseUnitsOf(font).y);
    }
    const QFontMetrics metrics(font);
    for (const QString& text : {QStringLiteral("plotHI"), QStringLiteral("-10.50000"),
                                QStringLiteral("Bottom Reflux Temp"), QStringLiteral("Current Value:")}) {
        const int width = DialogXToPixels(4 * static_cast<int>(text.size()), base);
        QVERIFY2(metrics.horizontalAdvance(text) <= width, qPrintable(text));
    }
    QVERIFY(metrics.height() <= DialogYToPixels(8, base));
}

void SharedUiTest::formLook_data()
{
    QTest::addColumn<bool>("allControls");
    QTest::newRow("every control") << true;
    QTest::newRow("statics only") << false;
}

// Grabs a form with a label and an edit and reads the pixels: the form's
// background is always grey, labels always get the light text, edits only
// in the whole-form scope.
void SharedUiTest::formLook()
{
    QFETCH(bool, allControls);
    QWidget form;
    form.resize(200, 80);
    auto* label = new QLabel(QStringLiteral("MMMMMMMM"), &form);
    label->setGeometry(10, 10, 120, 24);
    auto* edit = new QLineEdit(QStringLiteral("MMMMMMMM"), &form);
    edit->setGeometry(10, 40, 120, 30);
    ApplyFormLook(&form, allControls ? FormLookScope::AllControls : FormLookScope::StaticsOnly);
    // A label made after the call follows the look too.
    auto* late = new QLabel(QStringLiteral("late"), &form);
    late->setGeometry(150, 10, 40, 24);

    const QImage image = form.grab().toImage();
    const QRgb grey = kFormBackgroundRgb;
    QCOMPARE(image.pixel(195, 75), grey);  // the form's own background
    QCOMPARE(label->palette().color(QPalette::WindowText).rgb(), kFormTextRgb);
    QCOMPARE(late->palette().color(QPalette::WindowText).rgb(), kFormTextRgb);

    // Some pixel of the label's text is the light text colour.
    bool labelText = false;
    const QImage labelImage = image.copy(label->geometry());
    for (int y = 0; y < labelImage.height() && !labelText; ++y)
        for (int x = 0; x < labelImage.width() && !labelText; ++x)
            labelText = labelImage.pixel(x, y) == kFormTextRgb;
    QVERIFY(labelText);

    // The edit's inner background: grey for the whole form, otherwise the
    // standard base colour.
    const QRgb editInside = image.pixel(edit->geometry().right() - 5, edit->geometry().center().y());
    if (allControls)
        QCOMPARE(editInside, grey);
    else
        QVERIFY(editInside != grey);
}

void SharedUiTest::buttonColours()
{
    QPushButton button(QStringLiteral("OK"));
    button.resize(100, 30);
    ApplyButtonColours(&button, Qt::black, FormBackgroundColor());
    const QImage image = button.grab().toImage();
    // The face is black around the centre line, away from the frame.
    QCOMPARE(QColor(image.pixel(8, 15)).rgb(), QColor(Qt::black).rgb());
    bool greyText = false;
    for (int y = 0; y < image.height() && !greyText; ++y)
        for (int x = 0; x < image.width() && !greyText; ++x)
            greyText = image.pixel(x, y) == kFormBackgroundRgb;
    QVERIFY(greyText);
}

QTEST_MAIN(SharedUiTest)
#include "SharedUiTest.moc"
