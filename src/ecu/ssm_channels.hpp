// How SSM reads each channel of core's table: where the ECU keeps it and how
// its answer bytes become a value. The block read request and the decoding
// of its answer (ssm.cpp) are derived from this table.
//
// Adding a channel: its row here, at the channel's place, with its
// decoding (ssm_channels.cpp); SSM_ADDRESS_COUNT (ssm.hpp) grows by its
// addresses.
#pragma once

#include "core/channels.hpp"
#include "ecu/ecu_protocol.hpp"

#include <array>
#include <cstdint>

// A channel's value from its own answer bytes (one per address, in the order
// of the row's addresses). Channels computed from others read them from the
// sample, whose earlier channels are already decoded.
using SsmDecoder = double (*)(const std::uint8_t* bytes, const EcuSample& decoded);

struct SsmChannelRow {
    Channel channel;
    std::array<std::uint32_t, 2> addresses;  // ECU addresses, 24 bits each
    int address_count;                       // 0: computed from other channels
    SsmDecoder decode;
};

// The decodings of the rows (ssm_channels.cpp).
double SSM_decode_rpm(const std::uint8_t* bytes, const EcuSample& decoded);
double SSM_decode_throttle(const std::uint8_t* bytes, const EcuSample& decoded);
double SSM_decode_vehicle(const std::uint8_t* bytes, const EcuSample& decoded);
double SSM_decode_boost(const std::uint8_t* bytes, const EcuSample& decoded);
double SSM_decode_temperature(const std::uint8_t* bytes, const EcuSample& decoded);
double SSM_decode_battery(const std::uint8_t* bytes, const EcuSample& decoded);
double SSM_decode_maf(const std::uint8_t* bytes, const EcuSample& decoded);
double SSM_decode_afr(const std::uint8_t* bytes, const EcuSample& decoded);
double SSM_decode_fuel(const std::uint8_t* bytes, const EcuSample& decoded);

// In core's order, which is the order of the addresses in the request.
inline constexpr std::array<SsmChannelRow, CHANNEL_COUNT> SSM_CHANNELS = {{
    {Channel::rpm, {0x00000E, 0x00000F}, 2, SSM_decode_rpm},
    {Channel::throttle, {0x000015}, 1, SSM_decode_throttle},
    {Channel::vehicle, {0x000010}, 1, SSM_decode_vehicle},
    {Channel::boost, {0x000024}, 1, SSM_decode_boost},
    {Channel::coolant, {0x000008}, 1, SSM_decode_temperature},
    {Channel::intakeair, {0x000012}, 1, SSM_decode_temperature},
    {Channel::battery, {0x00001C}, 1, SSM_decode_battery},
    {Channel::maf, {0x000013, 0x000014}, 2, SSM_decode_maf},
    {Channel::afr, {0x000046}, 1, SSM_decode_afr},
    {Channel::fuel, {}, 0, SSM_decode_fuel},
}};

static_assert(ECU_covers_channels(SSM_CHANNELS), "SSM reads every channel of core's table, in its order");
// Fuel economy is computed from channels decoded before it.
static_assert(Channel::fuel > Channel::vehicle && Channel::fuel > Channel::maf && Channel::fuel > Channel::afr);
