/*
 * Runs updates from the command line. CommandLineMain returns no value when the wizard should
 * open; otherwise it parses the arguments into Options, and RunCommandLine passes them on for one
 * instrument or for several. One instrument is handled in this process: confirm, connect, offer
 * saved settings, decide on compatibility, run the engine. For several, the program starts itself
 * once per address, relays what the children say on standard error and gathers the JSON object
 * each leaves on standard output. Parent and children agree through that object and the exit
 * statuses, so the two sides have to change together.
 */
#include "wizard/CommandLine.h"

#include "firmware/FirmwareImage.h"
#include "instrument/Parameters.h"
#include "link/DeviceDriver.h"
#include "platform/NumberText.h"
#include "platform/WindowMessages.h"
#include "resources/FirmwareFormat.h"
#include "update/Compatibility.h"
#include "update/Restore.h"
#include "update/UpdateEngine.h"
#include "wizard/DialogTemplate.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <unistd.h>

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

namespace solvane::wizard {

namespace {

// The three boxes of the window's first page, whose texts the terminal asks.
constexpr int kPreconditions[] = {IDC_CHECK_CONNECTED, IDC_CHECK_PROGRAMS_CLOSED, IDC_CHECK_NO_POWER_DOWN};

using platform::VersionText;

// The version written in the embedded image's header; a real firmware
// carries no header of ours, so then the target version stands for it.
std::string CarriedFirmwareVersion()
{
    // An image without records, or whose first record shows no readable version behind its record
    // header, falls through to the target version.
    const auto image = firmware::FirmwareImage::Embedded();
    if (image.RecordCount() > 0) {
        if (const auto v = res::ReadFirmwareVersion(image.Record(0).subspan(res::kRecordHeaderSize)))
            return std::to_string(v->major) + "." + std::to_string(v->minor);
    }
    return VersionText(update::kTargetVersion);
}

// The compact form puts the whole object on one line and leaves the line end to the caller.
std::string Json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// These words are the outcome field of the JSON result, and UpdateMany prints them in its table,
// so a reader of either depends on them. A status without a case, such as kExitSomeFailed, reads
// as failed; UpdateOne does not finish with such a status.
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
    default: return "failed";
    }
}

// Shows the update's progress: one line redrawn on a terminal, otherwise a
// line whenever the phase changes or another tenth is done. The download's
// steps arrive as window messages, as they do in the wizard.
class ProgressPrinter final : public QObject, public update::UpdateReporter {
public:
    ProgressPrinter(std::ostream& out, bool bar) : out_(out), bar_(bar) {}
    // If the bar's line is still open when the printer goes away, it is ended here.
    ~ProgressPrinter() override { Finish(); }

    void Progress(int position) override
    {
        // A repeated position prints nothing. last_ starts at -1, so a first position of 0 is
        // still shown.
        if (position == last_)
            return;
        last_ = position;
        const int percent = position * 100 / update::kProgressEnd;
        // Position 72 occurs in two phases: it means waiting until a higher position has been
        // seen, and writing back afterwards. restore_ remembers which. Position 12 still reads as
        // keeping the settings, 13 to 71 as downloading, and 0 as stopped.
        const char* phase = position == 0               ? "stopped"
                            : position <= 12             ? "keeping the settings"
                            : position < 72              ? "downloading the firmware"
                            : position == 72 && !restore_ ? "waiting for the instrument"
                                                          : "writing the settings back";
        if (position > 72)
            restore_ = true;
        if (bar_) {
            // At 50 per cent, filled is 15, which gives 15 marks and 15 dashes. The position has
            // to lie between 0 and kProgressEnd: outside it one of the two counts would be
            // negative and turn huge when cast to size_t.
            constexpr int kWidth = 30;
            const int filled = percent * kWidth / 100;
            // The carriage return goes back to the start of the line to draw over it, and the
            // escape sequence clears what follows, so a short phase name leaves no tail of a
            // longer one.
            out_ << "\r  [" << std::string(static_cast<std::size_t>(filled), '#')
                 << std::string(static_cast<std::size_t>(kWidth - filled), '-') << "] " << percent << " %  " << phase
                 << "\x1b[K" << std::flush;
            open_ = true;
        } else if (phase != lastPhase_ || percent / 10 != lastTenth_) {
            out_ << "  " << percent << " %  " << phase << "\n" << std::flush;
        }
        // Remembered for the line mode: going from 41 to 49 per cent within one phase prints
        // nothing, and 50 prints again because the tenth goes from 4 to 5.
        lastPhase_ = phase;
        lastTenth_ = percent / 10;
    }

