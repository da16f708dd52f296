/*
 * Turns the program's arguments into an Options value or one sentence saying why they are refused,
 * and supplies the help and version texts. ParseOptions lets CLI11 split the arguments, then
 * checks and normalises each network and address, and last rules out combinations that make no
 * sense together. The commands rely on that order of work: they take the addresses and the mix of
 * flags as already checked. Both texts name the carried firmware through CarriedFirmwareVersion,
 * so they agree with each other.
 */
#include "cli/Options.h"

#include "firmware/FirmwareImage.h"
#include "link/SearchPlan.h"
#include "platform/HostAddress.h"
#include "platform/NumberText.h"
#include "platform/PrintableText.h"
#include "resources/FirmwareFormat.h"
#include "update/Compatibility.h"

#include <CLI/CLI.hpp>

#include <set>

#ifndef SOLVANE_VERSION
#error "the build names the program's version"
#endif

namespace solvane::cli {

namespace {

using platform::VersionText;

// The version written in the embedded image's header; a real firmware
// carries no header of ours, so then the target version stands for it.
std::string CarriedFirmwareVersion()
{
    const auto image = firmware::FirmwareImage::Embedded();
    if (image.RecordCount() > 0) {
        // The version is looked for in the first record's data, behind kRecordHeaderSize bytes, so
        // that record must be at least that long. An image without records, or a record in which
        // no version is found, falls through to the target version.
        if (const auto v = res::ReadFirmwareVersion(image.Record(0).subspan(res::kRecordHeaderSize)))
            return std::to_string(v->major) + "." + std::to_string(v->minor);
    }
    return VersionText(update::kTargetVersion);
}

}  // namespace

// Options, limits and exit statuses are written out by hand here. A change to ParseOptions, to the
// exit codes or to the search's limits has to be carried over, since nothing ties the text to
// them.
std::string HelpText()
{
    // One single expression up to the lone semicolon at the end. Neighbouring literals are joined
    // before the + signs apply, and the platform branches sit inside it, so each branch may hold
    // only literals and no semicolon.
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
           "Find the instruments on this PC's networks, changing nothing:\n"
           "  fwupdate --find [--json] [--network A.B.C.D/N ...]\n"
           "\n"
           "Options:\n"
           "  --address A.B.C.D  the instrument's IPv4 address; with several, the instruments\n"
           "                     are updated side by side, one process each, and a summary\n"
           "                     follows\n"
           "  --yes              the three preconditions are confirmed (the instrument is\n"
           "                     powered up and on the network, other programs are closed,\n"
           "                     nothing is powered down during the update), and settings an\n"
           "                     unfinished earlier update saved are written back before\n"
           "                     the update (the question, with every value written, is\n"
           "                     printed); otherwise both are asked for on the terminal.\n"
           "                     No update starts while such settings are not back.\n"
           "  --restore          write back the settings the newest unfinished update of the\n"
           "                     instrument saved, then end; starts no update (--yes answers\n"
           "                     its question)\n"
           "  --info             connect and print the firmware version, hardware number,\n"
           "                     state and parameters of the instrument, whether an\n"
           "                     unfinished update left settings to write back, and how the\n"
           "                     last update of it ended (from its journal)\n"
           "  --find             list the controllers that answer on TCP port 48898 in the\n"
           "                     networks of this PC's interfaces (loopback left out), at\n"
           "                     most 1024 addresses around this PC's own in each. Only\n"
           "                     read requests are sent (the device information, the ADS\n"
           "                     state and the status block); nothing is written to any\n"
           "                     controller, and each connection is closed at once\n"
           "  --network A.B.C.D/N\n"
           "                     search this network instead (up to a /16, each address\n"
           "                     of it; repeatable). Alone, it holds the wizard's search\n"
           "                     to it\n"
           "  --json             print one machine-readable result (JSON) on standard output;\n"
           "                     progress goes to standard error\n"
           "  --help             this text\n"
           "  --version          the program's version and the firmware version it carries\n"
           "\n"
           "Exit status:\n"
           "  0   installed (or --info, --help, --version done, --find found controllers)\n"
           "  1   the update failed; the instrument keeps its settings\n"
           "  2   bad arguments; nothing was sent\n"
           "  3   the instrument could not be reached (the message, and \"reason\" in the\n"
           "      JSON, say why: no answer, nothing listening on port 48898, another\n"
           "      AMS NetId, an error code, a stopped controller, ...)\n"
           "  4   the instrument is not compatible with this firmware\n"
           "  5   the instrument already runs a newer firmware\n"
           "  6   the instrument already runs this firmware\n"
           "  7   the instrument settings could not be restored; they stay saved in the file\n"
           "      the message names\n"
           "  8   not started, nothing changed: the settings could not be saved first, or\n"
           "      another update of the instrument is running (of any user of this computer)\n"
           "  9   the preconditions were not confirmed\n"
           "  10  several instruments that did not all end the same way\n"
           "  11  no options and no display to open the wizard on\n"
           "  13  interrupted while the settings of an unfinished earlier update were\n"
           "      written back: that was finished first (they are back), and the update\n"
           "      was not started\n"
           "  14  --find: no controller answered in the networks searched\n"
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
           "From the stop request to the end of the write-back the computer is kept from\n"
           "going to sleep; where it cannot be, the update goes on and says so once. Output\n"
           "the terminal does not take at once (paused with Ctrl-S, a console with text\n"
           "selected in it) waits without holding the update, and is all written, in\n"
           "order, before the program ends.\n"
           "\n"
           "Files:\n"
#ifdef _WIN32
           "  %LOCALAPPDATA%\\solvane-fwupdate (%USERPROFILE%\\AppData\\Local\\solvane-fwupdate when it\n"
           "  is unset)\n"
#else
           "  $XDG_DATA_HOME/solvane-fwupdate (~/.local/share/solvane-fwupdate when it is unset)\n"
#endif
           "  holds one settings backup (*.settings) and one journal (*.log) per update.\n"
#ifndef _WIN32
           "  It must be yours and private (mode 700), or it is not used; a backup is\n"
           "  written back only when its values are ones an instrument can have.\n"
#else
           "  It must be yours and closed to other accounts, or it is not used; a backup\n"
           "  is written back only when its values are ones an instrument can have.\n"
#endif
           ;
}

// Takes no argument and so stands beside platform::VersionText, which formats the version it is
// given. SOLVANE_VERSION must be a string literal, because it is joined to its neighbours by the
// compiler.
std::string VersionText()
{
    return "fwupdate " SOLVANE_VERSION "\nFirmware carried: " + CarriedFirmwareVersion() + "\n";
}

// On success the error is empty; on refusal the options are absent, which is what the caller
// tests. The checks run from the single value to the combination, and the first one that fails
// decides the message.
ParsedOptions ParseOptions(const std::vector<std::string>& arguments)
{
    Options o;
    // Addresses and networks are gathered as typed and reach the options only once checked. The
    // parser keeps references to these vectors and to the flags, so they have to live until it has
    // run.
    std::vector<std::string> addresses;
    CLI::App app("fwupdate", "fwupdate");
    // CLI11 brings its own -h and --help. Left in place, they would clash with the flag of the
    // same names added below, and asking for help would arrive as a parse exception.
    app.set_help_flag();  // our own text, below
    // A vector option would otherwise swallow every plain argument that follows. This way each
    // --address takes one value, and a second one after it is refused as unexpected.
    app.add_option("--address", addresses)->allow_extra_args(false);
    app.add_flag("--yes", o.yes);
    app.add_flag("--json", o.json);
    app.add_flag("--info", o.info);
    app.add_flag("--restore", o.restore);
    app.add_flag("--find", o.find);
    std::vector<std::string> networks;
    app.add_option("--network", networks)->allow_extra_args(false);
    app.add_flag("-h,--help", o.help);
    app.add_flag("--version", o.version);
    // Leaves the options empty, so that no half-filled set of them can be run by mistake.
    auto refuse = [](const std::string& why) { return ParsedOptions{std::nullopt, why}; };
    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // The option was seen but no value arrived, so a message with an example replaces the
        // parser's general one. The same goes for --network below.
        if (app.count("--address") > 0 && addresses.empty())
            return refuse("--address needs an IPv4 address, such as 192.168.1.10");
        if (app.count("--network") > 0 && networks.empty())
            return refuse("--network needs a network, such as 192.168.1.0/24");
        // The parser's message can repeat an argument as it was typed, so it goes through
        // Printable before it reaches a terminal.
        return refuse(platform::Printable(e.what()));
    }
    // The parse can succeed and still have collected fewer values than it counted. A count of 2
    // with one address is refused here; otherwise the update would go on with one instrument fewer
    // than the user named.
    if (app.count("--address") > addresses.size())
        return refuse("--address needs an IPv4 address, such as 192.168.1.10");
    if (app.count("--network") > networks.size())
        return refuse("--network needs a network, such as 192.168.1.0/24");
    for (const std::string& value : networks) {
        const auto network = platform::ParseNetwork(value);
        if (!network)
            return refuse("'" + platform::Printable(value) +
                          "' is not a network (an IPv4 address and a prefix length from 0 to 32, such "
                          "as 192.168.1.0/24)");
        if (const std::string why = link::NamedNetworkTooLarge(*network); !why.empty())
            return refuse(why);
        o.networks.push_back(*network);
    }
    // Duplicates are looked for in the formatted address and not in the typed text. Several
    // addresses are updated side by side, one process each, so a repeated one would set two
    // updates on the same instrument.
    std::set<std::string> seen;
    for (const std::string& value : addresses) {
        const auto ip = platform::ParseIPv4(value);
        if (!ip)
            return refuse("'" + platform::Printable(value) +
                          "' is not an IPv4 address (four numbers from 0 to 255, such as 192.168.1.10)");
        const std::string normal = platform::FormatIPv4(*ip);
        if (!seen.insert(normal).second)
            return refuse("the instrument at " + normal + " is named twice");
        // OnOneInstrument parses this text again and uses the result without a test, so nothing
        // but a formatted, valid address may be stored.
        o.addresses.push_back(normal);
    }
    // Help and version win over any combination of the other options, but not over a malformed
    // value: --help with --address 1.2.3 is still refused above.
    if (o.help || o.version)
        return {o, {}};
    // From here on each mode refuses the options that contradict it, so that none is silently
    // dropped. A needless --yes is let through, as the search does not look at it.
    if (o.find) {
        if (!o.addresses.empty())
            return refuse("--find searches the networks; it takes no --address");
        if (o.info || o.restore)
            return refuse("--find changes nothing and connects to nothing; it takes no --info or --restore");
        return {o, {}};
    }
    // Reached only without --find. The options returned below carry networks and no address, and
    // CommandLineMain has to catch them before RunCommandLine, which would go on to take the first
    // of no addresses.
    if (!o.networks.empty()) {
        if (!o.addresses.empty())
            return refuse("--network names where --find or the wizard searches; it takes no --address");
        if (o.info || o.restore)
            return refuse("--network names where --find or the wizard searches; use it with --find");
        return {o, {}};  // the wizard, its search held to these networks
    }
    // Past this point there is at least one address, which OnOneInstrument counts on when it takes
    // the front one.
    if (o.addresses.empty())
        return refuse("name the instrument with --address A.B.C.D (or look for it with --find)");
    // This guards more than the output's form. Several addresses go to FleetCommand, which does
    // not pass --info on to its processes, so a mere look at two instruments would turn into
    // updating them.
    if (o.info && o.addresses.size() > 1)
        return refuse("--info looks at one instrument at a time");
    // OnOneInstrument tests for --info first, so with both given the restore would be left out
    // without a word.
    if (o.info && o.restore)
        return refuse("--info changes nothing, so it takes no --restore");
    return {o, {}};
}

}  // namespace solvane::cli
