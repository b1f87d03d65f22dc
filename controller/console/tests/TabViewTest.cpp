// The main window's shape, the tab view's pages, the redraw requests from
// both threads, and the keys.
#include "ConsoleFrameTestSupport.h"

#include "CMainFrame.h"
#include "CTarvoDoc.h"
#include "CTarvoView.h"
#include "MessageListModel.h"
#include "View_1.h"
#include "View_2.h"
#include "View_3.h"
#include "View_5.h"
#include "View_6.h"
#include "View_7.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QtTest>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <future>
#include <thread>
#include <vector>

namespace {

// Returns the last tab as the Messages page, or null when that tab is not a View_2; the tabs test
// shows Messages is last both with and without the plant link, so callers can rely on it.
View_2* MessagesPage(const CTarvoView& view)
{
    return qobject_cast<View_2*>(view.widget(view.count() - 1));
}

// Counts the queued calls delivered to an object.
class QueuedCallCounter : public QObject {
public:
    // Installs itself as an event filter on `target`, so it sees each event delivered to the
    // target before the target handles it.
    explicit QueuedCallCounter(QObject* target) { target->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // QEvent::MetaCall is the event Qt posts for a queued call; returning false lets the
        // target still run the call, so counting does not suppress the redraw.
        if (event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
};

// Records the receivers of the queued calls the application delivers, to
// whatever object.
class DeliveredCalls : public QObject {
public:
    // A filter on the application instance sees events for every receiver, so a queued call that
    // went to any object other than the view would also be recorded.
    DeliveredCalls() { QCoreApplication::instance()->installEventFilter(this); }
    ~DeliveredCalls() override { QCoreApplication::instance()->removeEventFilter(this); }
    std::vector<const QObject*> receivers;

protected:
    // Only the receiver pointer is kept and compared, never dereferenced, so recording a call to
    // an object that is later deleted is harmless to the test itself.
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            receivers.push_back(receiver);
        return false;
    }
};

}  // namespace

// init and cleanup give every test function, and each data row, its own fresh TempDataFolder.
class TabViewTest : public QObject {
    Q_OBJECT
private slots:
    void init() { m_folder = std::make_unique<TempDataFolder>(); }
    void cleanup() { m_folder.reset(); }

    void frameShape();
    void tabs_data();
    void tabs();
    void workerRequestsCoalesceAndNeverWait();
    void uiThreadRequestUpdatesAtOnce();
    void queuedRequestGoesWithTheView();
    void acceleratorKeysDoNothing_data();
    void acceleratorKeysDoNothing();
    void editBoxKeysWork();
    void numbersStayCUnderCommaLocale();

private:
    std::unique_ptr<TempDataFolder> m_folder;
};

void TabViewTest::frameShape()
{
    auto doc = MakeDocument(false);
    CMainFrame frame(doc.get());
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));

    // Size, minimum and maximum are all 1382 x 784, so the frame cannot be resized, and the
    // maximise button is absent below.
    QCOMPARE(frame.size(), QSize(1382, 784));
    QCOMPARE(frame.minimumSize(), QSize(1382, 784));
    QCOMPARE(frame.maximumSize(), QSize(1382, 784));
    QCOMPARE(frame.pos(), QPoint(-9, -5));
    QCOMPARE(frame.windowTitle(), QStringLiteral("Varnox Main Window"));
    const Qt::WindowFlags flags = frame.windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(frame.findChild<QMenuBar*>() == nullptr);
    QVERIFY(frame.findChild<QStatusBar*>() == nullptr);
    QVERIFY(frame.findChild<QToolBar*>() == nullptr);
    QVERIFY(qobject_cast<CTarvoView*>(frame.centralWidget()) != nullptr);
}

void TabViewTest::tabs_data()
{
    QTest::addColumn<bool>("plantRunning");
    QTest::addColumn<QStringList>("labels");
    // With the plant link there are six pages; without it only Messages remains, and it is last in
    // both cases.
    QTest::newRow("plant link up") << true << QStringList{"Tables", "Trends", "Models", "Varnox", "Estimate", "Messages"};
    QTest::newRow("no plant") << false << QStringList{"Messages"};
}