    // Ends the redrawn line so that the next message starts on a line of its own. A second call
    // does nothing, so UpdateOne can call it ahead of the destructor.
    void Finish()
    {
        if (open_)
            out_ << "\n" << std::flush;
        open_ = false;
    }

protected:
    bool event(QEvent* e) override
    {
        if (const auto* m = platform::WindowMessageEvent::From(e)) {
            if (m->message() == platform::WM_UPDATE_PROGRESS) {
                // The same offset as in the wizard's window: download step 30 becomes position 42,
                // within the downloading phase.
                Progress(static_cast<int>(m->wParam()) + 12);
                return true;
            }
        }
        return QObject::event(e);
    }

private:
    std::ostream& out_;
    bool bar_;
    bool open_ = false;
    bool restore_ = false;
    int last_ = -1;
    std::string lastPhase_;
    int lastTenth_ = -1;
};

// With --yes nothing is asked. When input is not a terminal, nobody can answer, so the
// preconditions are listed on the error stream and the result is no. At the prompt only y, Y and
// yes count; an empty line or the end of input leaves the answer empty, which means no.
bool Confirmed(const Options& options, Terminal& t, std::ostream& talk)
{
    if (options.yes)
        return true;
    if (!t.interactive) {
        t.err << "fwupdate: confirm the preconditions of the update with --yes:\n";
        for (const int box : kPreconditions)
            t.err << "  - " << FindControl(box).text << "\n";
        return false;
    }
    talk << "Before the update, please confirm:\n";
    for (const int box : kPreconditions)
        talk << "  - " << FindControl(box).text << "\n";
    talk << "Confirmed? [y/N] " << std::flush;
    std::string answer;
    std::getline(t.in, answer);
    return answer == "y" || answer == "Y" || answer == "yes";
}

// Accepts the same answers as Confirmed, with no as the default. It does not check that a person
// is there to answer; the caller does that first.
bool AskYes(Terminal& t, std::ostream& talk, const std::string& question)
{
    talk << question << " [y/N] " << std::flush;
    std::string answer;
    std::getline(t.in, answer);
    return answer == "y" || answer == "Y" || answer == "yes";
}

// Needs a connected driver and ends the connection itself. The text and the JSON are filled in one
// pass over the parameter table, so both show the same values. It returns the installed status
// because the help text lists that one for a finished --info too.
int Info(link::DeviceDriver& driver, const std::string& address, const Options& options, Terminal& t)
{
    const link::DeviceParameters p = driver.Link().CopyParameters();
    const int state = driver.GetState();
    QJsonObject parameters;
    std::ostringstream text;
    text << "Solvane at " << address << "\n"
         << "  firmware         " << VersionText(p.firmwareVersion) << "\n"
         << "  hardware number  " << p.hardwareNumber << "\n"
         << "  state            " << state << "\n";
    for (const instrument::ParameterInfo& row : instrument::kParameterTable) {
        if (std::holds_alternative<std::monostate>(row.field))
            continue;  // parameter 12: the host keeps none
        // Floats in the fewest digits that are the same float.
        const double exact = instrument::RecordValue(p, row);
        const std::string digits = std::holds_alternative<float link::DeviceParameters::*>(row.field)
                                       ? platform::NumberText(static_cast<float>(exact))
                                       : platform::NumberText(exact);
        // The float nearest 0.1 becomes about 0.1000000015 as a double. Its shortest text is 0.1,
        // and reading that text back as a double lets the JSON say 0.1 as well. shown starts as
        // exact, which from_chars leaves alone if it cannot read the text.
        double shown = exact;
        std::from_chars(digits.data(), digits.data() + digits.size(), shown);
        parameters.insert(QString::number(row.number), shown);
        char line[64];
        std::snprintf(line, sizeof line, "  parameter %-2u     %s\n", row.number, digits.c_str());
        text << line;
    }
    if (options.json) {
        t.out << Json({{"address", QString::fromStdString(address)},
                       {"firmware", QString::fromStdString(VersionText(p.firmwareVersion))},
                       {"hardwareNumber", p.hardwareNumber},
                       {"state", state},
                       {"parameters", parameters}})
              << "\n";
    } else {
        t.out << text.str();
    }
    driver.Disconnect();
    return kExitInstalled;
}

