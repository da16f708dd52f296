// The host's own AMS NetId comes from the connection to the controller: the
// ADS client's requests, the announced host address and the download's frames
// all name the address the controller sees them come from, whether or not the
// machine's own name resolves and whichever other networks the machine has.

#include "ads/AdsLib.h"
#include "firmware/DownloadFirmware.h"
#include "link/DeviceLink.h"
#include "platform/HostAddress.h"
#include "tests/support/SimHelpers.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace solvane;

namespace {

constexpr std::size_t kFrameSourceNetIdAt = 14;  // AMS/TCP head (6) + target address (8)

ads::AmsNetId FrameSource(const sim::DownloadFrame& frame)
{
    ads::AmsNetId id{};
    std::memcpy(id.b, frame.bytes.data() + kFrameSourceNetIdAt, sizeof id.b);
    return id;
}

const sim::CommandRecord* Announce(const std::vector<sim::CommandRecord>& commands)
{
    for (const auto& c : commands)
        if (c.code == instrument::kAnnounceHost)
            return &c;
    return nullptr;
}

// What the controller saw, against the address it saw every connection come
// from (its own accept, not our code): how many things disagree.
int Disagreements(const sim::SimulatedController& controller, const platform::IPv4& expected)
{
    int wrong = 0;
    for (const auto& r : controller.Requests())
        wrong += !(r.peer == expected) + !(r.source.netId == ads::NetIdOf(r.peer));
    for (const auto& f : controller.DownloadFrames())
        wrong += !(f.peer == expected) + !(FrameSource(f) == ads::NetIdOf(f.peer));
    const std::vector<sim::CommandRecord> commands = controller.Commands();
    const sim::CommandRecord* announce = Announce(commands);
    wrong += announce == nullptr ||
             std::memcmp(announce->bytes.data() + instrument::kAnnounceAddressAt, expected.octets.data(), 4) != 0;
    return wrong;
}

sim::ControllerOptions QuickRestart()
{
    sim::ControllerOptions options;
    options.bootDelay = std::chrono::milliseconds(1);
    return options;
}

// Connects, announces the host and closes; then downloads.
void ConnectAndDownload(const platform::IPv4& controller, platform::Clock& clock, std::int16_t* connected,
                        std::int32_t* downloaded)
{
    {
        link::DeviceLink link(clock);
        *connected = link.Connect(controller);
        link.Close();
    }
    *downloaded = firmware::DownloadFirmware(controller, clock);
}

TEST(HostNetId, ComesFromTheConnectionWhenTheHostNameDoesNotResolve)
{
    // As on a machine whose name is missing from /etc/hosts.
    platform::test_hooks::SetNameLookup([](const std::string&) { return std::nullopt; });
    auto controller = test::StartSim(QuickRestart());
    platform::ScaledClock clock(100.0);
    std::int16_t connected = 0;
    std::int32_t downloaded = 0;
    ConnectAndDownload(platform::IPv4{controller->AddressBytes()}, clock, &connected, &downloaded);
    platform::test_hooks::SetNameLookup({});

    EXPECT_EQ(connected, -1);
    EXPECT_EQ(downloaded, firmware::kDownloadDone);
    ASSERT_FALSE(controller->DownloadFrames().empty());
    EXPECT_EQ(Disagreements(*controller, controller->DownloadFrames().front().peer), 0);
}

// --- Two networks, the controller on the second --------------------------

// Runs an ip(8) command in the caller's network namespace.
bool Ip(const std::string& arguments)
{
    return std::system(("ip " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs ip; on failure says whether it was refused for lack of rights, and
// reports any other failure on standard error, so that it is not taken for
// a machine without the rights.
enum class IpResult { Done, NoRights, Failed };
IpResult IpReporting(const std::string& arguments)
{
    std::FILE* out = ::popen(("ip " + arguments + " 2>&1").c_str(), "r");
    if (out == nullptr)
        return IpResult::Failed;
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr)
        text += buffer;
    const int status = ::pclose(out);
    if (status == 0)
        return IpResult::Done;
    if (text.find("Operation not permitted") != std::string::npos)
        return IpResult::NoRights;
    std::fprintf(stderr, "ip %s failed: %s\n", arguments.c_str(), text.c_str());
    return IpResult::Failed;
}

bool BringLoopbackUp()
{
    return Ip("link set lo up");
}

constexpr int kSkip = 77;
const char* const kHostFirst = "192.0.2.1";        // first network: the controller is not there
const char* const kControllerNet = "198.51.100.";  // second network: .1 host, .2 controller

void WriteByte(int fd)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &c, 1);
}

bool ReadByte(int fd)
{
    char c;
    return ::read(fd, &c, 1) == 1;
}

// The controller's side, in a namespace of its own: answers until told to
// check what it saw, and exits 0 when everything named the host's address on
// the second network.
[[noreturn]] void RunController(int toHost, int fromHost)
{
    if (::unshare(CLONE_NEWNET) != 0) {
        if (errno == EPERM)
            ::_exit(kSkip);
        std::fprintf(stderr, "unshare: %s\n", std::strerror(errno));
        ::_exit(1);
    }
    WriteByte(toHost);  // the namespace exists: the host may hand over the links
    if (!ReadByte(fromHost))
        ::_exit(2);
    const std::string controllerAddress = std::string(kControllerNet) + "2";
    if (!BringLoopbackUp() || !Ip("addr add 192.0.2.2/24 dev c1") || !Ip("link set c1 up") ||
        !Ip("addr add " + controllerAddress + "/24 dev c2") || !Ip("link set c2 up"))
        ::_exit(3);
    sim::ControllerOptions options = QuickRestart();
    options.address = controllerAddress;
    sim::SimulatedController controller(options);
    if (!controller.Start())
        ::_exit(4);
    WriteByte(toHost);  // serving
    if (!ReadByte(fromHost))
        ::_exit(5);
    const platform::IPv4 host = *platform::ParseIPv4(std::string(kControllerNet) + "1");
    ::_exit(!controller.DownloadFrames().empty() && Disagreements(controller, host) == 0 ? 0 : 6);
}

// Lets the controller end, and exits with the first failure of either side.
[[noreturn]] void Finish(pid_t controller, int toController, int code)
{
    ::close(toController);  // the controller's next read fails and it ends
    int status = 0;
    ::waitpid(controller, &status, 0);
    if (code == 0)
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 11;
    ::_exit(code);
}

// The host's side: two networks of its own, each a link to the controller's
// namespace; exit codes 0 pass, kSkip no rights (EPERM), anything else a
// failure, with ip's message on standard error.
[[noreturn]] void RunHost()
{
    if (::unshare(CLONE_NEWNET) != 0) {
        if (errno == EPERM)
            ::_exit(kSkip);
        std::fprintf(stderr, "unshare: %s\n", std::strerror(errno));
        ::_exit(11);
    }
    int toHost[2], fromHost[2];
    if (::pipe(toHost) != 0 || ::pipe(fromHost) != 0)
        ::_exit(10);
    const pid_t controller = ::fork();
    if (controller == 0)
        RunController(toHost[1], fromHost[0]);
    auto finish = [&](int code) { Finish(controller, fromHost[1], code); };
    if (!ReadByte(toHost[0]))
        finish(12);
    const std::string pid = std::to_string(controller);
    if (!BringLoopbackUp())
        finish(18);
    for (const char* add : {"link add h1 type veth peer name c1", "link add h2 type veth peer name c2"}) {
        const IpResult added = IpReporting(add);
        if (added == IpResult::NoRights)
            finish(kSkip);
        if (added == IpResult::Failed)
            finish(19);
    }
    if (!Ip("link set c1 netns " + pid) || !Ip("link set c2 netns " + pid) ||
        !Ip(std::string("addr add ") + kHostFirst + "/24 dev h1") || !Ip("link set h1 up") ||
        !Ip(std::string("addr add ") + kControllerNet + "1/24 dev h2") || !Ip("link set h2 up"))
        finish(13);
    WriteByte(fromHost[1]);
    if (!ReadByte(toHost[0]))
        finish(14);

    // A guess from the machine's interfaces would name the first network.
    if (platform::FirstInterfaceAddress() != platform::ParseIPv4(kHostFirst))
        finish(15);
    platform::ScaledClock clock(100.0);
    std::int16_t connected = 0;
    std::int32_t downloaded = 0;
    ConnectAndDownload(*platform::ParseIPv4(std::string(kControllerNet) + "2"), clock, &connected, &downloaded);
    if (connected != -1)
        finish(16);
    if (downloaded != firmware::kDownloadDone)
        finish(17);
    WriteByte(fromHost[1]);  // check what you saw
    Finish(controller, fromHost[1], 0);
}

TEST(HostNetId, NamesTheNetworkTheControllerIsReachedOn)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer does not let a forked child of a threaded process start threads";
#endif
    const pid_t host = ::fork();
    if (host == 0)
        RunHost();
    int status = 0;
    ASSERT_EQ(::waitpid(host, &status, 0), host);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kSkip)
        GTEST_SKIP() << "no rights to create network namespaces and virtual links";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "see the exit codes in RunHost and RunController";
}

}  // namespace
