// fwupdate of a build without the window: the command line alone.

#include "cli/CommandLine.h"

int main(int argc, char** argv)
{
    return *solvane::cli::CommandLineMain(argc, argv, solvane::cli::Window::None);
}
