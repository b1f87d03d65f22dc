// The Tarvo program as a process: one instance, the document that cannot be
// created, and the orderly end on a termination signal.
#include "CTarvoApp.h"
#include "ConsoleFrameTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr int kStartTimeoutMs = 30000;  // fork and exec, at the test's own priority
const char* const kFailedToCreate = "Failed to create empty document.";

// The program puts itself into background mode (nice 10) before anything
// else, so beside busy processes of normal priority it may get a hundredth of
// a processor: a start or an orderly end that takes it a tenth of a second of
// processor time then takes half a minute or more on the clock. So no wait
// below is bounded by the clock. Each is bounded by what the program does
// while the test waits for it: a step it has not reached after
// kCpuBudgetSeconds of its own processor time (a loop that never ends), or
// after kAsleepMs with every thread asleep (waiting for something that
// does not come), is a fault; time it spends waiting for a processor counts
// for neither.
constexpr double kCpuBudgetSeconds = 10.0;
constexpr qint64 kAsleepMs = 10000;

// The fields of /proc/<pid>[/task/<tid>]/stat after the command name (which
// is in parentheses and may hold blanks): the state is the first.
QList<QByteArray> StatFields(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = file.readAll();
    return stat.mid(stat.lastIndexOf(')') + 2).split(' ');
}

// User and system time of the process, all threads, in seconds; -1 when it
// has gone.
double CpuSeconds(const QProcess& process)
{
    const QList<QByteArray> fields = StatFields(QStringLiteral("/proc/%1/stat").arg(process.processId()));
    constexpr int kUtime = 14 - 3;  // fields 14 (utime) and 15 (stime), counting from field 3
    if (fields.size() <= kUtime + 1)
        return -1.0;
    const double ticks = fields[kUtime].toDouble() + fields[kUtime + 1].toDouble();
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// True when every thread of the process sleeps interruptibly (state S): it
// neither runs, nor waits for a processor or the disk, nor is stopped.
bool AllThreadsAsleep(const QProcess& process)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(process.processId()));
    const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& thread : threads) {
        const QList<QByteArray> fields = StatFields(tasks.filePath(thread + QStringLiteral("/stat")));
        if (!fields.isEmpty() && fields.front() != "S")
            return false;
    }
    return !threads.isEmpty();
}

// Processes events until `reached()` holds. False when the process ends
// without it, or spends kCpuBudgetSeconds of processor time or kAsleepMs
// asleep without it.
template <typename Reached>
bool WaitFor(QProcess& process, Reached reached)
{
    const double cpuStart = CpuSeconds(process);
    QElapsedTimer clock;
    clock.start();
    qint64 sampled = 0;
    qint64 asleepMs = 0;
    while (!reached()) {
        if (process.state() == QProcess::NotRunning)
            return reached();
        const qint64 now = clock.elapsed();
        if (AllThreadsAsleep(process))
            asleepMs += now - sampled;
        sampled = now;
        if (asleepMs > kAsleepMs || (cpuStart >= 0 && CpuSeconds(process) - cpuStart > kCpuBudgetSeconds))
            return false;
        QTest::qWait(20);
    }
    return true;
}

bool WaitForFinished(QProcess& process)
{
    return WaitFor(process, [&process] { return process.state() == QProcess::NotRunning; });
}

// Starts the program with its own data folder and runtime folder (where the
// lock file lies), on the offscreen platform.
// `inChild` runs in the child between fork and exec.
void Start(QProcess& process, const QString& dataFolder, const QString& runtimeFolder,
           const QList<QPair<QString, QString>>& settings = {}, const std::function<void()>& inChild = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : settings)
        env.insert(name, value);
    env.insert(QStringLiteral("JT_HOME"), dataFolder);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    if (inChild)
        process.setChildProcessModifier(inChild);
    process.start(QStringLiteral(TARVO_EXE), {});
    QVERIFY(process.waitForStarted(kStartTimeoutMs));
}

// True once the process catches SIGTERM, SIGINT and SIGHUP: from then on a
// signal ends it in order rather than killing it.
bool WaitForSignalHandlers(QProcess& process)
{
    const QString status = QStringLiteral("/proc/%1/status").arg(process.processId());
    const quint64 wanted = (1ull << (SIGTERM - 1)) | (1ull << (SIGINT - 1)) | (1ull << (SIGHUP - 1));
    return WaitFor(process, [&] {
        QFile file(status);
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n'))
                if (line.startsWith("SigCgt:") && (line.mid(7).trimmed().toULongLong(nullptr, 16) & wanted) == wanted)
                    return true;
        }
        return false;
    });
}

