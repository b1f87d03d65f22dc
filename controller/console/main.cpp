#include "CTarvoApp.h"

#include <csignal>

int main(int argc, char** argv)
{
    // A write past a file-size limit (ulimit -f, a service's limit) fails
    // with EFBIG like any other failed write, and the save that made it
    // keeps the old file and says so, instead of the process ending in the
    // middle of the file.
    std::signal(SIGXFSZ, SIG_IGN);
    CTarvoApp app;
    return app.Run(argc, argv);
}
