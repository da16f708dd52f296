#include "cli/CommandLine.h"

#include "cli/Command.h"
#include "cli/Worker.h"
#include "platform/Output.h"
#include "platform/Process.h"
#include "update/Texts.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace solvane::cli {

namespace {

// --info, --restore or the update, on the one instrument named.
int OnOneInstrument(const Options& options, Terminal& t, CommandLineContext& context)
{
    const std::string address = options.addresses.front();
    const platform::IPv4 ip = *platform::ParseIPv4(address);
    Reporter report(options, t, address);
    std::ostream& talk = report.Talk();

    if (!options.info && !options.restore && !options.preconditionsConfirmed && !Confirmed(options, t, talk))
        return report.Finish(kExitNotConfirmed, "The update was not started: the preconditions were not confirmed.");
    // Everything that may change the instrument, from the connect on.
    if (context.handOver && !options.info) {
        if (const auto status = RunInWorker(options, t, context))
            return *status;
    }

    platform::Clock& clock = context.seams.clock != nullptr ? *context.seams.clock : platform::SystemClock();
    link::DeviceDriver driver(clock);
    talk << "Connecting to the Solvane at " << address << " ..." << std::endl;
    if (driver.Connect(ip) != -1)
        return report.Finish(kExitUnreachable, std::string(update::kTextNoConnection) + " at " + address);
    Session session{options, t, context, report, driver, ip, address, clock};
    if (options.info)
        return InfoCommand(session);
    if (options.restore)
        return RestoreCommand(session);
    return UpdateCommand(session);
}

}  // namespace

int RunCommandLine(const Options& options, Terminal& terminal, CommandLineContext& context)
{
    if (options.help) {
        terminal.out << HelpText();
        return kExitInstalled;
    }
    if (options.version) {
        terminal.out << VersionText();
        return kExitInstalled;
    }
    if (options.addresses.size() > 1)
        return FleetCommand(options, terminal, context);
    return OnOneInstrument(options, terminal, context);
}

std::optional<int> CommandLineMain(int argc, char** argv, Window window)
{
    platform::PrepareConsole();
    std::vector<std::string> arguments;
    if (argc > 1)
        arguments.assign(argv + 1, argv + argc);
    if (arguments.empty()) {
        if (window == Window::None) {
            std::cerr << "fwupdate: this build has no window; it updates from the command line.\n\n" << HelpText();
            return kExitNoDisplay;
        }
        const bool display = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
                             std::getenv("QT_QPA_PLATFORM") != nullptr;
        if (display)
            return std::nullopt;
        std::cerr << "fwupdate: the update wizard needs a display (X11 or Wayland), and none is set.\n"
                     "Update from the command line instead: fwupdate --address A.B.C.D (see fwupdate --help).\n";
        return kExitNoDisplay;
    }
    if (const auto status = WorkerMain(arguments))
        return status;
    const ParsedOptions parsed = ParseOptions(arguments);
    if (!parsed.options) {
        std::cerr << "fwupdate: " << parsed.error << "\nSee fwupdate --help.\n";
        // A script that asked for JSON reads why from it, too.
        if (std::find(arguments.begin(), arguments.end(), "--json") != arguments.end())
            std::cout << Dump(Json{{"outcome", OutcomeName(kExitBadArguments)},
                                   {"exitStatus", static_cast<int>(kExitBadArguments)},
                                   {"message", parsed.error}})
                      << "\n";
        return kExitBadArguments;
    }
    using platform::Stream;
    // Written by a thread of its own: a terminal or console that takes
    // nothing for a while holds neither the update nor an interruption.
    platform::StandardOutput& output = platform::StandardOutput::Get();
    Terminal terminal{output.Out(), output.Err(), std::cin, platform::IsTerminal(Stream::In),
                      platform::IsTerminal(parsed.options->json ? Stream::Err : Stream::Out)};
    CommandLineContext context;
    context.program = platform::OwnProgramPath();
    context.handOver = true;
    const int status = RunCommandLine(*parsed.options, terminal, context);
    // Every line said is written before the program ends, however long its
    // reader takes.
    output.Flush();
    return status;
}

}  // namespace solvane::cli