void TabViewTest::tabs()
{
    QFETCH(bool, plantRunning);
    QFETCH(QStringList, labels);
    auto doc = MakeDocument(plantRunning);
    CTarvoView view(doc.get());

    QStringList got;
    for (int t = 0; t < view.count(); ++t)
        got << view.tabText(t);
    QCOMPARE(got, labels);
    QCOMPARE(view.tabPosition(), QTabWidget::South);
    // Whatever the layout, the first tab is current after construction.
    QCOMPARE(view.currentIndex(), 0);
    QVERIFY(MessagesPage(view) != nullptr);
    if (plantRunning) {
        QVERIFY(qobject_cast<View_3*>(view.widget(0)) != nullptr);
        QVERIFY(qobject_cast<View_1*>(view.widget(1)) != nullptr);
        QVERIFY(qobject_cast<View_6*>(view.widget(2)) != nullptr);
        QVERIFY(qobject_cast<View_7*>(view.widget(3)) != nullptr);
        QVERIFY(qobject_cast<View_5*>(view.widget(4)) != nullptr);
    }
    // The initial update filled the Messages page.
    QCOMPARE(MessagesPage(view)->ListModel()->rowCount(), LogTexts(*doc).size());
}

void TabViewTest::workerRequestsCoalesceAndNeverWait()
{
    auto doc = MakeDocument(false);
    CTarvoView view(doc.get());
    MessageListModel* rows = MessagesPage(view)->ListModel();
    const int before = rows->rowCount();
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
    QueuedCallCounter calls(&view);

    // The user-interface thread processes no events while the worker asks
    // for redraws: a request that waited for it would never return.
    constexpr int kRequests = 100;
    // The promise lets the main thread wait for the worker without processing events, so a request
    // that blocked on the user-interface thread would never set it.
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread worker([&] {
        for (int n = 0; n < kRequests; ++n) {
            doc->AddMessage(std::string("tick ") + std::to_string(n));
            doc->UpdateAllViews();
        }
        done.set_value();
    });
    // The 20 second bound turns a deadlock into a failure; on timeout the worker is detached
    // because joining it would hang.
    const bool returned = finished.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!returned) {
        worker.detach();
        QFAIL("a redraw request from the worker thread waited for the user-interface thread");
    }
    worker.join();
    // No row has arrived yet: the update runs only when the user-interface thread processes
    // events.
    QCOMPARE(rows->rowCount(), before);

    QCoreApplication::processEvents();
    // The 100 requests coalesced into one queued call, which inserted all 100 rows with one
    // rowsInserted signal.
    QCOMPARE(calls.count, 1);      // one update for all requests
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(rows->rowCount(), before + kRequests);
    // Row 0 of the list matches the first entry of the document's log after the update.
    QCOMPARE(rows->RowText(0), LogTexts(*doc).front());

    // Once it has run, the next request is posted again.
    std::thread([&] {
        doc->AddMessage(std::string("later"));
        doc->UpdateAllViews();
    }).join();
    QCoreApplication::processEvents();
    QCOMPARE(calls.count, 2);
    QCOMPARE(inserted.size(), 2);
    QCOMPARE(rows->rowCount(), before + kRequests + 1);
}

// A request made on the user-interface thread updates the views at once, with no processEvents
// between the request and the check.
void TabViewTest::uiThreadRequestUpdatesAtOnce()
{
    auto doc = MakeDocument(false);
    CTarvoView view(doc.get());
    doc->AddMessage(std::string("edit accepted"));
    doc->UpdateAllViews();
    QCOMPARE(MessagesPage(view)->ListModel()->RowText(0), LogTexts(*doc).front());
}

void TabViewTest::queuedRequestGoesWithTheView()
{
    auto doc = MakeDocument(false);
    auto view = std::make_unique<CTarvoView>(doc.get());
    // Drains any calls queued while the view was built, so DeliveredCalls records only the
    // requests made below.
    QCoreApplication::processEvents();
    DeliveredCalls delivered;

    // While the view lives, a worker's request is one queued call to it.
    std::thread([&] { doc->UpdateAllViews(); }).join();
    QCoreApplication::processEvents();
    QCOMPARE(delivered.receivers.size(), size_t(1));
    QCOMPARE(delivered.receivers.front(), static_cast<const QObject*>(view.get()));

    // A call still queued when the view goes is dropped with it: nothing is
    // delivered, to the view's memory or to any other object.
    delivered.receivers.clear();
    std::thread([&] { doc->UpdateAllViews(); }).join();
    // The view is destroyed while its call is still queued; Qt discards pending posted events for
    // a deleted receiver, so processEvents delivers nothing.
    view.reset();
    QCoreApplication::processEvents();
    QVERIFY(delivered.receivers.empty());

    // The view took its hook with it: later requests, from either thread,
    // post and run nothing.
    std::thread([&] { doc->UpdateAllViews(); }).join();
    // The same request from the user-interface thread, which would otherwise update at once.
    doc->UpdateAllViews();
    QCoreApplication::processEvents();
    QVERIFY(delivered.receivers.empty());
}

