#include "CTarvoApp.h"

int main(int argc, char** argv)
{
    CTarvoApp app;
    return app.Run(argc, argv);
}
