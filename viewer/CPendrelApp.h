// The history viewer program: asks for the count file of a recorded run,
// loads the whole run, then shows the fixed main window with its four pages
// until the user closes it. Any number of viewers may run at once.
#pragma once

#include "CPendrelDoc.h"

#include <QString>

class QWidget;

class CPendrelApp {
public:
    static constexpr const char* kAppName = "Pendrel";  // title and message box captions
    // QSettings; nothing of the viewer is stored there.
    static constexpr const char* kProfileOrganisation = "Local AppWizard-Generated Applications";
    static constexpr const char* kDefaultCountFile = "NUM7X5.txt";

    // Exit codes of Run.
    static constexpr int kExitOk = 0;          // closed normally; also after a stop message
    static constexpr int kExitNoDocument = 1;  // the document could not be created

    CPendrelApp() = default;
    CPendrelApp(const CPendrelApp&) = delete;
    CPendrelApp& operator=(const CPendrelApp&) = delete;

    // The whole program; returns the process's exit code.
    int Run(int& argc, char** argv);

    // Numbers are written the C way whatever the environment's locale. Call
    // right after constructing the QApplication.
    static void UseCNumberFormat();

    // The open dialog: the path of the chosen count file, empty when cancelled.
    static QString AskForCountFile();

    // Tells the user why a load did not complete, in a message box captioned
    // with the application's name and with no owner (no window exists yet),
    // and returns the exit code the program ends with. Nothing for Loaded
    // (returns kExitOk).
    static int ReportLoadResult(CPendrelDoc::LoadResult result);
};
