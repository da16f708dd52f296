// solvane-sim: the simulated Solvane instrument controller as a program, for
// the demo and for trying the wizard by hand.

#include "instrument/ControllerBlocks.h"
#include "sim/SimulatedController.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace {

// Besides lock-free atomics, the one type a signal handler may portably write; volatile makes the
// loop in main read it afresh on each pass.
volatile std::sig_atomic_t g_stop = 0;

// Sets the flag and nothing else, as output or locking is not allowed in a signal handler; main
// sees it within about 100 ms and does the orderly stop.
void OnSignal(int)
{
    g_stop = 1;
}

void Usage(std::ostream& out)
{
    // The defaults named here are set elsewhere: address, boot delay and idle close in main, the
    // other numbers by the initial values in ControllerOptions. A change there must be repeated in
    // this text.
    out << "Usage: solvane-sim [options]\n"
           "Simulated Solvane instrument controller (ADS on TCP port 48898).\n\n"
           "  --address A          IPv4 address to listen on (default 127.0.0.1)\n"
           "  --firmware M.m       firmware version before an update (default 4.2)\n"
           "  --hardware N         hardware number (default 3600)\n"
           "  --state N            instrument state (default 5)\n"
           "  --error-code N       controller error code in the status block (default 0)\n"
           "  --boot-delay-ms N    time the controller takes to restart (default 3000)\n"
           "  --boot-state N       state after a restart (default 5)\n"
           "  --idle-close-ms N    close connections idle this long (default 10000, 0: never)\n"
           "  --silent             answer nothing\n"
           "  --commands-unanswered  take commands, never answer them\n"
           "  --never-come-back    do not come back after a firmware download\n"
           "  --keep-old-version   restart after a download with the old firmware\n"
           "  --silent-after-restart-ms N  after a restart take connections but answer\n"
           "                       nothing for N ms, then answer again\n"
           "  --silent-after-stop-ms N  once it has answered the first stop request, answer\n"
           "                       nothing and leave new connects unanswered for N ms\n"
           "  --restore-write-unanswered  after a restart leave the first parameter write\n"
           "                       unanswered (and not taken); answer the ones after it\n"
           "  --cycle-ms N         carry out a written command N ms later, as the\n"
           "                       controller program's cycle (default 0: at once)\n"
           "  --image-after-download-closed  take a new firmware image only once the\n"
           "                       download's connection has closed; a run request\n"
           "                       before that runs the old firmware on\n"
           "  --any-target-netid   serve requests for any target NetId (behind a relay)\n"
           "  --help               this text\n"
           "  --version            the program's version\n";
}

bool ParseVersion(const std::string& text, std::uint8_t& major, std::uint8_t& minor)
{
    const auto dot = text.find('.');
    if (dot == std::string::npos)
        return false;
    char* end = nullptr;
    const long ma = std::strtol(text.c_str(), &end, 10);
    // The first number must end exactly at the dot, so "4x.2" is refused, and 0 to 255 is all the
    // byte fields can hold.
    if (end != text.c_str() + dot || ma < 0 || ma > 255)
        return false;
    const long mi = std::strtol(text.c_str() + dot + 1, &end, 10);
    // "4.2.1" fails because parsing stops at the second dot, "4.300" by the range. An empty second
    // half parses as 0 with end at the terminator, so "4." needs the size test.
    if (*end != '\0' || mi < 0 || mi > 255 || dot + 1 == text.size())
        return false;
    // Written only after both halves passed, so a refused text leaves the caller's version as it
    // was.
    major = static_cast<std::uint8_t>(ma);
    minor = static_cast<std::uint8_t>(mi);
    return true;
}

