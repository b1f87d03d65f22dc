// The Tarvo program as a process: one instance, the document that cannot be
// created, and the orderly end on a termination signal.
#include "CTarvoApp.h"
#include "ConsoleFrameTestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

constexpr int kStartTimeoutMs = 30000;  // generous: sanitizer builds start slowly
const char* const kFailedToCreate = "Failed to create empty document.";

// Starts the program with its own data folder and runtime folder (where the
// lock file lies), on the offscreen platform.
void Start(QProcess& process, const QString& dataFolder, const QString& runtimeFolder,
           const QList<QPair<QString, QString>>& settings = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : settings)
        env.insert(name, value);
    env.insert(QStringLiteral("JT_HOME"), dataFolder);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TARVO_EXE), {});
    QVERIFY(process.waitForStarted(kStartTimeoutMs));
}

// True once the process catches SIGTERM, SIGINT and SIGHUP: from then on a
// signal ends it in order rather than killing it.
bool WaitForSignalHandlers(const QProcess& process)
{
    const QString status = QStringLiteral("/proc/%1/status").arg(process.processId());
    const quint64 wanted = (1ull << (SIGTERM - 1)) | (1ull << (SIGINT - 1)) | (1ull << (SIGHUP - 1));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kStartTimeoutMs && process.state() == QProcess::Running) {
        QFile file(status);
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n'))
                if (line.startsWith("SigCgt:") && (line.mid(7).trimmed().toULongLong(nullptr, 16) & wanted) == wanted)
                    return true;
        }
        QTest::qWait(20);
    }
    return false;
}

// The nice value of the process's main thread (field 19 of /proc/PID/stat).
int NiceValue(const QProcess& process)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(process.processId()));
    if (!file.open(QIODevice::ReadOnly))
        return -100;
    const QByteArray stat = file.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    constexpr int kNiceAfterName = 19 - 3;  // field 19, counting from field 3 (state) at index 0
    return fields.size() > kNiceAfterName ? fields[kNiceAfterName].toInt() : -100;
}

void Signal(const QProcess& process, int signal)
{
    ::kill(static_cast<pid_t>(process.processId()), signal);
}

}  // namespace

class ProgramTest : public QObject {
    Q_OBJECT
private slots:
    void signalEndsInOrder_data();
    void signalEndsInOrder();
    void secondInstanceEndsAtOnce();
    void shortParameterFileEndsWithMessage();
    void closedLoopWithoutModelEndsAtOnce();
    void cyclePeriodSetting_data();
    void cyclePeriodSetting();
};

void ProgramTest::signalEndsInOrder_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void ProgramTest::signalEndsInOrder()
{
    QFETCH(int, signal);
    QTemporaryDir data;
    QTemporaryDir runtime;
    QProcess tarvo;
    Start(tarvo, data.path(), runtime.path());
    QVERIFY(WaitForSignalHandlers(tarvo));
    QVERIFY(!QFile::exists(data.filePath(QStringLiteral("P7X5.txt"))));
    QVERIFY2(NiceValue(tarvo) >= 10, "the process is not in background mode");

    Signal(tarvo, signal);
    QVERIFY(tarvo.waitForFinished(kStartTimeoutMs));
    QCOMPARE(tarvo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tarvo.exitCode(), 0);
    // Closing saved the parameters: the document was destroyed in order.
    QVERIFY(QFileInfo(data.filePath(QStringLiteral("P7X5.txt"))).size() > 0);
}

void ProgramTest::secondInstanceEndsAtOnce()
{
    QTemporaryDir data;
    QTemporaryDir runtime;
    QProcess first;
    Start(first, data.path(), runtime.path());
    QVERIFY(WaitForSignalHandlers(first));

    QProcess second;
    Start(second, data.path(), runtime.path());
    QVERIFY(second.waitForFinished(kStartTimeoutMs));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(second.readAllStandardError(), QByteArray());
    QCOMPARE(first.state(), QProcess::Running);  // the first instance is untouched

    Signal(first, SIGTERM);
    QVERIFY(first.waitForFinished(kStartTimeoutMs));
    QCOMPARE(first.exitCode(), 0);
}

