// The "Messages" page: its handlers in both states, the list's reload, the
// message log file and the grey look.
#include "ConsoleFrameTestSupport.h"

#include "CFile.h"
#include "CTarvoDoc.h"
#include "MessageListModel.h"
#include "MessageLogFile.h"
#include "View_2.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QSignalSpy>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <clocale>
#include <ctime>
#include <mutex>
#include <unistd.h>

namespace {

enum class Action { Add, InsetBefore, Update, Remove, RemoveAll, SelChange };

const QColor kGrey(100, 100, 100);
const QColor kLight(210, 210, 210);

// "14:03:27 User :: x" -> "<time> User :: x", so rows built by "Inset Before"
// compare with a table.
QStringList WithoutUserTimes(QStringList texts)
{
    static const QRegularExpression stamp(QStringLiteral("^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9] User :: "));
    for (QString& t : texts)
        t.replace(stamp, QStringLiteral("<time> User :: "));
    return texts;
}

QStringList Rows(const View_2& page)
{
    QStringList rows;
    const MessageListModel* model = page.ListModel();
    for (int r = 0; r < model->rowCount(); ++r)
        rows << model->RowText(r);
    return rows;
}

void Select(View_2& page, int row)
{
    page.List()->selectionModel()->clearSelection();
    if (row >= 0)
        page.List()->selectionModel()->select(page.ListModel()->index(row), QItemSelectionModel::ClearAndSelect);
}

void Act(View_2& page, Action action)
{
    switch (action) {
    case Action::Add: page.OnBnClickedAdd(); break;
    case Action::InsetBefore: page.OnBnClickedInsetBefore(); break;
    case Action::Update: page.OnBnClickedUpdate(); break;
    case Action::Remove: page.OnBnClickedRemove(); break;
    case Action::RemoveAll: page.OnBnClickedRemoveAll(); break;
    case Action::SelChange: page.OnLbnSelchangeList(); break;
    }
}

// The path a write at `t` names, under the current data folder.
QString LogFileNameAt(std::time_t t)
{
    std::tm local{};
    localtime_r(&t, &local);
    return QString::fromStdString(tarvo::MessageLogFileName(local));
}

// Answers the next modal message box and returns its caption and text.
class MessageBoxCatcher : public QObject {
public:
    MessageBoxCatcher()
    {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                caption = box->windowTitle();
                text = box->text();
                box->accept();
            }
        });
        timer->start(20);
    }
    QString caption;
    QString text;
};

}  // namespace

Q_DECLARE_METATYPE(Action)

class MessagesPageTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_folder = std::make_unique<TempDataFolder>();
        m_doc = MakeDocument(false);
        m_page = std::make_unique<View_2>(m_doc.get());
        m_page->resize(1200, 800);
    }
    void cleanup()
    {
        m_page.reset();
        m_doc.reset();
        m_folder.reset();
    }

    void handlers_data();
    void handlers();
    void updatesKeepTheTypedText();
    void operatorEditsTheChosenEntry_data();
    void operatorEditsTheChosenEntry();
    void noteTypedAcrossACycle();
    void holdingKeepsRowsUntilSelectionGoes();
    void clickedRowUpdateAndRemoveEndFollowing_data();
    void clickedRowUpdateAndRemoveEndFollowing();
    void rowsAreTheLogsTail();
    void logCutBehindThePage();
    void logBytes_data();
    void logBytes();
    void logFileName_data();
    void logFileName();
    void writeToFileWritesTheWholeLogAnew();
    void unwritableLogFileIsReported();
    void failedLogFileWriteKeepsTheEarlierFile_data();
    void failedLogFileWriteKeepsTheEarlierFile();
    void greyFormLook();

private:
    std::unique_ptr<TempDataFolder> m_folder;
    std::unique_ptr<CTarvoDoc> m_doc;
    std::unique_ptr<View_2> m_page;
};