bool ParseNumber(const char* text, long& out)
{
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    // end stays at text when no digit was found, which refuses an empty argument; a remainder such
    // as the "ms" in "200ms" is refused too. A minus sign is let through.
    return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace solvane::sim;
    ControllerOptions options;
    // These three replace the ControllerOptions defaults of a free 127.x.y.z address, a 200 ms
    // boot and no idle close, so a run without arguments listens at a fixed address, restarts in 3
    // s and closes connections idle for 10 s.
    options.address = "127.0.0.1";
    options.bootDelay = std::chrono::milliseconds(3000);
    options.idleClose = std::chrono::milliseconds(10000);
    // Refers to the local options. The controller is built from a by-value copy, so reads of
    // faults further down show what the command line set, not later changes inside the controller.
    Faults& faults = options.faults;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read it as an option:
        // in "--state 7" i goes from 1 to 2 here, then to 3. The text is taken even if it begins
        // with dashes.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::cerr << "solvane-sim: " << name << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        long n = 0;
        // "--state --silent" ends here with exit code 2, as the text taken for the value is not a
        // number.
        auto number = [&](const char* name) {
            if (!ParseNumber(value(name), n)) {
                std::cerr << "solvane-sim: " << name << " needs a whole number\n";
                std::exit(2);
            }
            return n;
        };
        // Arguments take effect in order, so --help or --version ends the run with 0 only if
        // nothing before it was refused, and ignores what follows.
        if (arg == "--help" || arg == "-h") {
            Usage(std::cout);
            return 0;
        } else if (arg == "--version") {
            std::cout << "solvane-sim " SOLVANE_VERSION "\n";
            return 0;
        } else if (arg == "--address") {
            options.address = value("--address");
        } else if (arg == "--firmware") {
            if (!ParseVersion(value("--firmware"), options.firmwareMajor, options.firmwareMinor)) {
                std::cerr << "solvane-sim: --firmware takes MAJOR.MINOR, for example 4.2\n";
                return 2;
            }
        } else if (arg == "--hardware") {
            options.hardwareNumber = static_cast<std::int32_t>(number("--hardware"));
        } else if (arg == "--state") {
            options.state = static_cast<std::int16_t>(number("--state"));
        } else if (arg == "--error-code") {
            options.errorCode = static_cast<std::uint32_t>(number("--error-code"));
        } else if (arg == "--boot-delay-ms") {
            options.bootDelay = std::chrono::milliseconds(number("--boot-delay-ms"));
        } else if (arg == "--boot-state") {
            options.bootState = static_cast<std::int16_t>(number("--boot-state"));
        } else if (arg == "--idle-close-ms") {
            options.idleClose = std::chrono::milliseconds(number("--idle-close-ms"));
        } else if (arg == "--silent") {
            faults.silent = true;
        } else if (arg == "--commands-unanswered") {
            faults.commandsUnanswered = true;
        } else if (arg == "--never-come-back") {
            faults.neverComeBack = true;
        } else if (arg == "--keep-old-version") {
            faults.keepOldVersion = true;
        } else if (arg == "--silent-after-stop-ms") {
            faults.silentAfterStopFor = std::chrono::milliseconds(number("--silent-after-stop-ms"));
        } else if (arg == "--silent-after-restart-ms") {
            faults.silentAfterRestart = std::chrono::milliseconds(number("--silent-after-restart-ms"));
        } else if (arg == "--restore-write-unanswered") {
            faults.firstWriteAfterRestartUnanswered = true;
        } else if (arg == "--cycle-ms") {
            options.cyclePeriod = std::chrono::milliseconds(number("--cycle-ms"));
        } else if (arg == "--image-after-download-closed") {
            options.imageAfterDownloadClosed = true;
        } else if (arg == "--any-target-netid") {
            options.anyTargetNetId = true;
        } else {
            // Exit code 2 stands for a bad command line, 1 for a controller that could not start.
            std::cerr << "solvane-sim: unknown option " << arg << "\n";
            Usage(std::cerr);
            return 2;
        }
    }

    SimulatedController controller(options);
    std::string error;
    if (!controller.Start(&error)) {
        std::cerr << "solvane-sim: cannot listen: " << error << "\n";
        return 1;
    }
    // Installed once the controller serves; from here on a signal leads to Stop below rather than
    // ending the process at once.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::cout << "solvane-sim: controller " << controller.Address() << ":48898, firmware "
              << int(controller.FirmwareMajor()) << "." << int(controller.FirmwareMinor())
              << ", hardware " << options.hardwareNumber << std::endl;
    int restarts = 0;
    std::size_t commandsSeen = 0, verdictsSeen = 0;
    while (g_stop == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Compares a counter instead of waiting for an event: two restarts within one 100 ms pass
        // give one line, with the firmware of the later one.
        if (controller.Restarts() != restarts) {
            restarts = controller.Restarts();
            const DownloadVerdict v = controller.LastDownload();
            std::cout << "solvane-sim: restarted with firmware " << int(controller.FirmwareMajor()) << "."
                      << int(controller.FirmwareMinor()) << (v.accepted ? "" : " (image refused)")
                      << (faults.silentAfterRestart.count() > 0
                              ? ", silent for " + std::to_string(faults.silentAfterRestart.count()) + " ms"
                              : std::string())
                      << std::endl;
        }
        // Each download's verdict, so that a benchmark can count downloads.
        for (const auto downloads = controller.Downloads(); verdictsSeen < downloads.size(); ++verdictsSeen)
            std::cout << "solvane-sim: download " << verdictsSeen + 1
                      << (downloads[verdictsSeen].accepted ? " taken" : " not taken: " + downloads[verdictsSeen].reason)
                      << std::endl;
        // Said, so that whoever set a fault can tell it struck.
        if (faults.firstWriteAfterRestartUnanswered) {
            // Each pass gets a full copy of the records, and commandsSeen carries on where the
            // last pass ended, so a command is looked at once.
            const auto commands = controller.Commands();
            for (; commandsSeen < commands.size(); ++commandsSeen)
                if (commands[commandsSeen].code == solvane::instrument::kWriteParameter &&
                    !commands[commandsSeen].answered)
                    std::cout << "solvane-sim: write of parameter " << commands[commandsSeen].parameter
                              << " left unanswered" << std::endl;
        }
    }
    controller.Stop();
    return 0;
}
