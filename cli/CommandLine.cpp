#include "cli/CommandLine.h"

#include "cli/Command.h"
#include "cli/Worker.h"
#include "platform/Output.h"
#include "platform/Process.h"
#include "update/ConnectReason.h"
#include "update/Restore.h"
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
    std::int16_t connected = driver.Connect(ip);
    // What an unfinished update of ours left stopped is started again before
    // its settings go back; any other stopped controller is left as it is.
    if (connected != -1 && options.restore && driver.LastConnect().failure == link::ConnectFailure::Stopped &&
        update::StartWhatAnUpdateLeftStopped(context.store, ip, clock)) {
        talk << "The Solvane was stopped by an unfinished update; it runs again." << std::endl;
        connected = driver.Connect(ip);
    }
    if (connected != -1) {
        // Why, in the message and for a script: a wrong address, a cable, a
        // firewall, another NetId, an error or a stopped controller.
        const link::ConnectOutcome why = driver.LastConnect();
        const std::string reason = update::ConnectReason(why, ip);
        report.Result()["failure"] = update::ConnectFailureName(why.failure);
        report.Result()["reason"] = reason;
        return report.Finish(kExitUnreachable, std::string(update::kTextNoConnection) + " at " + address +
                                                   (reason.empty() ? "." : ". " + reason));
    }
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
    if (options.find)
        return FindCommand(options, terminal, context);
    if (options.addresses.size() > 1)
        return FleetCommand(options, terminal, context);
    return OnOneInstrument(options, terminal, context);
}

namespace {

// Whether a display is there to show the window on.
bool DisplayThere()
{
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
           std::getenv("QT_QPA_PLATFORM") != nullptr;
}

}  // namespace

std::optional<int> CommandLineMain(int argc, char** argv, Window window,
                                   std::vector<platform::IPv4Network>* searchNetworks)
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
        if (DisplayThere())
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
    // Only --network: the window, its search held to those networks.
    const Options& o = *parsed.options;
    if (!o.networks.empty() && !o.find && o.addresses.empty() && !o.help && !o.version) {
        if (window == Window::WhereDisplayed && DisplayThere() && searchNetworks != nullptr) {
            *searchNetworks = o.networks;
            return std::nullopt;
        }
        std::cerr << "fwupdate: --network without --find limits the wizard's search, and "
                  << (window == Window::None ? "this build has no window" : "there is no display to show it on")
                  << ".\nSearch from the command line with fwupdate --find --network A.B.C.D/N.\n";
        return kExitNoDisplay;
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