void MessagesPageTest::handlers_data()
{
    QTest::addColumn<QStringList>("log");          // the log (newest first), reloaded into the list
    QTest::addColumn<int>("selected");             // row selected before the action, -1 none
    QTest::addColumn<QString>("typed");            // text in the edit box
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("logAfter");
    QTest::addColumn<QStringList>("rowsAfter");
    QTest::addColumn<int>("selectedAfter");
    QTest::addColumn<QString>("editAfter");        // m_edit after the action

    const QStringList cba{"c", "b", "a"};
    QTest::newRow("add, no selection") << cba << -1 << "x" << Action::Add
        << QStringList{"c", "b", "a", "x"} << QStringList{"c", "b", "a", "x"} << -1 << "x";
    QTest::newRow("add keeps the selection") << cba << 1 << "x" << Action::Add
        << QStringList{"c", "b", "a", "x"} << QStringList{"c", "b", "a", "x"} << 1 << "x";
    QTest::newRow("add empty text") << cba << -1 << "" << Action::Add
        << QStringList{"c", "b", "a", ""} << QStringList{"c", "b", "a", ""} << -1 << "";
    QTest::newRow("inset, no selection") << cba << -1 << "x" << Action::InsetBefore
        << cba << cba << -1 << "x";
    QTest::newRow("inset above selected") << cba << 1 << "check valve" << Action::InsetBefore
        << QStringList{"c", "<time> User :: check valve", "b", "a"}
        << QStringList{"c", "<time> User :: check valve", "b", "a"} << 2 << "check valve";
    QTest::newRow("update, no selection") << cba << -1 << "x" << Action::Update << cba << cba << -1 << "x";
    QTest::newRow("update selected") << cba << 1 << "x" << Action::Update
        << QStringList{"c", "x", "a"} << QStringList{"c", "x", "a"} << -1 << "x";
    QTest::newRow("remove, no selection") << cba << -1 << "x" << Action::Remove << cba << cba << -1 << "";
    QTest::newRow("remove selected") << cba << 0 << "x" << Action::Remove
        << QStringList{"b", "a"} << QStringList{"b", "a"} << -1 << "c";
    QTest::newRow("remove all") << cba << -1 << "x" << Action::RemoveAll
        << QStringList{} << QStringList{} << -1 << "";
    QTest::newRow("remove all with selection") << cba << 2 << "x" << Action::RemoveAll
        << QStringList{} << QStringList{} << -1 << "a";
    QTest::newRow("selection copies the row") << cba << 1 << "x" << Action::SelChange
        << cba << cba << 1 << "b";
    // Equal texts: the edit acts on the entry of the selected row, not on
    // the first entry with its text.
    const QStringList dup{"d", "q", "d", "a"};
    QTest::newRow("update with equal texts") << dup << 2 << "x" << Action::Update
        << QStringList{"d", "q", "x", "a"} << QStringList{"d", "q", "x", "a"} << -1 << "x";
    QTest::newRow("remove with equal texts") << dup << 2 << "" << Action::Remove
        << QStringList{"d", "q", "a"} << QStringList{"d", "q", "a"} << -1 << "d";
    QTest::newRow("inset with equal texts") << dup << 2 << "v" << Action::InsetBefore
        << QStringList{"d", "q", "<time> User :: v", "d", "a"}
        << QStringList{"d", "q", "<time> User :: v", "d", "a"} << 3 << "v";
}

void MessagesPageTest::handlers()
{
    QFETCH(QStringList, log);
    QFETCH(int, selected);
    QFETCH(QString, typed);
    QFETCH(Action, action);
    QFETCH(QStringList, logAfter);
    QFETCH(QStringList, rowsAfter);
    QFETCH(int, selectedAfter);
    QFETCH(QString, editAfter);

    SetLog(*m_doc, log);
    m_page->OnUpdate();
    QCOMPARE(Rows(*m_page), log);
    Select(*m_page, selected);
    m_page->EditBox()->setText(typed);

    Act(*m_page, action);

    QCOMPARE(WithoutUserTimes(LogTexts(*m_doc)), logAfter);
    QCOMPARE(WithoutUserTimes(Rows(*m_page)), rowsAfter);
    QCOMPARE(m_page->SelectedRow(), selectedAfter);
    QCOMPARE(m_page->EditValue(), editAfter);

    // The next cycle's update: Following shows the whole log in its order
    // (the new message on top), Holding keeps the rows.
    m_doc->AddMessage(std::string("tick"));
    m_page->OnUpdate();
    if (selectedAfter < 0)
        QCOMPARE(Rows(*m_page), LogTexts(*m_doc));
    else
        QCOMPARE(WithoutUserTimes(Rows(*m_page)), rowsAfter);
}

