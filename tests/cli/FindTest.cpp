// fwupdate --find as a script runs it: the real program searching a loopback
// network of the test's own, where simulated controllers of every kind, a
// web server and an address that never answers wait; and the reason a
// failed connect gives in the message and the JSON.

#include "tests/cli/ProgramFixture.h"
#include "tests/support/SearchNetwork.h"
#include "update/ConnectReason.h"
#include "update/Journal.h"

#include <map>
#include <set>

using namespace solvane;
using namespace solvane::cli;
using solvane::test::CommandLineTest;
using solvane::test::Outcome;
using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Places simulated controllers at chosen hosts of one private network, runs the program against
// it, and compares exit status, JSON and text with how each simulator was set up. The simulators'
// own request records are the second witness: they show what the program really sent, so a search
// that reports correctly but writes something still fails. Preparation that itself sends a request
// has to clear those records before the program runs. The last test leaves the search aside and
// puts one fault at a time behind a direct connect.
class FindTest : public CommandLineTest {
protected:
    std::unique_ptr<sim::SimulatedController> Sim(int host, sim::ControllerOptions o = {})
    {
        // Overwrites any address the caller put in the options, so the host number alone decides
        // where the simulator listens.
        o.address = net_.HostText(host);
        return test::StartSim(std::move(o));
    }
    // Stops the controller over ADS, as a real client would. The request lands in the simulator's
    // records like any other, so they are cleared afterwards; otherwise the read-only and
    // no-command checks would blame the program for it. A failed assertion here returns from this
    // helper only, not from the calling test.
    static void Stop(sim::SimulatedController& c)
    {
        const ads::AmsAddr a = test::ControllerAddr(c);
        test::AdsPortGuard port;
        ASSERT_EQ(ads::AdsSyncWriteControlReq(&a, ads::kAdsStateStop, 0, 0, nullptr), 0);
        c.ClearRecords();
    }
    // Only the search's three reads reached the controller, and each did.
    static void ExpectReadOnly(const sim::SimulatedController& c)
    {
        // A set, so repeated reads collapse and a second search doesn't disturb the comparison,
        // while one missing or one extra kind of command makes the sets differ.
        std::set<std::uint16_t> commands;
        for (const sim::RequestRecord& r : c.Requests())
            commands.insert(r.command);
        EXPECT_EQ(commands, (std::set<std::uint16_t>{ads::kCmdReadDeviceInfo, ads::kCmdRead, ads::kCmdReadState}))
            << c.Address();
        EXPECT_TRUE(c.Commands().empty()) << c.Address() << ": a command was written";
        EXPECT_TRUE(c.WriteControlStates().empty()) << c.Address();
    }

    // Google Test builds a new fixture for each test, so the hosts one test populates are not
    // there for the next.
    test::OwnNetwork net_;
};