// Takes one instrument through the whole update. Apart from --info, each way out goes through
// finish, so a JSON reader gets one object however early the run ends. The address list must not
// be empty, which ParseOptions ensures.
int UpdateOne(const Options& options, Terminal& t, CommandLineContext& context)
{
    const std::string address = options.addresses.front();
    // ParseOptions has already refused text that is not an address, so the result is used without
    // a check.
    const platform::IPv4 ip = *platform::ParseIPv4(address);
    // Talk goes to standard output, or to standard error when standard output
    // carries the JSON result.
    std::ostream& talk = options.json ? t.err : t.out;
    QJsonObject result{{"address", QString::fromStdString(address)}};
    // In JSON mode this completes the object gathered so far, so a field such as firmwareBefore is
    // present only when the run got far enough to set it. In text mode success goes to standard
    // output and the other outcomes to the error stream.
    auto finish = [&](int status, const std::string& message) {
        if (options.json) {
            result.insert("outcome", OutcomeName(status));
            result.insert("exitStatus", status);
            result.insert("message", QString::fromStdString(message));
            t.out << Json(result) << "\n";
        } else {
            (status == kExitInstalled ? t.out : t.err) << message << "\n";
        }
        return status;
    };

    if (!options.info && !Confirmed(options, t, talk))
        return finish(kExitNotConfirmed, "The update was not started: the preconditions were not confirmed.");

    platform::Clock& clock = context.seams.clock != nullptr ? *context.seams.clock : platform::SystemClock();
    link::DeviceDriver driver(clock);
    talk << "Connecting to the Solvane at " << address << " ..." << std::endl;
    // Connect returns -1 on success; another value means there is no connection.
    if (driver.Connect(ip[0], ip[1], ip[2], ip[3]) != -1)
        return finish(kExitUnreachable, std::string(kTextNoConnection) + " at " + address);
    if (options.info)
        return Info(driver, address, options, t);

    link::DeviceParameters p = driver.Link().CopyParameters();
    talk << "Firmware " << VersionText(p.firmwareVersion) << ", hardware number " << p.hardwareNumber << std::endl;
    result.insert("firmwareBefore", QString::fromStdString(VersionText(p.firmwareVersion)));
    result.insert("hardwareNumber", p.hardwareNumber);

    // Settings an earlier update could not write back come first.
    const update::RestoreOffer offer = update::FindRestoreOffer(context.store, ip, p);
    for (const std::string& refusal : offer.refusals)
        t.err << refusal << "\n";
    if (offer.backup) {
        // --restore writes the settings back without a question. Otherwise a person at the
        // terminal is asked, and a run without one, such as a child of UpdateMany, only says where
        // the backup is and goes on.
        bool write = options.restore;
        if (!write && t.interactive)
            write = AskYes(t, talk, update::RestoreQuestion(*offer.backup));
        if (write) {
            const update::RestoreResult restored =
                update::RestoreSettings(driver, ip, offer.backup->file, clock);
            talk << restored.message << std::endl;
            result.insert("restore", QJsonObject{{"file", QString::fromStdString(offer.backup->file.string())},
                                                 {"written", restored.restored}});
            // Asked for and not done: no update on top of settings that are
            // still to be given back.
            if (!restored.restored)
                return finish(kExitNotRestored, restored.message);
        } else {
            talk << "Settings saved by an unfinished update are in " << offer.backup->file.string()
                 << "; fwupdate --address " << address << " --restore writes them back." << std::endl;
        }
        // Read afresh, so that the decision below rests on what the link holds now and not on the
        // copy made before the settings were written back.
        p = driver.Link().CopyParameters();
    }

    // Updatable is the one verdict that goes on; the others end the run before the engine is
    // started.
    const update::Compatibility decision = update::Decide(p.firmwareVersion, p.hardwareNumber);
    switch (decision.verdict) {
    case update::Verdict::NotCompatible: return finish(kExitNotCompatible, decision.message);
    case update::Verdict::Newer: return finish(kExitNewer, decision.message);
    case update::Verdict::UpToDate: return finish(kExitUpToDate, decision.message);
    case update::Verdict::Updatable: break;
    }

    talk << "Updating to " << VersionText(update::kTargetVersion) << "; this may take several minutes." << std::endl;
    // A copy, so the engine can be given the clock the driver already uses while the caller's
    // seams stay unchanged.
    update::UpdateSeams seams = context.seams;
    seams.clock = &clock;
    ProgressPrinter printer(talk, t.progressBar);
    update::UpdateEngine engine(driver, seams, printer, &context.store);
    // The printer has two parts here: the engine reports to it directly, and it is also the object
    // that receives the download's window messages.
    const update::UpdateResult outcome = engine.Run(ip, &printer);
    // Ends the bar's line first, or the closing message would be appended to it.
    printer.Finish();
    // An empty path means there is no backup to name, and then the journal is not named either.
    if (!outcome.files.backup.empty()) {
        result.insert("backup", QString::fromStdString(outcome.files.backup.string()));
        result.insert("journal", QString::fromStdString(outcome.files.journal.string()));
    }
    switch (outcome.outcome) {
    case update::Outcome::Installed: return finish(kExitInstalled, outcome.message);
    case update::Outcome::Failed: return finish(kExitFailed, outcome.message);
    case update::Outcome::InstalledSettingsNotRestored:
    case update::Outcome::FailedSettingsNotRestored:
        return finish(kExitNotRestored, outcome.message + " " + outcome.SettingsSavedIn());
    case update::Outcome::NotStarted:
    case update::Outcome::Busy: return finish(kExitNotStarted, outcome.message);
    }
    // Reached only by an outcome without a case above, which counts as failed.
    return finish(kExitFailed, outcome.message);
}