// Each row is a common editing or navigation shortcut; none may open a dialog, change the log or
// touch a file.
void TabViewTest::acceleratorKeysDoNothing_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Ctrl+N") << int(Qt::Key_N) << int(Qt::ControlModifier);
    QTest::newRow("Ctrl+O") << int(Qt::Key_O) << int(Qt::ControlModifier);
    QTest::newRow("Ctrl+S") << int(Qt::Key_S) << int(Qt::ControlModifier);
    QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << int(Qt::ControlModifier);
    QTest::newRow("Alt+Backspace") << int(Qt::Key_Backspace) << int(Qt::AltModifier);
    QTest::newRow("Ctrl+X") << int(Qt::Key_X) << int(Qt::ControlModifier);
    QTest::newRow("Shift+Delete") << int(Qt::Key_Delete) << int(Qt::ShiftModifier);
    QTest::newRow("Ctrl+V") << int(Qt::Key_V) << int(Qt::ControlModifier);
    QTest::newRow("Shift+Insert") << int(Qt::Key_Insert) << int(Qt::ShiftModifier);
    QTest::newRow("F6") << int(Qt::Key_F6) << int(Qt::NoModifier);
}

void TabViewTest::acceleratorKeysDoNothing()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    auto doc = MakeDocument(false);
    CMainFrame frame(doc.get());
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    View_2* page = MessagesPage(*frame.View());
    const QStringList log = LogTexts(*doc);
    // Snapshots of the log and the data folder, compared after the keys to show that nothing was
    // added, saved or removed.
    const QStringList files = m_folder->Files();

    // On the list (a row selected, as when the operator works on it) and on
    // the frame itself.
    page->List()->setFocus();
    // Row 0 is selected so that keys acting on a selection, such as cut or delete, would have
    // something to act on.
    page->List()->selectionModel()->select(page->ListModel()->index(0), QItemSelectionModel::ClearAndSelect);
    for (QWidget* target : {static_cast<QWidget*>(page->List()), static_cast<QWidget*>(&frame)}) {
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCoreApplication::processEvents();
        // Checked after each target, so a key that opened a modal dialog on either the list or the
        // frame fails here.
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }
    QCOMPARE(LogTexts(*doc), log);
    QCOMPARE(page->ListModel()->rowCount(), log.size());
    QCOMPARE(m_folder->Files(), files);
}

// The shortcuts blocked elsewhere must still work inside the edit box: "abc", select all and copy
// leave "abc" on the clipboard; End and paste give "abcabc"; undo removes the paste; select all
// and cut empty the box and keep "abc" on the clipboard.
void TabViewTest::editBoxKeysWork()
{
    auto doc = MakeDocument(false);
    CMainFrame frame(doc.get());
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QLineEdit* edit = MessagesPage(*frame.View())->EditBox();
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("abc"));
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("abc"));
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit->text(), QStringLiteral("abcabc"));
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(edit->text(), QStringLiteral("abc"));
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(edit->text(), QString());
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("abc"));
}

void TabViewTest::numbersStayCUnderCommaLocale()
{
    // The run named *_de_DE asks for the German locale; the C library must
    // have it, or the run would test nothing.
    const QByteArray wanted = qgetenv("LC_ALL");
    if (wanted.startsWith("de_DE")) {
        // newlocale returns null when the named locale is not installed; the handle is only a
        // probe and is freed at once.
        const locale_t german = newlocale(LC_NUMERIC_MASK, wanted.constData(), locale_t(nullptr));
        if (german == locale_t(nullptr))
            QFAIL("LC_ALL names a de_DE locale that is not installed (scripts/test.sh generates it)");
        freelocale(german);
    }
    // Every check below needs a comma-decimal system locale; in any other run they could not tell
    // C formatting from local formatting.
    if (QLocale::system().decimalPoint() != QStringLiteral(","))
        QSKIP("this run's locale is not comma-decimal; the *_de_DE run covers it");
    char text[32];
    // Under the German locale, printf, strtod and sscanf in this process must still use '.', so
    // numbers written and read by the program do not change meaning.
    std::snprintf(text, sizeof text, "%.5f", 1.5);
    QCOMPARE(QByteArray(text), QByteArray("1.50000"));
    QCOMPARE(std::strtod("1.5", nullptr), 1.5);
    double value = 0;
    QCOMPARE(std::sscanf("2.25", "%lf", &value), 1);
    QCOMPARE(value, 2.25);
    // The default QLocale also formats 1.5 with a point even though the system locale's decimal
    // point is a comma, so it no longer follows the system.
    QCOMPARE(QLocale().toString(1.5), QStringLiteral("1.5"));
}

// Runs every test slot of TabViewTest with the given arguments and returns qExec's result, which
// is zero when all pass.
int RunTabViewTests(int argc, char** argv)
{
    TabViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "TabViewTest.moc"
