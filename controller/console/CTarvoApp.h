// The controller program: one instance per user, the process in background
// mode, the document (with the plant link and the cycle) created before the
// main window, and an orderly end on the close box and on SIGTERM, SIGINT
// and SIGHUP.
#pragma once

#include <memory>

namespace platform {
class InstanceLock;
}

class CTarvoApp {
public:
    static constexpr const char* kInstanceMutexName = "{A6637773-506D-4570-821A-251D2DBC866BZYZ}";
    static constexpr const char* kAppName = "Tarvo";                // message box captions
    static constexpr const char* kProfileOrganisation = "Varnox7X5";  // QSettings; nothing is stored
    static constexpr const char* kCreateDocumentFailed = "Failed to create empty document.";

    // Exit codes of Run.
    static constexpr int kExitOk = 0;              // closed normally, or another instance runs
    static constexpr int kExitNoDocument = 1;      // the document could not be created
    static constexpr int kExitNoModel = 2;         // TARVO_CLOSED_LOOP=1 without a readable model file

    CTarvoApp();  // puts the process into background mode
    ~CTarvoApp();
    CTarvoApp(const CTarvoApp&) = delete;
    CTarvoApp& operator=(const CTarvoApp&) = delete;

    // The whole program; returns the process's exit code.
    int Run(int& argc, char** argv);

    // Numbers are read and written the C way whatever the environment's
    // locale ("%.5f" gives 1.50000, never 1,50000). Call right after
    // constructing the QApplication, which takes the whole locale from the
    // environment.
    static void UseCNumberFormat();

    // Developer settings for soaks and trials, read once at start-up from the
    // environment; an operator's start sets neither.
    //   TARVO_CYCLE_MS=N     the cycle's period in milliseconds, 1..20000
    //   TARVO_CLOSED_LOOP=1  the model file is read and the loop closed at
    //                        start, as the operator would on the "Tables" page;
    //                        a model file that cannot be read ends the program
    //                        at once (kExitNoModel): a trial without solvers
    //                        must not look like one with them
    //   TARVO_LOG_BYTES=path the bytes of the message log's text, kept up to
    //                        date in that file (a number, blank-padded), so
    //                        that a soak can set the log's growth against the
    //                        program's
    static constexpr const char* kCyclePeriodVariable = "TARVO_CYCLE_MS";
    static constexpr const char* kClosedLoopVariable = "TARVO_CLOSED_LOOP";
    static constexpr const char* kLogBytesVariable = "TARVO_LOG_BYTES";
    // The period a value of TARVO_CYCLE_MS asks for: the product's period
    // when the text is missing, empty or not a whole number in range.
    static unsigned CyclePeriodFromText(const char* text);

private:
    std::unique_ptr<platform::InstanceLock> m_hInstanceMutex;  // held for the life of the process
};
