#pragma once
// The instrument controller's shared-memory blocks in its flag memory
// (index group 0x4020) and the host records built from them.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the wire records are laid out for a little-endian host");

namespace solvane::link {

inline constexpr std::uint32_t kFlagIndexGroup = 0x4020;
inline constexpr std::uint32_t kCommandAreaOffset = 100;
inline constexpr std::uint32_t kAnswerAreaOffset = 132;
inline constexpr std::uint32_t kStatusBlockOffset = 164;
inline constexpr std::uint16_t kControllerAdsPort = 800;

enum CommandCode : std::uint16_t {
    kCommandNone = 0,
    kWriteParameter = 7,
    kReadParameter = 8,
    kAnnounceHost = 13,
    kReleaseHost = 15,
};

#pragma pack(push, 1)

// Command area (offset 100) and answer area (offset 132).
struct DeviceCommand {
    std::uint16_t code;
    std::uint32_t result;
    std::uint32_t sequenceNumber;
    std::uint16_t parameter;
    std::uint8_t value[4];
    std::uint32_t writeGuard;
    std::uint8_t unused[12];

    float ValueFloat() const
    {
        float f;
        std::memcpy(&f, value, 4);
        return f;
    }
    void SetValueFloat(float f) { std::memcpy(value, &f, 4); }
    std::int32_t ValueInt32() const
    {
        std::int32_t v;
        std::memcpy(&v, value, 4);
        return v;
    }
    void SetValueInt32(std::int32_t v) { std::memcpy(value, &v, 4); }
    std::uint32_t ValueU32() const { return static_cast<std::uint32_t>(ValueInt32()); }

    std::uint8_t* Bytes() { return reinterpret_cast<std::uint8_t*>(this); }
    const std::uint8_t* Bytes() const { return reinterpret_cast<const std::uint8_t*>(this); }
};

// The controller's status block (offset 164), exactly as read.
struct StatusBlock {
    std::int16_t state;
    std::int16_t stateDetail;
    std::uint32_t errorCode;
    float refFlow;
    float gateFlow;
    std::uint8_t reserved[16];
    float partFlow;
    float inFlowA;
    float inFlowB;
    std::uint8_t focusMode;
};

// The status block followed by the four values the host computes from it.
struct DeviceStatus {
    std::int16_t state;
    std::int16_t stateDetail;
    std::uint32_t errorCode;
    float refFlow;
    float gateFlow;
    std::uint8_t reserved[16];
    float partFlow;
    float inFlowA;
    float inFlowB;
    std::uint8_t focusMode;
    float focusPositionPercent;
    float inletFlow;
    float outletFlow;
    float flowRatioPercent;
};

#pragma pack(pop)

static_assert(sizeof(DeviceCommand) == 32);
static_assert(offsetof(DeviceCommand, sequenceNumber) == 6);
static_assert(offsetof(DeviceCommand, value) == 12);
static_assert(offsetof(DeviceCommand, writeGuard) == 16);
static_assert(sizeof(StatusBlock) == 45);
static_assert(offsetof(StatusBlock, partFlow) == 32);
static_assert(offsetof(StatusBlock, focusMode) == 44);
static_assert(sizeof(DeviceStatus) == 61);
static_assert(offsetof(DeviceStatus, focusPositionPercent) == 45);
static_assert(offsetof(DeviceStatus, flowRatioPercent) == 57);

// The fifteen instrument parameters the host keeps (parameter 12 has no
// field), filled at connect and kept in step with every confirmed write.
struct DeviceParameters {
    float parameter0 = 0;
    float parameter1 = 30.0f;
    float parameter2 = 0;
    float parameter3 = 0;
    std::int16_t hardwareNumber = 0;  // parameter 4
    float parameter5 = 0;
    float parameter6 = 0;
    float parameter7 = 0;
    float parameter8 = 0;
    bool parameter9 = false;
    float firmwareVersion = 0;  // parameter 10
    std::uint32_t parameter11 = 0;
    float parameter13 = 0;
    bool parameter14 = false;
    std::uint32_t parameter15 = 0;
};

// Parameter 10 arrives as a major and a minor byte: 4 and 3 mean 4.3, and so
// do 4 and 30.
struct FirmwareVersion {
    float unrounded;  // decides whether parameter 15 exists (4.0 and above)
    float stored;     // rounded to three decimals; every version test uses it
};
FirmwareVersion DecodeFirmwareVersion(std::uint8_t major, std::uint8_t minor);

// floor(x * 10^d + 0.5) / 10^d in double precision.
double RoundTo(double x, int decimals);

}  // namespace solvane::link