// One process per instrument, side by side; then one summary.
int UpdateMany(const Options& options, Terminal& t, CommandLineContext& context)
{
    std::ostream& talk = options.json ? t.err : t.out;
    // Asked once, for all the instruments together, before the first child is started.
    if (!Confirmed(options, t, talk)) {
        t.err << "The updates were not started: the preconditions were not confirmed.\n";
        return kExitNotConfirmed;
    }
    struct Child {
        std::string address;
        std::unique_ptr<QProcess> process;
        QByteArray pendingErr;
    };
    std::vector<Child> children;
    QEventLoop loop;
    int running = 0;
    for (const std::string& address : options.addresses) {
        Child child{address, std::make_unique<QProcess>(), {}};
        // --yes passes on the confirmation given above, since a child's standard input is a pipe
        // and it could not ask. --json sends its talk to standard error and leaves one JSON object
        // on standard output, which is collected at the end.
        QStringList arguments{"--address", QString::fromStdString(address), "--yes", "--json"};
        if (options.restore)
            arguments << "--restore";
        children.push_back(std::move(child));
        QProcess* process = children.back().process.get();
        // The handlers keep the index and not a reference, because a later push_back can move the
        // children to new memory. The QProcess itself stays where it is behind its unique_ptr, so
        // the raw pointer remains good.
        const std::size_t index = children.size() - 1;
        // Their progress, a line at a time, named by the instrument.
        QObject::connect(process, &QProcess::readyReadStandardError, [&, index] {
            Child& c = children[index];
            // A read can end in the middle of a line; that part waits in pendingErr until its line
            // end arrives. This way the lines of children running at the same time do not run into
            // each other.
            c.pendingErr += c.process->readAllStandardError();
            for (qsizetype end; (end = c.pendingErr.indexOf('\n')) >= 0; c.pendingErr.remove(0, end + 1))
                talk << "[" << c.address << "] " << c.pendingErr.left(end).toStdString() << "\n" << std::flush;
        });
        QObject::connect(process, &QProcess::finished, [&, index] {
            // A last line without its line end is still said.
            Child& c = children[index];
            c.pendingErr += c.process->readAllStandardError();
            if (!c.pendingErr.isEmpty())
                talk << "[" << c.address << "] " << c.pendingErr.toStdString() << "\n" << std::flush;
            c.pendingErr.clear();
            // A child lowers the count once: here when it has ended, or in the handler below when
            // it never started, as QProcess sends finished only for a process that did start. A
            // crash raises errorOccurred too, but it is counted here alone.
            if (--running == 0)
                loop.quit();
        });
        QObject::connect(process, &QProcess::errorOccurred, [&](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart && --running == 0)
                loop.quit();
        });
        // Counted before start(), which may report a failure to start before it returns; counted
        // afterwards, the first such failure would take the number from 0 to -1.
        ++running;
        process->start(QString::fromStdString(context.program), arguments);
    }
    // When no child is running any more, nothing would be left to end the loop, so it is not
    // entered.
    if (running > 0)
        loop.exec();

    QJsonArray results;
    std::ostringstream table;
    table << "\n" << "Instrument        Result                  Status\n";
    bool allInstalled = true;
    for (Child& c : children) {
        const QByteArray out = c.process->readAllStandardOutput();
        // A child that did not start, or died before printing, leaves no object. A failed result
        // is made for it, so its address still gets a row. Exit code 0 without a result becomes
        // kExitFailed, as it must not pass for an installed update.
        QJsonObject r = QJsonDocument::fromJson(out).object();
        if (r.isEmpty())
            r = {{"address", QString::fromStdString(c.address)},
                 {"outcome", "failed"},
                 {"exitStatus", c.process->exitCode() == 0 ? kExitFailed : c.process->exitCode()},
                 {"message", "the update process gave no result"}};
        // Only the installed status counts: one instrument that was already up to date is enough
        // to make the whole run return kExitSomeFailed. A result without a status reads as -1 and
        // has the same effect.
        allInstalled = allInstalled && r.value("exitStatus").toInt(-1) == kExitInstalled;
        results.append(r);
        char line[160];
        // The widths follow the heading: 17 and a space make the 18 characters before Result, 23
        // and a space the 24 before Status. The longest outcome, settings-not-restored, has 21
        // characters and fits its column.
        std::snprintf(line, sizeof line, "%-17s %-23s %d\n", c.address.c_str(),
                      r.value("outcome").toString().toStdString().c_str(), r.value("exitStatus").toInt(-1));
        table << line;
    }
    if (options.json)
        t.out << QJsonDocument(results).toJson(QJsonDocument::Compact).toStdString() << "\n";
    else
        t.out << table.str();
    return allInstalled ? kExitInstalled : kExitSomeFailed;
}

}  // namespace