TEST_F(FindTest, FindsExactlyTheControllersWithTheirRowsAndWritesNothing)
{
    auto running = Sim(10);
    sim::ControllerOptions otherNetId;
    otherNetId.netId = ads::AmsNetId{{10, 9, 8, 7, 1, 1}};
    auto other = Sim(11, otherNetId);
    auto stopped = Sim(12);
    Stop(*stopped);
    sim::ControllerOptions failing;
    failing.errorCode = 3;
    auto error = Sim(13, failing);
    // Two hosts that must not become rows: one accepts connections but is no controller, the other
    // stays silent.
    test::PlainListener web(net_.Host(20));
    test::SilentAddress silent(net_.Host(21));

    // What this PC knows of two of them: settings an unfinished update left
    // for one, and the journal of an update of the other.
    const std::filesystem::path unfinished = SaveUnfinished(*running);
    ASSERT_FALSE(unfinished.empty());
    std::string why;
    const auto files = Store().NewUpdate(net_.Host(13), &why);
    ASSERT_TRUE(files) << why;
    {
        // The inner block destroys the journal object before the program starts, so the search
        // meets the journal of an update that is over.
        update::Journal journal(files->journal);
        journal.Line("outcome: not-compatible");
    }

    const Outcome r = Program({"--find", "--network", net_.Text(), "--json"});
    ASSERT_EQ(r.status, kExitInstalled) << r.out << r.err;
    // With exceptions turned off, invalid JSON gives a discarded value, which is not an object;
    // the next assertion then fails and prints the raw output.
    const Json result = Json::parse(r.out, nullptr, false);
    ASSERT_TRUE(result.is_object()) << r.out;
    EXPECT_EQ(result.value("outcome", ""), "found");
    // 254 is the number of hosts in a /24: 256 addresses less the network and broadcast addresses.
    EXPECT_EQ(result.value("addresses", 0), 254);
    ASSERT_TRUE(result["networks"].is_array() && result["networks"].size() == 1u) << r.out;
    EXPECT_EQ(result["networks"][0].value("network", ""), net_.Text());
    EXPECT_NE(r.err.find("254 of 254 addresses asked, 4 answered"), std::string::npos) << r.err;

    // Keyed by address so that the checks don't depend on the order of the results. A row for the
    // web server or the silent address would make five.
    std::map<std::string, Json> rows;
    for (const Json& c : result["controllers"])
        rows[c.value("address", "")] = c;
    ASSERT_EQ(rows.size(), 4u) << r.out;
    const Json& a = rows[net_.HostText(10)];
    EXPECT_EQ(a["device"].value("name", ""), "Solvane BC");
    EXPECT_EQ(a["device"].value("version", ""), "2.11.1340");
    EXPECT_EQ(a.value("adsState", ""), "run");
    EXPECT_EQ(a.value("state", -1), 5);
    EXPECT_EQ(a.value("errorCode", -1), 0);
    // The fallback given to value() is a wrong answer on purpose: false where true is expected
    // here, true where false is expected for host 11. A missing key therefore fails instead of
    // passing by default.
    EXPECT_EQ(a.value("answersAsNetId", false), true);
    EXPECT_EQ(a.value("netId", ""), net_.HostText(10) + ".1.1");
    EXPECT_EQ(a.value("condition", ""), "running");
    EXPECT_EQ(a.value("unfinishedBackup", ""), unfinished.string());
    EXPECT_TRUE(a["lastUpdate"].is_null()) << "no journal was written for it";

    const Json& b = rows[net_.HostText(11)];
    // This controller is reached but rejects the NetId it is addressed by. It still counts as an
    // answer and gets a row, with the AMS error in place of the device and state that could not be
    // read.
    EXPECT_EQ(b.value("answersAsNetId", true), false);
    EXPECT_EQ(b.value("amsError", 0), ads::kErrTargetMachineNotFound);
    EXPECT_TRUE(b["device"].is_null());
    EXPECT_TRUE(b["state"].is_null());
    EXPECT_EQ(b.value("condition", ""), "another NetId");

    const Json& c = rows[net_.HostText(12)];
    EXPECT_EQ(c.value("adsState", ""), "stop");
    EXPECT_EQ(c.value("adsStateCode", 0), ads::kAdsStateStop);
    EXPECT_EQ(c.value("condition", ""), "stopped");

    const Json& d = rows[net_.HostText(13)];
    EXPECT_EQ(d.value("errorCode", 0), 3);
    EXPECT_EQ(d.value("condition", ""), "error 3");
    // A journal alone is no unfinished update: nothing was saved for this host, so there is
    // nothing to write back.
    EXPECT_TRUE(d["unfinishedBackup"].is_null());
    ASSERT_TRUE(d["lastUpdate"].is_object());
    EXPECT_EQ(d["lastUpdate"].value("outcome", ""), "not-compatible");

    // The controller with the other NetId is held to the same set: all three reads are expected to
    // be sent to it, although it answers with an error.
    for (const auto* s : {running.get(), other.get(), stopped.get(), error.get()})
        ExpectReadOnly(*s);
    // Shows that the web server is missing from the rows because of how it answered, not because
    // the search passed it over.
    EXPECT_GE(web.Accepted(), 1) << "the web server was not asked";

    // The same as a table for a person.
    const Outcome text = Program({"--find", "--network", net_.Text()});
    ASSERT_EQ(text.status, kExitInstalled) << text.err;
    EXPECT_NE(text.out.find("Searching 254 addresses in " + net_.Text()), std::string::npos) << text.out;
    // The leading newline pins the address to the start of a row, and the trailing space keeps an
    // address ending in .10 from matching one ending in .100.
    for (int host : {10, 11, 12, 13})
        EXPECT_NE(text.out.find("\n" + net_.HostText(host) + " "), std::string::npos) << host << "\n" << text.out;
    EXPECT_EQ(text.out.find(net_.HostText(20) + " "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("an unfinished update left settings to write back in " + unfinished.string()),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("4 controllers answered among 254 addresses."), std::string::npos) << text.out;
    for (const auto* s : {running.get(), other.get(), stopped.get(), error.get()})
        ExpectReadOnly(*s);
}

TEST_F(FindTest, NoneFoundHasItsOwnStatusAndBadNetworksAreRefused)
{
    const Outcome none = Program({"--find", "--network", net_.Text(), "--json"});
    EXPECT_EQ(none.status, kExitNoneFound) << none.out << none.err;
    const Json result = Json::parse(none.out, nullptr, false);
    ASSERT_TRUE(result.is_object()) << none.out;
    EXPECT_EQ(result.value("outcome", ""), "none-found");
    EXPECT_EQ(result.value("exitStatus", 0), kExitNoneFound);
    // An empty array, not null or a missing key, so a script can loop over the result without a
    // special case.
    EXPECT_TRUE(result["controllers"].is_array() && result["controllers"].empty());

    // In order: a prefix above 32, no prefix, an octet above 255, no value, --find with options
    // that name or query a single controller, --network beside --address, and a network that is
    // too large.
    const std::vector<std::string> bad[] = {
        {"--find", "--network", "127.252.0.0/33"},   {"--find", "--network", "127.252.0.0"},
        {"--find", "--network", "300.1.1.0/24"},     {"--find", "--network"},
        {"--find", "--address", "127.252.0.1"},      {"--find", "--info"},
        {"--network", net_.Text(), "--address", "127.252.0.1"},
        {"--find", "--network", "127.0.0.0/8"},  // 16777216 addresses: more than a search takes
    };
    for (const std::vector<std::string>& arguments : bad) {
        const Outcome r = Program(arguments);
        EXPECT_EQ(r.status, kExitBadArguments) << ::testing::PrintToString(arguments) << r.err;
        EXPECT_NE(r.err.find("fwupdate: "), std::string::npos) << r.err;
    }
    // --network alone is the window's, and there is no display here.
    const Outcome window = Program({"--network", net_.Text()});
    EXPECT_EQ(window.status, kExitNoDisplay) << window.err;
    EXPECT_NE(window.err.find("--find --network"), std::string::npos) << window.err;
}

// Each failed connect says why, in the message and as "reason" (with the
// failure's name) in the JSON, for --info as for an update.
TEST_F(FindTest, EachFailedConnectSaysWhyInTheMessageAndTheJson)
{
    struct Case {
        const char* what;
        // Applied once the simulator is running, whereas options take effect at its start. The
        // NetId case needs only the options, so its fault does nothing.
        std::function<void(sim::SimulatedController&)> fault;
        sim::ControllerOptions options;
        // The number beside the failure depends on its kind: an ADS error for the first three
        // cases, the controller's own error code (3) for the fourth, the ADS state for the last.
        link::ConnectOutcome outcome;
    };
    sim::ControllerOptions otherNetId;
    otherNetId.netId = ads::AmsNetId{{10, 9, 8, 7, 1, 1}};
    // s.Stop() takes the simulator down so that nothing listens, while Stop(s) is the fixture's
    // helper, which leaves it answering in the ADS stop state.
    const Case cases[] = {
        {"nothing listens", [](sim::SimulatedController& s) { s.Stop(); }, {},
         {link::ConnectFailure::Refused, ads::kErrConnectionRefused}},
        {"no answer", [](sim::SimulatedController& s) { s.ChangeFaults([](sim::Faults& f) { f.silent = true; }); }, {},
         {link::ConnectFailure::NoAnswer, ads::kErrClientSyncTimeout}},
        {"another NetId", [](sim::SimulatedController&) {}, otherNetId,
         {link::ConnectFailure::OtherNetId, ads::kErrTargetMachineNotFound}},
        {"error code", [](sim::SimulatedController& s) { s.SetErrorCode(3); }, {},
         {link::ConnectFailure::ControllerError, 3}},
        {"stopped", [](sim::SimulatedController& s) { Stop(s); }, {},
         {link::ConnectFailure::Stopped, ads::kAdsStateStop}},
    };
    // Each case gets a host of its own, 30 to 34, so no case meets an address that an earlier one
    // used.
    int host = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto controller = Sim(host++, c.options);
        const std::string address = controller->Address();
        c.fault(*controller);
        // The expected text comes from the library function, so this test checks that the program
        // arrives at the right outcome and passes its reason on, not how the reason is worded.
        const std::string reason = update::ConnectReason(c.outcome, *platform::ParseIPv4(address));
        const std::string name = update::ConnectFailureName(c.outcome.failure);
        // An empty reason would be found in any text, and the search in the error output below
        // would then prove nothing.
        ASSERT_FALSE(reason.empty());
        // The second form is a real update; --yes answers its confirmation, so that it gets as far
        // as the connect.
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"--info", "--address", address, "--json"},
              std::vector<std::string>{"--address", address, "--yes", "--json"}}) {
            const Outcome r = Program(arguments);
            EXPECT_EQ(r.status, kExitUnreachable) << r.out << r.err;
            const Json result = Json::parse(r.out, nullptr, false);
            ASSERT_TRUE(result.is_object()) << r.out;
            EXPECT_EQ(result.value("reason", ""), reason);
            EXPECT_EQ(result.value("failure", ""), name);
            EXPECT_EQ(result.value("message", ""), "Couldn't connect to Solvane System at " + address + ". " + reason);
        }
        const Outcome text = Program({"--info", "--address", address});
        EXPECT_EQ(text.status, kExitUnreachable);
        EXPECT_NE(text.err.find(reason), std::string::npos) << text.err;
        EXPECT_TRUE(controller->Commands().empty()) << "a command reached a controller that refused the connect";
    }
}

}  // namespace
