// fwupdate of a build without the window: the command line alone.

#include "cli/CommandLine.h"
#include "platform/Interruptions.h"

int main(int argc, char** argv)
{
    solvane::platform::InstallInterruptionHandling();
    return *solvane::cli::CommandLineMain(argc, argv, solvane::cli::Window::None);
}