// The cycle's update reloads the list but leaves the edit box alone, in
// both states; a selected row still puts its text there.
void MessagesPageTest::updatesKeepTheTypedText()
{
    SetLog(*m_doc, {"b", "a"});
    m_page->OnUpdate();
    m_page->EditBox()->setText(QStringLiteral("used"));
    m_page->OnBnClickedAdd();
    m_page->EditBox()->setText(QStringLiteral("typed, not used"));
    m_doc->AddMessage(std::string("tick"));
    m_page->OnUpdate();
    QCOMPARE(m_page->EditBox()->text(), QStringLiteral("typed, not used"));
    QCOMPARE(Rows(*m_page), LogTexts(*m_doc));
    QCOMPARE(m_page->EditValue(), QStringLiteral("used"));

    Select(*m_page, 1);
    QCOMPARE(m_page->EditBox()->text(), QStringLiteral("b"));
    m_page->EditBox()->setText(QStringLiteral("typed while holding"));
    m_page->OnUpdate();
    QCOMPARE(m_page->EditBox()->text(), QStringLiteral("typed while holding"));
}

void MessagesPageTest::operatorEditsTheChosenEntry_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("fromEnd");            // the clicked row, counted from the last (1)
    QTest::addColumn<QStringList>("tailAfter");  // the operator's entries at the log's tail

    // The operator's entries are "dup", "mid", "dup"; the first "dup" is the
    // third row from the end, the other the last.
    QTest::newRow("update the later dup") << int(View_2::kUpdateId) << 1 << QStringList{"dup", "mid", "X"};
    QTest::newRow("update the earlier dup") << int(View_2::kUpdateId) << 3 << QStringList{"X", "mid", "dup"};
    QTest::newRow("inset before the later dup") << int(View_2::kInsetBeforeId) << 1
        << QStringList{"dup", "mid", "<time> User :: X", "dup"};
    QTest::newRow("inset before the earlier dup") << int(View_2::kInsetBeforeId) << 3
        << QStringList{"<time> User :: X", "dup", "mid", "dup"};
    QTest::newRow("remove the later dup") << int(View_2::kRemoveId) << 1 << QStringList{"dup", "mid"};
    QTest::newRow("remove the earlier dup") << int(View_2::kRemoveId) << 3 << QStringList{"mid", "dup"};
}

// As an operator does it: notes typed and added with the keyboard and the
// mouse, a click on one of two rows of the same text, a new text typed over
// the row's, a click on the button. Only the entry of the clicked row changes.
void MessagesPageTest::operatorEditsTheChosenEntry()
{
    QFETCH(int, button);
    QFETCH(int, fromEnd);
    QFETCH(QStringList, tailAfter);

    m_page->resize(m_page->widget()->size());
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    m_page->OnUpdate();
    const QStringList startUp = LogTexts(*m_doc);
    QVERIFY(!startUp.isEmpty());

    QLineEdit* edit = m_page->EditBox();
    auto click = [&](int id) {
        auto* b = m_page->findChild<QPushButton*>(QString::number(id));
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
    };
    auto typeOver = [&](const QString& text) {
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
    };
    for (const char* note : {"dup", "mid", "dup"}) {
        typeOver(QString::fromLatin1(note));
        click(View_2::kAddId);
    }
    QCOMPARE(LogTexts(*m_doc), startUp + QStringList({"dup", "mid", "dup"}));

    const int row = static_cast<int>(Rows(*m_page).size()) - fromEnd;
    const QRect rowRect = m_page->List()->visualRect(m_page->ListModel()->index(row));
    QVERIFY(!rowRect.isEmpty());
    QTest::mouseClick(m_page->List()->viewport(), Qt::LeftButton, Qt::NoModifier, rowRect.center());
    QCOMPARE(m_page->SelectedRow(), row);
    QCOMPARE(edit->text(), QStringLiteral("dup"));
    typeOver(QStringLiteral("X"));
    click(button);

    QCOMPARE(WithoutUserTimes(LogTexts(*m_doc)), startUp + tailAfter);
    QCOMPARE(Rows(*m_page), LogTexts(*m_doc));
}

