#include "cli/CommandLine.h"

#include "cli/ConsoleProgress.h"
#include "cli/Worker.h"
#include "firmware/FirmwareImage.h"
#include "instrument/Parameters.h"
#include "link/DeviceDriver.h"
#include "platform/Interruptions.h"
#include "platform/NumberText.h"
#include "platform/Process.h"
#include "resources/FirmwareFormat.h"
#include "update/Compatibility.h"
#include "update/Restore.h"
#include "update/Journal.h"
#include "update/Texts.h"
#include "update/UpdateEngine.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#ifndef SOLVANE_VERSION
#error "the build names the program's version"
#endif

namespace solvane::cli {

namespace {

using Json = nlohmann::ordered_json;

// Paths and system messages need not be UTF-8 (a Latin-1 folder name or
// locale): such bytes are replaced rather than ending the program unreported.
std::string Dump(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

constexpr std::string_view kFleetNotice =
    "fwupdate: interrupted; instruments not yet stopped are left as they are, updates under way finish first.\n";
using platform::VersionText;

// The version written in the embedded image's header; a real firmware
// carries no header of ours, so then the target version stands for it.
std::string CarriedFirmwareVersion()
{
    const auto image = firmware::FirmwareImage::Embedded();
    if (image.RecordCount() > 0) {
        if (const auto v = res::ReadFirmwareVersion(image.Record(0).subspan(res::kRecordHeaderSize)))
            return std::to_string(v->major) + "." + std::to_string(v->minor);
    }
    return VersionText(update::kTargetVersion);
}

const char* OutcomeName(int status)
{
    switch (status) {
    case kExitInstalled: return "installed";
    case kExitFailed: return "failed";
    case kExitUnreachable: return "unreachable";
    case kExitNotCompatible: return "not-compatible";
    case kExitNewer: return "newer";
    case kExitUpToDate: return "up-to-date";
    case kExitNotRestored: return "settings-not-restored";
    case kExitNotStarted: return "not-started";
    case kExitNotConfirmed: return "not-confirmed";
    case kExitNothingToRestore: return "nothing-to-restore";
    case kExitInterruptedAfterRestore: return "interrupted-after-restore";
    case kExitBadArguments: return "bad-arguments";
    case platform::kExitInterrupted: return "interrupted";
    default: return "failed";
    }
}

std::string LastUpdateText(const std::optional<std::filesystem::path>& journal,
                           const std::optional<std::string>& outcome)
{
    if (!journal)
        return "none";
    if (!outcome)
        return "no outcome recorded (under way, or cut off); journal " + journal->string();
    return *outcome + " (journal " + journal->string() + ")";
}

bool ReadYes(Terminal& t)
{
    std::string answer;
    if (!std::getline(t.in, answer) || answer.empty())
        platform::SettleInterruptedRead();  // Ctrl-C at the prompt is no "no"
    return answer == "y" || answer == "Y" || answer == "yes";
}

bool Confirmed(const Options& options, Terminal& t, std::ostream& talk)
{
    if (options.yes)
        return true;
    if (!t.interactive) {
        t.err << "fwupdate: confirm the preconditions of the update with --yes:\n";
        for (const char* text : update::kTextPreconditions)
            t.err << "  - " << text << "\n";
        return false;
    }
    talk << "Before the update, please confirm:\n";
    for (const char* text : update::kTextPreconditions)
        talk << "  - " << text << "\n";
    talk << "Confirmed? [y/N] " << std::flush;
    return ReadYes(t);
}

bool AskYes(Terminal& t, std::ostream& talk, const std::string& question)
{
    talk << question << " [y/N] " << std::flush;
    return ReadYes(t);
}

int Info(link::DeviceDriver& driver, const std::string& address, const Options& options, Terminal& t,
         const update::BackupStore& store)
{
    const link::DeviceParameters p = driver.Link().CopyParameters();
    const int state = driver.GetState();
    const update::RestoreOffer offer =
        update::FindRestoreOffer(store, driver.ConnectedAddress().value_or(platform::IPv4{}), p.hardwareNumber);
    const std::string unfinished = offer.backup ? offer.backup->file.string() : std::string();
    // How the last update of this address ended, from its journal: one that
    // went on without its console (Windows) can say so nowhere else.
    const auto lastJournal = store.LastJournalFor(driver.ConnectedAddress().value_or(platform::IPv4{}));
    const auto lastOutcome = lastJournal ? update::RecordedOutcome(*lastJournal) : std::nullopt;
    Json parameters = Json::object();
    std::ostringstream text;
    text << "Solvane at " << address << "\n"
         << "  firmware         " << VersionText(p.firmwareVersion) << "\n"
         << "  hardware number  " << p.hardwareNumber << "\n"
         << "  state            " << state << "\n"
         << "  unfinished update " << (unfinished.empty() ? "none" : "settings to write back in " + unfinished) << "\n"
         << "  last update      " << LastUpdateText(lastJournal, lastOutcome) << "\n";
    for (const instrument::ParameterInfo& row : instrument::kParameterTable) {
        if (std::holds_alternative<std::monostate>(row.field))
            continue;  // parameter 12: the host keeps none
        // Floats in the fewest digits that are the same float.
        const double exact = instrument::RecordValue(p, row);
        const std::string digits = std::holds_alternative<float link::DeviceParameters::*>(row.field)
                                       ? platform::NumberText(static_cast<float>(exact))
                                       : platform::NumberText(exact);
        double shown = exact;
        std::from_chars(digits.data(), digits.data() + digits.size(), shown);
        parameters[std::to_string(row.number)] = shown;
        char line[64];
        std::snprintf(line, sizeof line, "  parameter %-2u     %s\n", row.number, digits.c_str());
        text << line;
    }
    if (options.json) {
        t.out << Dump(Json{{"address", address},
                      {"firmware", VersionText(p.firmwareVersion)},
                      {"hardwareNumber", p.hardwareNumber},
                      {"state", state},
                      {"unfinishedBackup", unfinished.empty() ? Json(nullptr) : Json(unfinished)},
                      {"lastUpdate", lastJournal ? Json{{"journal", lastJournal->string()},
                                                        {"outcome", lastOutcome ? Json(*lastOutcome) : Json(nullptr)}}
                                                 : Json(nullptr)},
                      {"parameters", parameters}})
              << "\n";
    } else {
        t.out << text.str();
    }
    driver.Disconnect();
    return kExitInstalled;
}

// --restore: the newest unfinished backup of the instrument written back,
// and nothing else.
template <class Finish>
int RestoreOnly(link::DeviceDriver& driver, const platform::IPv4& ip, const Options& options, Terminal& t,
                CommandLineContext& context, platform::Clock& clock, Finish& finish)
{
    std::ostream& talk = options.json ? t.err : t.out;
    const update::EarlierSettings earlier = update::GiveBackEarlierSettings(
        driver, context.store, ip,
        [&](const std::string& question) { return options.yes || (t.interactive && AskYes(t, talk, question)); },
        clock);
    for (const std::string& refusal : earlier.refusals)
        t.err << refusal << "\n";
    driver.Disconnect();
    switch (earlier.state) {
    case update::EarlierSettings::State::None:
        return finish(kExitNothingToRestore, "No unfinished update of this Solvane left settings to write back.");
    case update::EarlierSettings::State::Restored: return finish(kExitRestored, earlier.message);
    case update::EarlierSettings::State::Declined:
        return finish(kExitNotRestored, "The saved settings were not written: " + earlier.message +
                                            (t.interactive ? "" : " Confirm with --yes."));
    case update::EarlierSettings::State::Failed: return finish(kExitNotRestored, earlier.message);
    case update::EarlierSettings::State::Busy: return finish(kExitNotStarted, earlier.message);
    }
    return finish(kExitNotRestored, earlier.message);
}

int UpdateOne(const Options& options, Terminal& t, CommandLineContext& context)
{
    const std::string address = options.addresses.front();
    const platform::IPv4 ip = *platform::ParseIPv4(address);
    // Talk goes to standard output, or to standard error when standard output
    // carries the JSON result.
    std::ostream& talk = options.json ? t.err : t.out;
    Json result{{"address", address}};
    auto finish = [&](int status, const std::string& message) {
        if (options.json) {
            result["outcome"] = options.restore && status == kExitRestored ? "restored" : OutcomeName(status);
            result["exitStatus"] = status;
            result["message"] = message;
            t.out << Dump(result) << "\n";
        } else {
            (status == kExitInstalled ? t.out : t.err) << message << "\n";
        }
        return status;
    };

    if (!options.info && !options.restore && !options.preconditionsConfirmed && !Confirmed(options, t, talk))
        return finish(kExitNotConfirmed, "The update was not started: the preconditions were not confirmed.");
    // Everything that may change the instrument, from the connect on.
    if (context.handOver && !options.info) {
        if (const auto status = RunInWorker(options, t, context))
            return *status;
    }

    platform::Clock& clock = context.seams.clock != nullptr ? *context.seams.clock : platform::SystemClock();
    link::DeviceDriver driver(clock);
    talk << "Connecting to the Solvane at " << address << " ..." << std::endl;
    if (driver.Connect(ip) != -1)
        return finish(kExitUnreachable, std::string(update::kTextNoConnection) + " at " + address);
    if (options.info)
        return Info(driver, address, options, t, context.store);
    if (options.restore)
        return RestoreOnly(driver, ip, options, t, context, clock, finish);

    link::DeviceParameters p = driver.Link().CopyParameters();
    talk << "Firmware " << VersionText(p.firmwareVersion) << ", hardware number " << p.hardwareNumber << std::endl;
    result["firmwareBefore"] = VersionText(p.firmwareVersion);
    result["hardwareNumber"] = p.hardwareNumber;

    // Settings an earlier update could not write back come first: with
    // --yes they are written back, on a terminal the engineer is asked,
    // each question on its own; without either, the update that follows
    // does not start.
    auto ask = [&](const std::string& question) {
        return options.yes || (t.interactive && AskYes(t, talk, question));
    };
    update::EarlierSettings earlier = update::GiveBackEarlierSettings(driver, context.store, ip, ask, clock);
    for (const std::string& refusal : earlier.refusals)
        t.err << refusal << "\n";
    if (earlier.state == update::EarlierSettings::State::Restored ||
        earlier.state == update::EarlierSettings::State::Failed) {
        talk << earlier.message << std::endl;
        result["restore"] = Json{{"file", earlier.file.string()},
                                 {"written", earlier.state == update::EarlierSettings::State::Restored}};
    }
    if (earlier.state == update::EarlierSettings::State::Busy)
        return finish(kExitNotStarted, "The update was not started: " + earlier.message);
    if (earlier.state == update::EarlierSettings::State::Failed)
        return finish(kExitNotRestored, earlier.message);
    // Asked to end while they went back: they are back, and nothing new
    // starts (the span ends once this is reported).
    if (platform::InterruptionHeld())
        return finish(kExitInterruptedAfterRestore, update::kTextInterruptedAfterRestore);
    // Reported: until the stop request, an interruption ends the program at
    // once again (one held in between stops the update before it stops
    // anything).
    earlier.span.reset();
    if (earlier.state == update::EarlierSettings::State::Declined)
        return finish(kExitNotStarted, "The update was not started: " + earlier.message + " fwupdate --address " +
                                           address + " --restore writes them back.");
    p = driver.Link().CopyParameters();

    const update::Compatibility decision = update::Decide(p.firmwareVersion, p.hardwareNumber);
    switch (decision.verdict) {
    case update::Verdict::NotCompatible: return finish(kExitNotCompatible, decision.message);
    case update::Verdict::Newer: return finish(kExitNewer, decision.message);
    case update::Verdict::UpToDate: return finish(kExitUpToDate, decision.message);
    case update::Verdict::Updatable: break;
    }

    talk << "Updating to " << VersionText(update::kTargetVersion) << "; this may take several minutes." << std::endl;
    update::UpdateSeams seams = context.seams;
    seams.clock = &clock;
    ConsoleProgress printer(talk, t.progressBar, ask);
    update::UpdateEngine engine(driver, seams, printer, &context.store);
    const update::UpdateResult outcome = engine.Run(ip);
    printer.Finish();
    if (!outcome.files.backup.empty()) {
        result["backup"] = outcome.files.backup.string();
        result["journal"] = outcome.files.journal.string();
    }
    if (outcome.firmwareAfter)
        result["firmwareAfter"] = VersionText(*outcome.firmwareAfter);
    // The update's span (held since the stop request) ends with this
    // function, once the outcome is reported.
    if (outcome.SettingsNotRestored())
        return finish(kExitNotRestored, outcome.message + " " + outcome.SettingsSavedIn());
    return finish(update::ExitStatusOf(outcome.outcome), outcome.message);
}

// One process per instrument, side by side; then one summary.
int UpdateMany(const Options& options, Terminal& t, CommandLineContext& context)
{
    std::ostream& talk = options.json ? t.err : t.out;
    if (!options.restore && !Confirmed(options, t, talk)) {
        const std::string message = "The updates were not started: the preconditions were not confirmed.";
        t.err << message << "\n";
        if (options.json) {
            Json results = Json::array();
            for (const std::string& address : options.addresses)
                results.push_back(Json{{"address", address},
                                       {"outcome", OutcomeName(kExitNotConfirmed)},
                                       {"exitStatus", static_cast<int>(kExitNotConfirmed)},
                                       {"message", message}});
            t.out << Dump(results) << "\n";
        }
        return kExitNotConfirmed;
    }
    std::vector<std::vector<std::string>> argumentLists;
    for (const std::string& address : options.addresses) {
        // The preconditions were confirmed here; a restore's question only
        // by --yes.
        std::vector<std::string> arguments{"--address", address, "--json"};
        if (options.restore)
            arguments.push_back("--restore");
        if (!options.restore || options.yes)
            arguments.push_back("--yes");
        argumentLists.push_back(std::move(arguments));
    }
    // Until every child has ended, an interruption is passed on to them: one
    // that has not stopped its instrument ends at once, one in the middle of
    // its update finishes first. This process stays to say what each did.
    const platform::CriticalSpan children(kFleetNotice);
    // Their progress, a line at a time, named by the instrument.
    const std::vector<platform::ChildRun> runs =
        platform::RunSideBySide(context.program, argumentLists, [&](std::size_t child, const std::string& line) {
            talk << "[" << options.addresses[child] << "] " << line << "\n" << std::flush;
        });

    Json results = Json::array();
    std::ostringstream table;
    table << "\n" << "Instrument        Result                  Status  Firmware\n";
    std::set<int> statuses;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const platform::ChildRun& run = runs[i];
        Json r = Json::parse(run.out, nullptr, false);
        if ((!r.is_object() || r.empty()) && run.exitStatus == platform::kExitInterrupted)
            r = Json{{"address", options.addresses[i]},
                     {"outcome", OutcomeName(platform::kExitInterrupted)},
                     {"exitStatus", platform::kExitInterrupted},
                     {"message", "interrupted before the instrument was stopped; nothing on it was changed"}};
        else if (!r.is_object() || r.empty())
            r = Json{{"address", options.addresses[i]},
                     {"outcome", "failed"},
                     {"exitStatus", run.exitStatus == 0 ? static_cast<int>(kExitFailed) : run.exitStatus},
                     {"message", run.started ? "the update process gave no result"
                                             : "the update process could not be started: " + run.error}};
        const int status = r.value("exitStatus", -1);
        statuses.insert(status);
        char line[200];
        std::snprintf(line, sizeof line, "%-17s %-23s %-7d %s\n", options.addresses[i].c_str(),
                      r.value("outcome", std::string()).c_str(), status,
                      r.value("firmwareAfter", r.value("firmwareBefore", std::string("-"))).c_str());
        table << line;
        results.push_back(std::move(r));
    }
    if (options.json)
        t.out << Dump(results) << "\n";
    else
        t.out << table.str();
    // One status for all of them is theirs; several differ: 10.
    return statuses.size() == 1 && *statuses.begin() >= 0 ? *statuses.begin() : kExitSomeFailed;
}

}  // namespace

std::string HelpText()
{
    return "Usage: fwupdate [options]\n"
           "Updates the firmware of a Solvane separation system to the version this program\n"
           "carries (" + CarriedFirmwareVersion() + "). Without options it opens the update wizard: confirm\n"
           "the three preconditions, enter the instrument's IP address and follow the pages.\n"
           "\n"
           "Update from the command line:\n"
           "  fwupdate --address A.B.C.D [--address A.B.C.D ...] [--yes] [--json]\n"
           "Write back the settings an unfinished update saved, and nothing else:\n"
           "  fwupdate --restore --address A.B.C.D [--yes] [--json]\n"
           "Look at an instrument, changing nothing:\n"
           "  fwupdate --info --address A.B.C.D [--json]\n"
           "\n"
           "Options:\n"
           "  --address A.B.C.D  the instrument's IPv4 address; with several, the instruments\n"
           "                     are updated side by side, one process each, and a summary\n"
           "                     follows\n"
           "  --yes              the three preconditions are confirmed (the instrument is\n"
           "                     powered up and on the network, other programs are closed,\n"
           "                     nothing is powered down during the update), and settings an\n"
           "                     unfinished earlier update saved are written back before\n"
           "                     the update; otherwise both are asked for on the terminal.\n"
           "                     No update starts while such settings are not back.\n"
           "  --restore          write back the settings the newest unfinished update of the\n"
           "                     instrument saved, then end; starts no update (--yes answers\n"
           "                     its question)\n"
           "  --info             connect and print the firmware version, hardware number,\n"
           "                     state and parameters of the instrument, whether an\n"
           "                     unfinished update left settings to write back, and how the\n"
           "                     last update of it ended (from its journal)\n"
           "  --json             print one machine-readable result (JSON) on standard output;\n"
           "                     progress goes to standard error\n"
           "  --help             this text\n"
           "  --version          the program's version and the firmware version it carries\n"
           "\n"
           "Exit status:\n"
           "  0   installed (or --info, --help, --version done)\n"
           "  1   the update failed; the instrument keeps its settings\n"
           "  2   bad arguments; nothing was sent\n"
           "  3   the instrument could not be reached\n"
           "  4   the instrument is not compatible with this firmware\n"
           "  5   the instrument already runs a newer firmware\n"
           "  6   the instrument already runs this firmware\n"
           "  7   the instrument settings could not be restored; they stay saved in the file\n"
           "      the message names\n"
           "  8   not started, nothing changed: the settings could not be saved first, or\n"
           "      another update of the instrument is running\n"
           "  9   the preconditions were not confirmed\n"
           "  10  several instruments that did not all end the same way\n"
           "  11  no options and no display to open the wizard on\n"
           "  13  interrupted while the settings of an unfinished earlier update were\n"
           "      written back: that was finished first (they are back), and the update\n"
           "      was not started\n"
           "  130 interrupted (Ctrl-C, hang-up, end request) before the instrument was\n"
           "      stopped; nothing changed. Once it is stopped, an interruption is held\n"
           "      until the update has ended and its result is reported, and the\n"
           "      update's own status follows; nothing new is started after it\n"
           "With --restore:\n"
           "  0   the saved settings are back on the instrument\n"
           "  7   they were not written, or not every value was confirmed; they stay saved\n"           "  8   another update of this instrument is under way; nothing was looked at\n"
           "  12  nothing to restore: no unfinished update of this instrument left settings\n"
           "Several instruments: the status they all share, or 10 when they differ.\n"
           "\n"
           "Files:\n"
#ifdef _WIN32
           "  %LOCALAPPDATA%\\solvane-fwupdate (%USERPROFILE%\\AppData\\Local\\solvane-fwupdate when it\n"
           "  is unset)\n"
#else
           "  $XDG_DATA_HOME/solvane-fwupdate (~/.local/share/solvane-fwupdate when it is unset)\n"
#endif
           "  holds one settings backup (*.settings) and one journal (*.log) per update.\n";
}

std::string VersionText()
{
    return "fwupdate " SOLVANE_VERSION "\nFirmware carried: " + CarriedFirmwareVersion() + "\n";
}

ParsedOptions ParseOptions(const std::vector<std::string>& arguments)
{
    Options o;
    std::vector<std::string> addresses;
    CLI::App app("fwupdate", "fwupdate");
    app.set_help_flag();  // our own text, below
    app.add_option("--address", addresses)->allow_extra_args(false);
    app.add_flag("--yes", o.yes);
    app.add_flag("--json", o.json);
    app.add_flag("--info", o.info);
    app.add_flag("--restore", o.restore);
    app.add_flag("-h,--help", o.help);
    app.add_flag("--version", o.version);
    auto refuse = [](const std::string& why) { return ParsedOptions{std::nullopt, why}; };
    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        if (app.count("--address") > 0 && addresses.empty())
            return refuse("--address needs an IPv4 address, such as 192.168.1.10");
        return refuse(e.what());
    }
    if (app.count("--address") > addresses.size())
        return refuse("--address needs an IPv4 address, such as 192.168.1.10");
    std::set<std::string> seen;
    for (const std::string& value : addresses) {
        const auto ip = platform::ParseIPv4(value);
        if (!ip)
            return refuse("'" + value + "' is not an IPv4 address (four numbers from 0 to 255, such as 192.168.1.10)");
        const std::string normal = platform::FormatIPv4(*ip);
        if (!seen.insert(normal).second)
            return refuse("the instrument at " + normal + " is named twice");
        o.addresses.push_back(normal);
    }
    if (o.help || o.version)
        return {o, {}};
    if (o.addresses.empty())
        return refuse("name the instrument with --address A.B.C.D");
    if (o.info && o.addresses.size() > 1)
        return refuse("--info looks at one instrument at a time");
    if (o.info && o.restore)
        return refuse("--info changes nothing, so it takes no --restore");
    return {o, {}};
}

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
        return UpdateMany(options, terminal, context);
    return UpdateOne(options, terminal, context);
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
    Terminal terminal{std::cout, std::cerr, std::cin, platform::IsTerminal(Stream::In),
                      platform::IsTerminal(parsed.options->json ? Stream::Err : Stream::Out)};
    CommandLineContext context;
    context.program = platform::OwnProgramPath();
    context.handOver = true;
    return RunCommandLine(*parsed.options, terminal, context);
}

}  // namespace solvane::cli
