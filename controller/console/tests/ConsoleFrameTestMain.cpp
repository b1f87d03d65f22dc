/*
 * Runs the three frame test suites in one QApplication with C number formatting and the
 * application's name set, and exits 1 when any suite reports a failure.
 */
#include "ConsoleFrameTestSupport.h"

#include "CTarvoApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Set before any suite runs, so every number text the pages produce uses the C format.
    CTarvoApp::UseCNumberFormat();
    QCoreApplication::setApplicationName(QString::fromLatin1(CTarvoApp::kAppName));
    int failures = 0;
    failures += RunMessagesPageTests(argc, argv);
    failures += RunTabViewTests(argc, argv);
    failures += RunProgramTests(argc, argv);
    return failures == 0 ? 0 : 1;
}