// A note half typed when the cycle's update comes is still there to finish
// and add.
void MessagesPageTest::noteTypedAcrossACycle()
{
    m_page->resize(m_page->widget()->size());
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    m_page->OnUpdate();
    QLineEdit* edit = m_page->EditBox();
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClicks(edit, QStringLiteral("pump 3 vib"));

    m_doc->AddMessage(std::string("tick"));
    m_page->OnUpdate();
    QCOMPARE(edit->text(), QStringLiteral("pump 3 vib"));
    QVERIFY(Rows(*m_page).front().endsWith(QStringLiteral(" :: tick")));

    QTest::keyClicks(edit, QStringLiteral("rates"));
    QTest::mouseClick(m_page->findChild<QPushButton*>(QString::number(View_2::kAddId)), Qt::LeftButton);
    QCOMPARE(LogTexts(*m_doc).back(), QStringLiteral("pump 3 vibrates"));
    m_doc->AddMessage(std::string("tock"));
    m_page->OnUpdate();
    QCOMPARE(edit->text(), QStringLiteral("pump 3 vibrates"));
    QCOMPARE(Rows(*m_page), LogTexts(*m_doc));
}

void MessagesPageTest::holdingKeepsRowsUntilSelectionGoes()
{
    SetLog(*m_doc, {"b", "a"});
    m_page->OnUpdate();
    Select(*m_page, 1);
    m_doc->AddMessage(std::string("new"));
    m_page->OnUpdate();
    QCOMPARE(Rows(*m_page), (QStringList{"b", "a"}));
    QCOMPARE(m_page->SelectedRow(), 1);

    Select(*m_page, -1);
    m_page->OnUpdate();
    QCOMPARE(Rows(*m_page), LogTexts(*m_doc));
    QCOMPARE(Rows(*m_page).size(), 3);
}

void MessagesPageTest::clickedRowUpdateAndRemoveEndFollowing_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("logAfter");
    const QStringList log{"e", "d", "c", "b", "a"};
    QTest::newRow("update a middle row") << Action::Update << 2 << QStringList{"e", "d", "x", "b", "a"};
    QTest::newRow("update the top row") << Action::Update << 0 << QStringList{"x", "d", "c", "b", "a"};
    QTest::newRow("remove a middle row") << Action::Remove << 2 << QStringList{"e", "d", "b", "a"};
    QTest::newRow("remove the top row") << Action::Remove << 0 << QStringList{"d", "c", "b", "a"};
    QTest::newRow("remove the last row") << Action::Remove << 4 << QStringList{"e", "d", "c", "b"};
}

