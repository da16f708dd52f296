// Any bytes as a stream of AMS/TCP frames and as the data of an ADS reply.
//
// The frame parser sees the stream as TCP hands it over, in pieces of any
// size: whatever prefix it is shown, it must either ask for more or give the
// same verdict it gives on the whole stream, and a frame it returns must lie
// inside the stream. The reply decoders must judge every length they are
// given without reading past it.

#include "ads/AmsFrame.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace solvane::ads;

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// The verdict on the first frame of stream, checked against every prefix.
void CheckFirstFrame(std::span<const std::uint8_t> stream, std::size_t maxLength)
{
    AmsFrameView whole;
    std::size_t wholeSize = 0;
    const FrameStatus verdict = ParseFrame(stream, maxLength, &whole, &wholeSize);
    if (verdict == FrameStatus::Complete) {
        Check(wholeSize == kFrameHeadSize + whole.data.size());
        Check(wholeSize <= stream.size());
        Check(whole.data.data() == stream.data() + kFrameHeadSize);
        Check(whole.header.dataLength == whole.data.size());
        Check(sizeof(AmsHeader) + whole.data.size() <= maxLength);
    }
    bool decided = false;
    for (std::size_t n = 0; n <= stream.size(); ++n) {
        AmsFrameView f;
        std::size_t size = 0;
        const FrameStatus status = ParseFrame(stream.first(n), maxLength, &f, &size);
        if (status == FrameStatus::NeedMore) {
            // Once decided, more bytes cannot undo the decision.
            Check(!decided);
            continue;
        }
        decided = true;
        Check(status == verdict);
        if (status == FrameStatus::Complete) {
            Check(size == wholeSize);
            Check(n >= size);
        }
    }
    if (!decided)
        Check(verdict == FrameStatus::NeedMore);
}

void CheckReadReply(std::span<const std::uint8_t> data, std::uint32_t requested)
{
    // Exactly the requested size, so that any write past it is caught.
    std::vector<std::uint8_t> out(requested);
    const long rc = DecodeReadReply(data, requested, out.data());
    if (rc == kNoError) {
        Check(data.size() == 8 + std::size_t{requested});
        Check(GetU32(data.data()) == 0 && GetU32(data.data() + 4) == requested);
        Check(requested == 0 || std::memcmp(out.data(), data.data() + 8, requested) == 0);
    } else if (data.size() >= 4 && GetU32(data.data()) != 0) {
        // The device's own result is passed on as it came.
        Check(rc == static_cast<long>(GetU32(data.data())));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    FuzzedDataProvider provider(bytes, size);
    const std::uint8_t selector = provider.ConsumeIntegral<std::uint8_t>();
    const std::vector<std::uint8_t> input = provider.ConsumeRemainingBytes<std::uint8_t>();
    const std::span<const std::uint8_t> stream(input);

    // The simulated controller's limit and the client's.
    CheckFirstFrame(stream, 8192);
    CheckFirstFrame(stream, 64 * 1024);

    // Frame by frame, as both sides consume their input.
    std::size_t used = 0;
    for (;;) {
        AmsFrameView f;
        std::size_t frameSize = 0;
        if (ParseFrame(stream.subspan(used), 64 * 1024, &f, &frameSize) != FrameStatus::Complete)
            break;
        Check(frameSize >= kFrameHeadSize && used + frameSize <= stream.size());
        // The frame's data as a reply, asked for with the length it claims
        // or with one picked by the selector.
        const std::uint32_t claimed = f.data.size() >= 8 ? GetU32(f.data.data() + 4) : 0;
        CheckReadReply(f.data, (selector & 1) != 0 && claimed <= 64 * 1024 ? claimed : selector >> 1);
        const long rc = DecodeResultOnlyReply(f.data);
        Check(rc == (f.data.size() == 4 ? static_cast<long>(GetU32(f.data.data())) : kErrClientSyncResInvalid));
        used += frameSize;
    }

    // The whole input taken as reply data on its own.
    CheckReadReply(stream, (selector & 1) != 0 && stream.size() >= 8 ? static_cast<std::uint32_t>(stream.size() - 8)
                                                                      : selector >> 1);
    DecodeResultOnlyReply(stream);
    return 0;
}
