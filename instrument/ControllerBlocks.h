#pragma once
// The records the host and the controller exchange through the flag memory,
// exactly as they lie on the wire: packed, little-endian.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the wire records are laid out for a little-endian host");

namespace solvane::instrument {

enum CommandCode : std::uint16_t {
    kCommandNone = 0,
    kWriteParameter = 7,
    kReadParameter = 8,
    kAnnounceHost = 13,
    kReleaseHost = 15,
};

#pragma pack(push, 1)

// Command area and answer area.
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

// The controller's status block, exactly as read.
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

#pragma pack(pop)

static_assert(sizeof(DeviceCommand) == 32);
static_assert(offsetof(DeviceCommand, result) == 2);
static_assert(offsetof(DeviceCommand, sequenceNumber) == 6);
static_assert(offsetof(DeviceCommand, parameter) == 10);
static_assert(offsetof(DeviceCommand, value) == 12);
static_assert(offsetof(DeviceCommand, writeGuard) == 16);
static_assert(sizeof(StatusBlock) == 45);
static_assert(offsetof(StatusBlock, errorCode) == 4);
static_assert(offsetof(StatusBlock, partFlow) == 32);
static_assert(offsetof(StatusBlock, focusMode) == 44);

// AnnounceHost uses bytes 10 to 21 of the command in its own way, by the
// controller's firmware: below 3.4 the host's address at 10; from 3.4 on the
// host's version at 14 and its address at 18.
inline constexpr std::size_t kAnnounceOldAddressAt = 10;
inline constexpr std::size_t kAnnounceVersionAt = 14;
inline constexpr std::size_t kAnnounceAddressAt = 18;

}  // namespace solvane::instrument