// The operator's way: a click on a row, text typed, a click on the button.
// The row goes or changes and no other row takes its place as the selected
// one, so the page follows the log again and a second click changes nothing.
void MessagesPageTest::clickedRowUpdateAndRemoveEndFollowing()
{
    QFETCH(Action, action);
    QFETCH(int, row);
    QFETCH(QStringList, logAfter);

    SetLog(*m_doc, {"e", "d", "c", "b", "a"});
    m_page->resize(m_page->widget()->size());
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    m_page->OnUpdate();

    QAbstractItemView* list = m_page->List();
    const QRect rowRect = list->visualRect(m_page->ListModel()->index(row));
    QVERIFY(!rowRect.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rowRect.center());
    QCOMPARE(m_page->SelectedRow(), row);
    QCOMPARE(m_page->EditBox()->text(), LogTexts(*m_doc).at(row));

    auto* button = m_page->findChild<QPushButton*>(
        QString::number(action == Action::Update ? View_2::kUpdateId : View_2::kRemoveId));
    QVERIFY(button);
    m_page->EditBox()->setText(QStringLiteral("x"));
    QTest::mouseClick(button, Qt::LeftButton);

    QCOMPARE(LogTexts(*m_doc), logAfter);
    QCOMPARE(Rows(*m_page), logAfter);
    QCOMPARE(m_page->SelectedRow(), -1);
    QVERIFY(!list->currentIndex().isValid());

    // Following: the cycle's next message appears on top.
    m_doc->AddMessage(std::string("tick"));
    m_page->OnUpdate();
    QCOMPARE(Rows(*m_page), LogTexts(*m_doc));
    QVERIFY(Rows(*m_page).front().endsWith(QStringLiteral(" :: tick")));

    // Nothing is selected, so a second click, with "x" still in the edit
    // box, leaves every entry alone.
    const QStringList before = LogTexts(*m_doc);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(LogTexts(*m_doc), before);
    QCOMPARE(Rows(*m_page), before);
}

void MessagesPageTest::rowsAreTheLogsTail()
{
    std::mutex lock;
    tarvo::MessageLog log;
    for (const char16_t* entry : {u"c", u"b", u"a"})
        log.push_back(entry);
    MessageListModel model(log, lock);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QCOMPARE(model.rowCount(), 0);
    model.ShowNewHead();
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.RowText(0), QStringLiteral("c"));

    // New entries at the head move no row until they are shown, and then
    // come as rows inserted at the top.
    log.push_front(u"e");
    log.push_front(u"f");
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.RowText(0), QStringLiteral("c"));
    QCOMPARE(model.RowText(2), QStringLiteral("a"));
    QCOMPARE(model.PositionOf(0, log.size()), size_t{2});
    QCOMPARE(model.RowOf(2, log.size()), 0);
    QCOMPARE(model.RowOf(1, log.size()), -1);           // "e", not shown yet
    QCOMPARE(model.RowOf(log.size(), log.size()), 3);  // an entry added at the tail
    inserted.clear();
    model.ShowNewHead();
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(inserted.front().at(1).toInt(), 0);
    QCOMPARE(inserted.front().at(2).toInt(), 1);
    QCOMPARE(model.rowCount(), 5);
    QCOMPARE(model.RowText(0), QStringLiteral("f"));
    QCOMPARE(model.RowText(4), QStringLiteral("a"));
    QCOMPARE(reset.size(), 0);
    model.ShowNewHead();
    QCOMPARE(inserted.size(), 1);  // nothing new, nothing announced

    // A log cut behind the page's back is shown anew, and no row reads past it.
    while (log.size() > 2)
        log.erase(log.end() - 1);
    QCOMPARE(model.RowText(4), QString());
    QCOMPARE(model.data(model.index(4)).toString(), QString());
    model.ShowNewHead();
    QCOMPARE(reset.size(), 1);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.RowText(1), QStringLiteral("e"));
}

// The page is the log's only editor; should something else cut the log while
// a row is held, the page's edits touch nothing and no row reads past it.
void MessagesPageTest::logCutBehindThePage()
{
    for (const Action action : {Action::Update, Action::Remove, Action::InsetBefore}) {
        SetLog(*m_doc, {"c", "b", "a"});
        m_page->OnUpdate();
        Select(*m_page, 2);
        SetLog(*m_doc, {"z"});
        m_page->EditBox()->setText(QStringLiteral("x"));
        Act(*m_page, action);
        const QStringList log = WithoutUserTimes(LogTexts(*m_doc));
        QCOMPARE(log.back(), QStringLiteral("z"));
        QCOMPARE(log.size(), action == Action::InsetBefore ? 2 : 1);
        Select(*m_page, -1);
        m_page->OnUpdate();
        QCOMPARE(Rows(*m_page), LogTexts(*m_doc));
    }
}

