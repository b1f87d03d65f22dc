#include "CTarvoApp.h"

#include "CMainFrame.h"
#include "CTarvoDoc.h"
#include "DataFolder.h"
#include "HistoryRecords.h"
#include "InstanceLock.h"
#include "ModelFile.h"
#include "ProcessDimensions.h"
#include "SystemServices.h"
#include "TablesForm.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <unistd.h>

namespace {

// SIGTERM, SIGINT and SIGHUP end the program as the close box does. The
// handler only writes a byte into a pipe (all it may safely do); the
// user-interface thread sees the byte through a socket notifier and leaves
// every running event loop, a modal dialog's included.
class TerminationSignals {
public:
    TerminationSignals()
    {
        if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            s_pipe[0] = s_pipe[1] = -1;
            return;
        }
        struct sigaction action {};
        action.sa_handler = &TerminationSignals::OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal : kSignals)
            ::sigaction(signal, &action, nullptr);
        m_notifier = std::make_unique<QSocketNotifier>(s_pipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [] {
            char drain[16];
            while (::read(s_pipe[0], drain, sizeof drain) > 0) {
            }
            QCoreApplication::exit(CTarvoApp::kExitOk);
        });
    }

    ~TerminationSignals()
    {
        if (s_pipe[0] < 0)
            return;
        // A signal during the rest of the shutdown is ignored, not fatal: the
        // parameters are about to be saved.
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        for (int signal : kSignals)
            ::sigaction(signal, &action, nullptr);
        m_notifier.reset();
        ::close(s_pipe[0]);
        ::close(s_pipe[1]);
        s_pipe[0] = s_pipe[1] = -1;
    }

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

    static void OnSignal(int)
    {
        const int savedErrno = errno;
        const char byte = 1;
        (void)!::write(s_pipe[1], &byte, 1);
        errno = savedErrno;
    }

    static int s_pipe[2];
    std::unique_ptr<QSocketNotifier> m_notifier;
};

int TerminationSignals::s_pipe[2] = {-1, -1};

// The developer setting TARVO_LOG_BYTES: the log's text bytes, written over
// and over at the start of the file named, as a blank-padded number.
std::unique_ptr<QTimer> LogBytesReporter(const CTarvoDoc& doc, const char* path)
{
    if (path == nullptr || *path == '\0')
        return nullptr;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "%s: %s=%s cannot be written: %s\n", CTarvoApp::kAppName, CTarvoApp::kLogBytesVariable,
                     path, std::strerror(errno));
        return nullptr;
    }
    auto timer = std::make_unique<QTimer>();
    const auto write = [&doc, fd] {
        std::size_t bytes;
        {
            std::lock_guard<std::mutex> lock(doc.m_messagesLock);
            bytes = doc.m_messages.TextBytes();
        }
        char text[32];
        const int n = std::snprintf(text, sizeof text, "%20zu\n", bytes);
        (void)!::pwrite(fd, text, static_cast<std::size_t>(n), 0);
    };
    QObject::connect(timer.get(), &QTimer::timeout, write);
    QObject::connect(timer.get(), &QObject::destroyed, [write, fd] {
        write();  // the last figure, then the file is done
        ::close(fd);
    });
    constexpr int kReportMs = 100;
    timer->start(kReportMs);
    return timer;
}

}  // namespace

CTarvoApp::CTarvoApp()
{
    // The whole process runs in background mode; only the cycle's solves
    // raise their own thread.
    platform::SetProcessBackground();
    platform::KeepLargeBlocksOutOfTheHeap();
}

CTarvoApp::~CTarvoApp() = default;

void CTarvoApp::UseCNumberFormat()
{
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
}

unsigned CTarvoApp::CyclePeriodFromText(const char* text)
{
    if (text == nullptr || *text == '\0')
        return tarvo::kCyclePeriodMs;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 1 || value > static_cast<long>(tarvo::kCyclePeriodMs)) {
        std::fprintf(stderr, "%s: %s=%s ignored (1..%u)\n", kAppName, kCyclePeriodVariable, text,
                     tarvo::kCyclePeriodMs);
        return tarvo::kCyclePeriodMs;
    }
    return static_cast<unsigned>(value);
}

int CTarvoApp::Run(int& argc, char** argv)
{
    // One instance: a second start ends here, before it opens any window.
    // A lock that cannot be taken at all does not stop the program.
    m_hInstanceMutex = std::make_unique<platform::InstanceLock>(kInstanceMutexName);
    if (m_hInstanceMutex->GetState() == platform::InstanceLock::State::HeldElsewhere)
        return kExitOk;

    QApplication app(argc, argv);
    UseCNumberFormat();
    QCoreApplication::setOrganizationName(QString::fromLatin1(kProfileOrganisation));
    QCoreApplication::setApplicationName(QString::fromLatin1(kAppName));

    TerminationSignals terminationSignals;

    // The document does the controller's whole start-up, plant link and
    // cycle timer included, before any window exists.
    std::unique_ptr<CTarvoDoc> doc;
    try {
        doc = std::make_unique<CTarvoDoc>(CyclePeriodFromText(std::getenv(kCyclePeriodVariable)), true);
    } catch (const DocumentReadError& error) {
        std::fprintf(stderr, "%s: %s (%s)\n", kAppName, kCreateDocumentFailed, error.what());
        QMessageBox::warning(nullptr, QString::fromLatin1(kAppName), QString::fromLatin1(kCreateDocumentFailed));
        return kExitNoDocument;
    }

    // A closed loop without a model moves nothing: the model file is read
    // first, as the operator's "ReadModel" button reads it.
    if (const char* closed = std::getenv(kClosedLoopVariable); closed != nullptr && std::strcmp(closed, "1") == 0) {
        const std::string model = platform::DataPath(tarvo::kModelFile);
        if (!ReadModelFile(*doc, model)) {
            std::fprintf(stderr, "%s: %s=1 but the model file %s cannot be read: no closed loop\n", kAppName,
                         kClosedLoopVariable, model.c_str());
            return kExitNoModel;
        }
        tarvo::console::tables::SwitchLoop(*doc, true);
    }
    std::unique_ptr<QTimer> logBytes = LogBytesReporter(*doc, std::getenv(kLogBytesVariable));

    int exitCode;
    {
        CMainFrame frame(doc.get());
        frame.show();
        exitCode = QApplication::exec();
        // Closing, in this order: no tick runs any more (a running one has
        // finished), then the pages go, then the document saves the
        // parameters and unmaps the plant's blocks.
        doc->m_timer.StopAndWait();
    }
    logBytes.reset();
    doc.reset();  // saves the parameters; a failure goes to stderr too
    return exitCode;
}
