// One frame exchange against a peer on the other end of a socket pair: the
// frame as it goes out, and which replies acknowledge it.

#include "ads/AmsFrame.h"
#include "firmware/SendAmsFrame.h"

#include "tests/support/SimHelpers.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

using namespace solvane;
using solvane::firmware::SendAmsFrame;

namespace {

// The ports have two differing bytes each, 800 being 0x0320 and 32779 being 0x800B, so a wrong
// byte order shows in the frame.
const ads::AmsAddr kTarget{ads::AmsNetId{{10, 20, 30, 40, 1, 1}}, 800};
const ads::AmsAddr kSource{ads::AmsNetId{{192, 0, 2, 7, 1, 1}}, 32779};

// fds_[0] is the end handed to SendAmsFrame and fds_[1] plays the controller. A test queues the
// reply before the call, so one thread is enough.
class SendAmsFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        // 30 ms of receive timeout: without it, a call that gets no reply would block for good.
        timeval tv{0, 30000};
        ::setsockopt(fds_[0], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    void TearDown() override
    {
        // -1 marks an end that was never opened or that ClosePeer has closed already, so no
        // descriptor is closed twice.
        for (int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }

    int ours() const { return fds_[0]; }
    void PeerSends(const std::vector<std::uint8_t>& bytes)
    {
        ASSERT_EQ(::send(fds_[1], bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    // Does not wait: nothing to read gives an empty vector. The buffer of 4096 bytes holds the
    // largest frame used here, 2098 bytes.
    std::vector<std::uint8_t> PeerReceives()
    {
        std::vector<std::uint8_t> bytes(4096);
        const ssize_t n = ::recv(fds_[1], bytes.data(), bytes.size(), MSG_DONTWAIT);
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return bytes;
    }
    void ClosePeer()
    {
        ::close(fds_[1]);
        fds_[1] = -1;
    }

    int fds_[2] = {-1, -1};
};

// The controller's answer: the frame head with source and target swapped.
std::vector<std::uint8_t> Reply(std::uint16_t command, std::uint32_t error, std::uint32_t invoke)
{
    // The reply is derived from the request it answers, so command and invoke id match unless a
    // test passes others. With no data the frame is 38 bytes: 6 of AMS/TCP head and 32 of AMS
    // header.
    const ads::AmsHeader h = ads::ReplyHeaderFor(ads::RequestHeader(kTarget, kSource, command, invoke), 1, error);
    std::vector<std::uint8_t> frame;
    ads::AppendFrame(frame, h, {});
    return frame;
}

TEST_F(SendAmsFrameTest, SendsTheFrameInTheAmsTcpLayoutWithStateFlagsZero)
{
    const std::uint8_t data[] = {0xCE, 0x01, 0x00, 0x00};
    // No reply is queued and the result is not looked at; only the bytes sent matter here.
    SendAmsFrame(kTarget, kSource, ours(), 0x5001, data, 5);
    const std::vector<std::uint8_t> expected = {
        0x00, 0x00, 36, 0, 0, 0,             // reserved, length 32 + 4
        10, 20, 30, 40, 1, 1, 0x20, 0x03,    // target NetId, port 800
        192, 0, 2, 7, 1, 1, 0x0B, 0x80,      // source NetId, port 32779
        0x01, 0x50, 0x00, 0x00,              // command id, state flags
        4, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0,  // data length, error code, invoke id
        0xCE, 0x01, 0x00, 0x00};
    EXPECT_EQ(PeerReceives(), expected);
}

TEST_F(SendAmsFrameTest, OnlyAWholeMatchingErrorFreeReplyAcknowledges)
{
    auto withTail = Reply(0x5006, 0, 7);
    withTail.insert(withTail.end(), {1, 2, 3, 4});
    // Everything a naive reader would need, but the last byte of the invoke
    // id never arrived.
    auto cut = Reply(0x5006, 0, 7);
    // One byte short of the 38-byte head. Invoke id 7 travels as 7, 0, 0, 0 and the missing byte
    // is a 0, so a reader with a zeroed buffer would see a match; the length received has to
    // decide.
    cut.resize(37);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> reply;
        bool acknowledged;
    };
    const Case cases[] = {
        {"matching reply", Reply(0x5006, 0, 7), true},
        {"matching reply with data", withTail, true},
        {"other command id", Reply(0x5001, 0, 7), false},
        {"other invoke id", Reply(0x5006, 0, 8), false},
        {"error code", Reply(0x5006, 0x706, 7), false},
        {"reply shorter than the frame head", cut, false},
        {"no reply", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.reply.empty())
            PeerSends(c.reply);
        // As long as one record of the firmware image.
        const std::uint8_t record[2060] = {};
        EXPECT_EQ(SendAmsFrame(kTarget, kSource, ours(), 0x5006, record, 7), c.acknowledged);
        // The whole frame goes out whatever the reply. Reading it also empties the peer's end, so
        // the next case counts its own frame only.
        EXPECT_EQ(PeerReceives().size(), 38u + 2060u);
    }
}

// On the session's non-blocking socket, a controller that stops taking the
// frame leaves the caller served while the send waits, and the wait ends at
// its bound; one that takes it late gets it whole.
TEST_F(SendAmsFrameTest, ASendThePeerDoesNotTakeIsServedAndBounded)
{
    int small = 1024;
    ::setsockopt(ours(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(fds_[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_EQ(::fcntl(ours(), F_SETFL, ::fcntl(ours(), F_GETFL) | O_NONBLOCK), 0);
    int served = 0;
    const platform::WaitSlices slices{[](platform::SteadyTime deadline) {
                                          return std::min(platform::PollMilliseconds(deadline), 20);
                                      },
                                      [&](std::chrono::steady_clock::time_point, int, bool ranOut) {
                                          served += ranOut ? 1 : 0;
                                      }};
    const firmware::FrameWaits waits{std::chrono::milliseconds(300), std::chrono::milliseconds(30), &slices};
    const std::uint8_t record[2060] = {};

    // Nobody reads: once the buffers are full, each send gives up at its
    // bound, served all along.
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < 10; ++frame)
        EXPECT_FALSE(SendAmsFrame(kTarget, kSource, ours(), 0x5006, record, 0, &waits));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "not bounded";
    EXPECT_GE(served, 30) << "the caller went unserved while the sends waited";

    // Read late, on a connection of its own: the frame arrives whole.
    TearDown();
    SetUp();
    std::mutex mutex;
    std::vector<std::uint8_t> received;
    auto receivedSize = [&] {
        std::lock_guard lock(mutex);
        return received.size();
    };
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        while (!stop) {
            std::uint8_t buffer[4096];
            const ssize_t n = ::recv(fds_[1], buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                std::lock_guard lock(mutex);
                received.insert(received.end(), buffer, buffer + n);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    });
    ::setsockopt(ours(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ASSERT_EQ(::fcntl(ours(), F_SETFL, ::fcntl(ours(), F_GETFL) | O_NONBLOCK), 0);
    const firmware::FrameWaits patient{std::chrono::seconds(10), std::chrono::milliseconds(30), &slices};
    std::uint8_t big[6000] = {};  // more than the buffers hold
    SendAmsFrame(kTarget, kSource, ours(), 0x5006, big, 0, &patient);
    const std::size_t whole = 38 + sizeof big;
    EXPECT_TRUE(test::WaitUntil([&] { return receivedSize() >= whole; }));
    stop = true;
    reader.join();
    EXPECT_EQ(receivedSize(), whole) << "the frame went out in part";
}

TEST_F(SendAmsFrameTest, AClosedConnectionIsNoAcknowledgementAndNoSignal)
{
    // With a null new action, sigaction only reports the current one. Under SIG_DFL a SIGPIPE ends
    // the process, so getting past the two sends below proves that none was raised.
    struct sigaction current{};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &current), 0);
    ASSERT_EQ(current.sa_handler, SIG_DFL) << "SIGPIPE must be armed for this test to mean anything";
    ClosePeer();
    const std::uint8_t data[] = {0xD4};
    EXPECT_FALSE(SendAmsFrame(kTarget, kSource, ours(), 0x5001, data, 7));
    EXPECT_FALSE(SendAmsFrame(kTarget, kSource, ours(), 0x5001, data, 8));
}

}  // namespace