void MessagesPageTest::logBytes_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty log") << QStringList{} << QByteArray();
    QTest::newRow("empty entry") << QStringList{""} << QByteArray("\r\n");
    QTest::newRow("newest first") << QStringList{"09:05:03 :: b", "a"} << QByteArray("09:05:03 :: b\r\na\r\n");
    QTest::newRow("delta as UTF-8") << QStringList{QString::fromUtf8("MHE at: \xce\x94t=15")}
                                    << QByteArray("MHE at: \xce\x94t=15\r\n");
    QTest::newRow("euro and umlaut") << QStringList{QString::fromUtf8("\xe2\x82\xac \xc3\xbc")}
                                     << QByteArray("\xe2\x82\xac \xc3\xbc\r\n");
    QTest::newRow("line break inside") << QStringList{"a\nb"} << QByteArray("a\r\nb\r\n");
}

void MessagesPageTest::logBytes()
{
    QFETCH(QStringList, entries);
    QFETCH(QByteArray, bytes);
    tarvo::MessageLog log;
    for (const QString& e : entries)
        log.push_back(e.toStdU16String());
    const std::string out = tarvo::MessageLogBytes(log);
    QCOMPARE(QByteArray(out.data(), static_cast<qsizetype>(out.size())), bytes);
}

void MessagesPageTest::logFileName_data()
{
    QTest::addColumn<QByteArray>("timeLocale");  // LC_TIME while naming; empty: "C"
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");  // 0..11
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<QString>("name");
    QTest::newRow("December afternoon") << QByteArray() << 2026 << 11 << 12 << 17 << 6
                                        << "2026December12_1706msg.txt";
    QTest::newRow("January midnight") << QByteArray() << 2027 << 0 << 1 << 0 << 0 << "2027January01_0000msg.txt";
    QTest::newRow("German LC_TIME") << QByteArray("de_DE.UTF-8") << 2026 << 2 << 9 << 8 << 59
                                    << "2026March09_0859msg.txt";
}

void MessagesPageTest::logFileName()
{
    QFETCH(QByteArray, timeLocale);
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(QString, name);

    const std::string saved = std::setlocale(LC_TIME, nullptr);
    if (!timeLocale.isEmpty() && std::setlocale(LC_TIME, timeLocale.constData()) == nullptr)
        QFAIL("de_DE.UTF-8 is not installed (scripts/test.sh generates it: localedef -i de_DE -f UTF-8 de_DE.UTF-8)");
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    const QString got = QString::fromStdString(tarvo::MessageLogFileName(t));
    std::setlocale(LC_TIME, saved.c_str());
    QCOMPARE(got, name);
}

void MessagesPageTest::writeToFileWritesTheWholeLogAnew()
{
    SetLog(*m_doc, {QString::fromUtf8("10:00:01 :: MHE at: \xce\x94t=15"), "typed"});
    QStringList names;
    QByteArray bytes;
    // Both writes must fall into one minute to land in one file.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::time_t before = std::time(nullptr);
        m_page->OnBnClickedWriteToFile();
        SetLog(*m_doc, {"second"});
        m_page->OnBnClickedWriteToFile();
        const std::time_t after = std::time(nullptr);
        names = m_folder->Files();
        if (LogFileNameAt(before) == LogFileNameAt(after)) {
            QCOMPARE(names, QStringList{LogFileNameAt(before)});
            QFile file(QDir(m_folder->Path()).filePath(names.front()));
            QVERIFY(file.open(QIODevice::ReadOnly));
            bytes = file.readAll();
            break;
        }
        for (const QString& n : names)
            QFile::remove(QDir(m_folder->Path()).filePath(n));
        SetLog(*m_doc, {QString::fromUtf8("10:00:01 :: MHE at: \xce\x94t=15"), "typed"});
    }
    QCOMPARE(bytes, QByteArray("second\r\n"));

    // The first write's bytes, on their own.
    SetLog(*m_doc, {QString::fromUtf8("10:00:01 :: MHE at: \xce\x94t=15"), "typed"});
    m_page->OnBnClickedWriteToFile();
    QFile file(QDir(m_folder->Path()).filePath(m_folder->Files().back()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("10:00:01 :: MHE at: \xce\x94t=15\r\ntyped\r\n"));
}