// The nice value of the process's main thread (field 19 of /proc/PID/stat).
int NiceValue(const QProcess& process)
{
    const QList<QByteArray> fields = StatFields(QStringLiteral("/proc/%1/stat").arg(process.processId()));
    constexpr int kNice = 19 - 3;
    return fields.size() > kNice ? fields[kNice].toInt() : -100;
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
    void fileSizeLimitFailsTheSaveNotTheProgram_data();
    void fileSizeLimitFailsTheSaveNotTheProgram();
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
    QVERIFY(WaitForFinished(tarvo));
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
    QVERIFY(WaitForFinished(second));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(second.readAllStandardError(), QByteArray());
    QCOMPARE(first.state(), QProcess::Running);  // the first instance is untouched

    Signal(first, SIGTERM);
    QVERIFY(WaitForFinished(first));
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
    WaitFor(tarvo, [&] {
        errors += tarvo.readAllStandardError();
        return errors.contains(kFailedToCreate);
    });
    QVERIFY2(errors.contains(QByteArray("Tarvo: ") + kFailedToCreate), errors.constData());
    // The message box waits for the operator; a termination signal closes
    // it like its OK button, and the program ends as a failed start.
    QVERIFY(WaitForSignalHandlers(tarvo));
    Signal(tarvo, SIGTERM);
    QVERIFY(WaitForFinished(tarvo));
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
    QVERIFY(WaitForFinished(tarvo));
    QCOMPARE(tarvo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tarvo.exitCode(), CTarvoApp::kExitNoModel);
    const QByteArray errors = tarvo.readAllStandardError();
    QVERIFY2(errors.contains("Tarvo: TARVO_CLOSED_LOOP=1 but the model file " +
                             data.filePath(QStringLiteral("test.txt")).toUtf8() + " cannot be read"),
             errors.constData());
}

void ProgramTest::fileSizeLimitFailsTheSaveNotTheProgram_data()
{
    QTest::addColumn<bool>("exists");      // a parameter file from an earlier run
    QTest::addColumn<bool>("hardLinked");  // with a second name: saved in place
    QTest::newRow("new file") << false << false;
    QTest::newRow("through the temporary") << true << false;
    QTest::newRow("in place") << true << true;
}

// Under a file-size limit (ulimit -f, a service's limit) smaller than the
// parameter file, the save at the end fails as a full disk fails it: the
// program ends in order and says why, the old file stays byte for byte
// (here a record with bytes after it, which every reader ignores) and
// nothing is left beside it. The program starts with SIGXFSZ at its default
// action, which ends a process at a write past the limit.
void ProgramTest::fileSizeLimitFailsTheSaveNotTheProgram()
{
    QFETCH(bool, exists);
    QFETCH(bool, hardLinked);
    QTemporaryDir data;
    QTemporaryDir runtime;
    const QString path = data.filePath(QStringLiteral("P7X5.txt"));
    if (exists) {
        QProcess earlier;  // writes the parameter file as it closes
        Start(earlier, data.path(), runtime.path());
        QVERIFY(WaitForSignalHandlers(earlier));
        Signal(earlier, SIGTERM);
        QVERIFY(WaitForFinished(earlier));
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write(QByteArray(600, 'x'));
    }
    if (hardLinked)
        QCOMPARE(::link(qPrintable(path), qPrintable(data.filePath(QStringLiteral("P7X5.bak")))), 0);
    QByteArray before;
    if (exists) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        before = file.readAll();
        QVERIFY(before.size() > 1024);
    }
    const QStringList namesBefore = QDir(data.path()).entryList(QDir::Files | QDir::Hidden);

    QProcess tarvo;
    Start(tarvo, data.path(), runtime.path(), {}, [] {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit {1024, 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(99);
    });
    QVERIFY(WaitForSignalHandlers(tarvo));
    Signal(tarvo, SIGTERM);
    QVERIFY(WaitForFinished(tarvo));
    const QByteArray errors = tarvo.readAllStandardError();
    QVERIFY2(tarvo.exitStatus() == QProcess::NormalExit, "the program was ended by a signal");
    QCOMPARE(tarvo.exitCode(), CTarvoApp::kExitOk);
    const QByteArray told = "Tarvo: Cannot write " + path.toUtf8() + ": " + std::strerror(EFBIG);  // "File too large"
    QVERIFY2(errors.contains(told), errors.constData());
    QCOMPARE(QDir(data.path()).entryList(QDir::Files | QDir::Hidden), namesBefore);
    if (exists) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }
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
