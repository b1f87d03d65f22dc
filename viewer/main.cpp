/*
 * Starts the viewer by running the application object and returning its exit status.
 */
#include "CPendrelApp.h"

int main(int argc, char** argv)
{
    CPendrelApp app;
    return app.Run(argc, argv);
}