// The list of exit statuses is plain text beside the kExit constants, so a change to one has to be
// made in the other as well. The firmware version is read from the embedded image at each call.
std::string HelpText()
{
    return "Usage: fwupdate [options]\n"
           "Updates the firmware of a Solvane separation system to the version this program\n"
           "carries (" + CarriedFirmwareVersion() + "). Without options it opens the update wizard: confirm\n"
           "the three preconditions, enter the instrument's IP address and follow the pages.\n"
           "\n"
           "Update from the command line:\n"
           "  fwupdate --address A.B.C.D [--address A.B.C.D ...] [--yes] [--restore] [--json]\n"
           "Look at an instrument, changing nothing:\n"
           "  fwupdate --info --address A.B.C.D [--json]\n"
           "\n"
           "Options:\n"
           "  --address A.B.C.D  the instrument's IPv4 address; with several, the instruments\n"
           "                     are updated side by side, one process each, and a summary\n"
           "                     follows\n"
           "  --yes              the three preconditions are confirmed (the instrument is\n"
           "                     powered up and on the network, other programs are closed,\n"
           "                     nothing is powered down during the update); otherwise they\n"
           "                     are asked for on the terminal\n"
           "  --restore          write back settings that an unfinished earlier update of the\n"
           "                     instrument saved, before anything else; otherwise they are\n"
           "                     offered on the terminal\n"
           "  --info             connect and print the firmware version, hardware number,\n"
           "                     state and parameters of the instrument\n"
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
           "  10  several instruments: not every update succeeded\n"
           "  11  no options and no display to open the wizard on\n"
           "\n"
           "Files:\n"
           "  $XDG_DATA_HOME/solvane-fwupdate (~/.local/share/solvane-fwupdate when it is unset)\n"
           "  holds one settings backup (*.settings) and one journal (*.log) per update.\n";
}

// SOLVANE_VERSION has to be a string literal, since the compiler joins it with the literals on
// either side.
std::string VersionText()
{
    return "fwupdate " SOLVANE_VERSION "\nFirmware carried: " + CarriedFirmwareVersion() + "\n";
}