void ProgramTest::shortParameterFileEndsWithMessage()
{
    QTemporaryDir data;
    QTemporaryDir runtime;
    const QByteArray shortRecord(10, '\0');  // far less than one parameter record
    {
        QFile file(data.filePath(QStringLiteral("P7X5.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(shortRecord);
    }
    QProcess tarvo;
    Start(tarvo, data.path(), runtime.path());
    QByteArray errors;
    QElapsedTimer clock;
    clock.start();
    while (!errors.contains(kFailedToCreate) && clock.elapsed() < kStartTimeoutMs
           && tarvo.state() == QProcess::Running) {
        tarvo.waitForReadyRead(100);
        errors += tarvo.readAllStandardError();
    }
    QVERIFY2(errors.contains(QByteArray("Tarvo: ") + kFailedToCreate), errors.constData());
    // The message box waits for the operator; a termination signal closes
    // it like its OK button, and the program ends as a failed start.
    QVERIFY(WaitForSignalHandlers(tarvo));
    Signal(tarvo, SIGTERM);
    QVERIFY(tarvo.waitForFinished(kStartTimeoutMs));
    QCOMPARE(tarvo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tarvo.exitCode(), 1);
    QFile file(data.filePath(QStringLiteral("P7X5.txt")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), shortRecord);  // no document, nothing saved
}

// The developer start in closed loop is for trials of the solvers: without a
// model file none would run, so the program says so and ends with status 2.
void ProgramTest::closedLoopWithoutModelEndsAtOnce()
{
    QTemporaryDir data;
    QTemporaryDir runtime;
    QProcess tarvo;
    Start(tarvo, data.path(), runtime.path(), {{QStringLiteral("TARVO_CLOSED_LOOP"), QStringLiteral("1")}});
    QVERIFY(tarvo.waitForFinished(kStartTimeoutMs));
    QCOMPARE(tarvo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tarvo.exitCode(), CTarvoApp::kExitNoModel);
    const QByteArray errors = tarvo.readAllStandardError();
    QVERIFY2(errors.contains("Tarvo: TARVO_CLOSED_LOOP=1 but the model file " +
                             data.filePath(QStringLiteral("test.txt")).toUtf8() + " cannot be read"),
             errors.constData());
}

void ProgramTest::cyclePeriodSetting_data()
{
    QTest::addColumn<QByteArray>("text");  // "<unset>": no variable
    QTest::addColumn<unsigned>("periodMs");
    QTest::newRow("unset") << QByteArray("<unset>") << 20000u;
    QTest::newRow("empty") << QByteArray("") << 20000u;
    QTest::newRow("50 ms") << QByteArray("50") << 50u;
    QTest::newRow("shortest") << QByteArray("1") << 1u;
    QTest::newRow("the product's") << QByteArray("20000") << 20000u;
    QTest::newRow("longer than the product's") << QByteArray("20001") << 20000u;
    QTest::newRow("zero") << QByteArray("0") << 20000u;
    QTest::newRow("negative") << QByteArray("-50") << 20000u;
    QTest::newRow("trailing text") << QByteArray("50ms") << 20000u;
    QTest::newRow("not a number") << QByteArray("fast") << 20000u;
    QTest::newRow("beyond long") << QByteArray("99999999999999999999999") << 20000u;
}

void ProgramTest::cyclePeriodSetting()
{
    QFETCH(QByteArray, text);
    QFETCH(unsigned, periodMs);
    const char* value = text == "<unset>" ? nullptr : text.constData();
    QCOMPARE(CTarvoApp::CyclePeriodFromText(value), periodMs);
}

int RunProgramTests(int argc, char** argv)
{
    ProgramTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ProgramTest.moc"