void MessagesPageTest::unwritableLogFileIsReported()
{
    const QString missing = QDir(m_folder->Path()).filePath(QStringLiteral("no-such-folder"));
    qputenv("JT_HOME", missing.toLocal8Bit());
    SetLog(*m_doc, {"a"});
    MessageBoxCatcher catcher;
    m_page->OnBnClickedWriteToFile();
    QCOMPARE(catcher.caption, QStringLiteral("Tarvo"));
    QVERIFY2(catcher.text.contains(missing + QStringLiteral("/")), qPrintable(catcher.text));
    QVERIFY(catcher.text.endsWith(QStringLiteral("msg.txt.")));
    QCOMPARE(LogTexts(*m_doc), QStringList{"a"});  // nothing is logged
}

// The log file is written whole, as every file of the program: a write that
// fails half-way (a full disk) keeps the file an earlier write in the same
// minute left, also where it is written in place (it has a second name), and
// leaves nothing beside it.
void MessagesPageTest::failedLogFileWriteKeepsTheEarlierFile_data()
{
    QTest::addColumn<bool>("secondName");
    QTest::newRow("through the temporary") << false;
    QTest::newRow("in place") << true;
}

void MessagesPageTest::failedLogFileWriteKeepsTheEarlierFile()
{
    QFETCH(bool, secondName);
    const QDir folder(m_folder->Path());
    const std::string path = folder.filePath(QStringLiteral("2026December12_1706msg.txt")).toStdString();
    QVERIFY(tarvo::WriteMessageLogFile(path, "first\r\n"));
    if (secondName)
        QCOMPARE(::link(path.c_str(), folder.filePath(QStringLiteral("second.txt")).toStdString().c_str()), 0);
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden);
    tarvo::SetReplaceFaultHook([](const std::string&, tarvo::ReplaceStep step) {
        return step == tarvo::ReplaceStep::Write ? ENOSPC : 0;
    });
    const bool written = tarvo::WriteMessageLogFile(path, std::string(100000, 'x'));
    tarvo::SetReplaceFaultHook(nullptr);
    QVERIFY(!written);
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("first\r\n"));
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), names);
}

void MessagesPageTest::greyFormLook()
{
    SetLog(*m_doc, {"WWWWWWWWWWWWWWWWWWWW", "MMMMMMMMMMMMMMMMMMMM"});
    m_page->OnUpdate();
    m_page->EditBox()->setText(QStringLiteral("HHHHHHHHHHHHHHHH"));
    m_page->resize(m_page->widget()->size());  // the whole form, no scrolling
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    const QImage image = m_page->grab().toImage();

    auto areaOf = [&](QWidget* w) { return QRect(w->mapTo(m_page.get(), QPoint(0, 0)), w->size()); };
    auto brightest = [&](const QRect& area) {
        QColor best(0, 0, 0);
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.lightness() > best.lightness())
                    best = c;
            }
        return best;
    };

    // The form's background, between the list and the buttons.
    const QRect list = areaOf(m_page->List());
    QCOMPARE(image.pixelColor(list.right() + 2, list.bottom() - 5), kGrey);
    // The list's background below its rows, and its text.
    QCOMPARE(image.pixelColor(list.center().x(), list.bottom() - 10), kGrey);
    const QRect firstRows(list.left() + 2, list.top() + 2, list.width() / 2, 30);
    QCOMPARE(brightest(firstRows), kLight);
    // The edit box: grey with light text.
    const QRect edit = areaOf(m_page->EditBox());
    QCOMPARE(image.pixelColor(edit.right() - 5, edit.center().y()), kGrey);
    QCOMPARE(brightest(edit.adjusted(3, 3, -edit.width() / 2, -3)), kLight);
}

int RunMessagesPageTests(int argc, char** argv)
{
    MessagesPageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MessagesPageTest.moc"
