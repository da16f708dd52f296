#include "sim/FirmwareLoader.h"

#include "resources/FirmwareFormat.h"

namespace solvane::sim {

namespace {
// The loader answers with the response bit only; it speaks no ADS.
constexpr std::uint16_t kStateFlagsLoaderReply = ads::kFlagResponse;
}  // namespace

FirmwareLoader::FrameOutcome FirmwareLoader::Take(const ads::AmsFrameView& frame, std::span<const std::uint8_t> raw,
                                                  const platform::IPv4& peer, const ads::AmsNetId& self,
                                                  bool stopped, int framesOnConnection)
{
    frames.push_back(DownloadFrame{std::vector<std::uint8_t>(raw.begin(), raw.end()), peer});
    FrameOutcome outcome;
    const ads::AmsHeader& h = frame.header;
    if (!(h.targetNetId == self) || h.targetPort != instrument::kControllerAdsPort)
        return outcome;  // not for this controller: no answer
    if (stopped && h.commandId == kDownloadRecord) {
        if (frame.data.size() == res::kRecordSize) {
            image_.insert(image_.end(), frame.data.begin(), frame.data.end());
            ++records_;
        } else {
            broken_ = true;
        }
    }
    const Faults& faults = options_.faults;
    if (!faults.downloadSilent) {
        std::vector<std::uint8_t> reply;
        ads::AppendFrame(reply, ads::ReplyHeaderFor(h, kStateFlagsLoaderReply, faults.downloadErrorCode), {});
        outcome.reply = std::move(reply);
        outcome.delay = faults.downloadReplyDelay;
    }
    outcome.closeConnection =
        faults.closeAfterDownloadFrame > 0 && framesOnConnection >= faults.closeAfterDownloadFrame;
    return outcome;
}

void FirmwareLoader::Begin()
{
    image_.clear();
    records_ = 0;
    broken_ = false;
}

bool FirmwareLoader::Judge()
{
    verdict = DownloadVerdict{};
    verdict.complete = true;
    std::string reason = broken_ ? "a record frame did not carry 2060 bytes" : res::CheckImage(image_);
    std::optional<res::FirmwareVersion> version;
    if (reason.empty()) {
        version = res::ReadFirmwareVersion(std::span<const std::uint8_t>(image_).subspan(res::kRecordHeaderSize));
        if (!version)
            reason = "the firmware carries no version header";
    }
    if (reason.empty() && options_.imageAfterDownloadClosed && !openDownloadConnections.empty()) {
        verdict.connectionOpen = true;
        reason = "the download connection was still open";
    }
    image_.clear();
    records_ = 0;
    if (!reason.empty()) {
        verdict.reason = reason;
        verdicts.push_back(verdict);
        return false;  // the old firmware keeps running
    }
    verdict.accepted = true;
    verdict.major = version->major;
    verdict.minor = version->minor;
    verdicts.push_back(verdict);
    return true;
}

}  // namespace solvane::sim
