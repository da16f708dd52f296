// Any bytes as the controller's answer to a real AdsSyncReadReq.
//
// A peer on a loopback address takes the client's request and answers with
// the fuzz bytes, then ends the connection; the client asks once more on a
// fresh connection, which gets the same answer (or, when the input says so,
// a good one). The bytes can be patched with the request's invoke id, port
// and command, so that the client's reply matching is reached, not only the
// parser in front of it.
//
// Input: byte 0 chooses the answer's shape, byte 1 the number of bytes
// asked for, the rest is the answer.
//   bits 0-1 of byte 0: 0 as it is; 1 every frame patched to match; 2 only
//            the last frame matches, earlier ones look like late replies
//            (invoke id one less); 3 only the first frame matches
//   bit 2:   the peer ends with a reset instead of an orderly close
//   bit 3:   the second connection gets a good answer
//
// Whatever the answer, the client must come back without waiting out its
// time-out (the peer always ends the connection), and data it reports as
// read must be bytes the peer sent.

#include "ads/AdsLib.h"
#include "ads/AmsFrame.h"
#include "fuzz/support/FuzzSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace solvane::ads;

namespace {

constexpr std::uint32_t kGroup = 0x4020;

struct Answer {
    std::vector<std::uint8_t> bytes;
    std::uint8_t shape = 0;
    std::uint32_t requested = 0;
};

class Peer {
public:
    bool Start()
    {
        listen_ = solvane::fuzz::ListenOnAnAddressOfItsOwn(200, kAmsTcpPort, ip_);
        if (listen_ < 0)
            return false;
        thread_ = std::thread([this] { Serve(); });
        thread_.detach();  // lives as long as the fuzzing process
        return true;
    }

    AmsAddr Addr() const { return AmsAddr{{{ip_[0], ip_[1], ip_[2], ip_[3], 1, 1}}, 800}; }

    void SetAnswer(Answer answer)
    {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
        connection_ = 0;
        sent_.clear();
    }

    // Everything sent since the answer was set.
    std::vector<std::uint8_t> Sent()
    {
        std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    void Serve()
    {
        for (;;) {
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0)
                continue;
            AmsHeader request{};
            if (ReadRequest(fd, request)) {
                std::vector<std::uint8_t> reply;
                bool reset = false;
                {
                    std::lock_guard lock(mutex_);
                    reply = Make(request, ++connection_);
                    reset = (answer_.shape & 4) != 0;
                    sent_.insert(sent_.end(), reply.begin(), reply.end());
                }
                std::size_t done = 0;
                while (done < reply.size()) {
                    const ssize_t n = ::send(fd, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
                    if (n < 0 && errno == EINTR)
                        continue;  // libFuzzer's timer
                    if (n <= 0)
                        break;
                    done += static_cast<std::size_t>(n);
                }
                if (reset) {
                    const linger l{1, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                }
            }
            ::close(fd);
        }
    }

    static bool ReadRequest(int fd, AmsHeader& request)
    {
        std::vector<std::uint8_t> in;
        std::uint8_t buffer[512];
        for (;;) {
            AmsFrameView f;
            std::size_t size = 0;
            const FrameStatus status = ParseFrame(in, 64 * 1024, &f, &size);
            if (status == FrameStatus::Complete) {
                request = f.header;
                return true;
            }
            if (status == FrameStatus::Malformed)
                return false;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            in.insert(in.end(), buffer, buffer + n);
        }
    }

    std::vector<std::uint8_t> Make(const AmsHeader& request, int connection) const
    {
        if (connection > 1 && (answer_.shape & 8) != 0) {
            const AmsHeader h = ReplyHeaderFor(request);
            std::vector<std::uint8_t> data;
            AppendU32(data, 0);
            AppendU32(data, answer_.requested);
            for (std::uint32_t i = 0; i < answer_.requested; ++i)
                data.push_back(static_cast<std::uint8_t>(0xA5 ^ i));
            std::vector<std::uint8_t> frame;
            AppendFrame(frame, h, data);
            return frame;
        }
        std::vector<std::uint8_t> reply = answer_.bytes;
        const int patch = answer_.shape & 3;
        if (patch == 0)
            return reply;
        // Frame starts, found by their length fields alone.
        std::vector<std::size_t> starts;
        for (std::size_t at = 0; at + kFrameHeadSize <= reply.size();) {
            starts.push_back(at);
            at += sizeof(AmsTcpHeader) + std::size_t{GetU32(reply.data() + at + 2)};
        }
        for (std::size_t k = 0; k < starts.size(); ++k) {
            std::uint8_t* p = reply.data() + starts[k];
            const bool matches = patch == 1 || (patch == 2 && k + 1 == starts.size()) || (patch == 3 && k == 0);
            if (patch == 3 && k > 0)
                break;
            PutU16(p + 12, request.sourcePort);
            PutU16(p + 22, request.commandId);
            PutU32(p + 34, matches ? request.invokeId : request.invokeId - 1);
        }
        return reply;
    }

    int listen_ = -1;
    std::array<std::uint8_t, 4> ip_{};
    std::thread thread_;
    std::mutex mutex_;
    Answer answer_;
    int connection_ = 0;
    std::vector<std::uint8_t> sent_;
};

Peer* g_peer = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_peer = new Peer;
    if (!g_peer->Start()) {
        std::fprintf(stderr, "no loopback address to listen on\n");
        std::abort();
    }
    const long port = AdsPortOpen();
    // Far beyond any answer of a peer that always ends the connection.
    AdsSyncSetTimeoutEx(port, 5000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    Answer answer;
    answer.shape = data[0];
    answer.requested = data[1];
    answer.bytes.assign(data + 2, data + size);
    const std::uint32_t requested = answer.requested;
    g_peer->SetAnswer(std::move(answer));

    const AmsAddr addr = g_peer->Addr();
    // Exactly the size asked for, so that a write past it is caught.
    std::vector<std::uint8_t> out(requested);
    const auto start = std::chrono::steady_clock::now();
    const long rc = AdsSyncReadReq(&addr, kGroup, 0, requested, out.data());
    // The code alone proves nothing (a reply may carry 0x745 as its result);
    // the time taken does.
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(4)) {
        std::fprintf(stderr, "the client waited out its time-out on a closed connection\n");
        std::abort();
    }
    if (rc == kNoError && requested > 0) {
        const std::vector<std::uint8_t> sent = g_peer->Sent();
        if (std::search(sent.begin(), sent.end(), out.begin(), out.end()) == sent.end()) {
            std::fprintf(stderr, "the client reported data the peer never sent\n");
            std::abort();
        }
    }
    return 0;
}