// Returns either the options or the reason for refusing them, and the first problem found ends the
// parsing. Nothing is printed and no instrument is contacted here, so a refused command line has
// no effect.
ParsedOptions ParseOptions(const std::vector<std::string>& arguments)
{
    Options o;
    auto refuse = [](const std::string& why) { return ParsedOptions{std::nullopt, why}; };
    std::set<std::string> seen;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string arg = arguments[i];
        std::string value;
        bool hasValue = false;
        // Splits at the first equals sign: --address=A.B.C.D becomes the option --address with the
        // value A.B.C.D. An argument that does not begin with two dashes is left whole.
        if (const std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        if (arg == "--address") {
            if (!hasValue) {
                if (i + 1 >= arguments.size())
                    return refuse("--address needs an IPv4 address, such as 192.168.1.10");
                // Takes the next argument whatever it is and steps over it: in "--address --yes"
                // the text --yes is refused as an address and not read as an option.
                value = arguments[++i];
            }
            if (!platform::ParseIPv4(value))
                return refuse("'" + value + "' is not an IPv4 address (four numbers from 0 to 255, such as 192.168.1.10)");
            // Duplicates are looked for in the normal form, so that two spellings of one address
            // are still caught; otherwise two child processes would work on the same instrument.
            // The normal form is also what UpdateOne and the children receive.
            const std::string normal = platform::FormatIPv4(*platform::ParseIPv4(value));
            if (!seen.insert(normal).second)
                return refuse("the instrument at " + normal + " is named twice");
            o.addresses.push_back(normal);
            continue;
        }
        if (hasValue)
            return refuse(arg + " takes no value");
        if (arg == "--yes")
            o.yes = true;
        else if (arg == "--json")
            o.json = true;
        else if (arg == "--info")
            o.info = true;
        else if (arg == "--restore")
            o.restore = true;
        else if (arg == "--help" || arg == "-h")
            o.help = true;
        else if (arg == "--version")
            o.version = true;
        else
            return refuse("unknown option '" + arg + "'");
    }
    // Help and version need no address, so they leave before that is checked. The loop has
    // finished by then, so an unknown option beside --help is still refused.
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

// Help wins when both help and version are given. ParseOptions lets an empty address list through
// only for these two, so UpdateOne can count on having an address.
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

// Returns no value when the caller should open the wizard, and otherwise the exit status of a
// finished run. The wizard is meant only when there are no arguments at all and a display is set.
std::optional<int> CommandLineMain(int argc, char** argv)
{
    std::vector<std::string> arguments;
    if (argc > 1)
        arguments.assign(argv + 1, argv + argc);
    if (arguments.empty()) {
        // Only the presence of a variable is tested, not whether a display answers.
        // QT_QPA_PLATFORM counts as well, since it can select a Qt platform that needs neither of
        // the other two.
        const bool display = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
                             std::getenv("QT_QPA_PLATFORM") != nullptr;
        if (display)
            return std::nullopt;
        std::cerr << "fwupdate: the update wizard needs a display (X11 or Wayland), and none is set.\n"
                     "Update from the command line instead: fwupdate --address A.B.C.D (see fwupdate --help).\n";
        return kExitNoDisplay;
    }
    const ParsedOptions parsed = ParseOptions(arguments);
    if (!parsed.options) {
        std::cerr << "fwupdate: " << parsed.error << "\nSee fwupdate --help.\n";
        return kExitBadArguments;
    }
    // Window messages and child processes need an application object; a
    // core one needs no display.
    QCoreApplication app(argc, argv);
    // Questions are asked only when standard input is a terminal. The redrawn bar depends on the
    // stream that carries the talk, which is standard error with --json; a child of UpdateMany has
    // a pipe there and so prints whole lines that the parent can relay.
    Terminal terminal{std::cout, std::cerr, std::cin, isatty(STDIN_FILENO) != 0,
                      isatty(parsed.options->json ? STDERR_FILENO : STDOUT_FILENO) != 0};
    CommandLineContext context;
    // Needs the application object created above. UpdateMany starts this same executable for its
    // children.
    context.program = QCoreApplication::applicationFilePath().toStdString();
    return RunCommandLine(*parsed.options, terminal, context);
}

}  // namespace solvane::wizard
