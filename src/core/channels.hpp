// The ECU's channels, one row each: where the ECU keeps the channel, how its
// bytes become a value, its column in the log, its start marks, its meter's
// keys, label and scale. Everything that lists the channels (the request,
// the decoding, the statistics, the log, the configuration keys and the
// meters) is derived from this table.
//
// Adding a channel: an enumerator and a row here, and the row's decoding
// function (declared here, written in channels.cpp). The configuration then
// has six more meter keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// In table order, which is the order of the meters, of their keys and of
// the channels' addresses in the ECU's request.
enum class Channel : std::uint8_t { rpm, throttle, vehicle, boost, coolant, intakeair, battery, maf, afr, fuel };

inline constexpr std::size_t CHANNEL_COUNT = 10;

// Minimum, latest value and maximum of a channel since the last reset.
struct StatTriple {
    double min;
    double value;
    double max;
};

// One decoded ECU sample: a value per channel, and the gear estimated from
// the engine and vehicle speeds, 0 (none) to 6.
struct EcuSample {
    std::array<double, CHANNEL_COUNT> values{};
    std::uint8_t gear = 0;

    double& operator[](Channel channel) { return values[static_cast<std::size_t>(channel)]; }
    double operator[](Channel channel) const { return values[static_cast<std::size_t>(channel)]; }
};

// A channel's value from its own answer bytes (one per address, in the order
// of the row's addresses). Channels computed from others read them from the
// sample, whose earlier channels are already decoded.
using ChannelDecoder = double (*)(const std::uint8_t* bytes, const EcuSample& decoded);

struct ChannelRow {
    Channel channel;
    std::array<std::uint32_t, 2> addresses;  // ECU addresses, 24 bits each
    int address_count;                       // 0: computed from other channels
    ChannelDecoder decode;
    const char* csv_title;  // the log's column title
    int csv_column;         // position among the log's value columns
    std::optional<StatTriple> reset_marks;  // none: a reset leaves the channel as it is
    const char* meter_stem;  // the meter's keys are METER_<stem>_...
    const char* label;       // the meter's label
    double scale_low;        // the gauge's scale
    double scale_high;
};

// The gear estimate's column in the log: after the vehicle speed.
inline constexpr int GEAR_CSV_COLUMN = 3;
inline constexpr const char* GEAR_CSV_TITLE = "Gear Position";
inline constexpr int CSV_VALUE_COLUMNS = static_cast<int>(CHANNEL_COUNT) + 1;

// The decodings of the rows (channels.cpp).
double CHANNEL_decode_rpm(const std::uint8_t* bytes, const EcuSample& decoded);
double CHANNEL_decode_throttle(const std::uint8_t* bytes, const EcuSample& decoded);
double CHANNEL_decode_vehicle(const std::uint8_t* bytes, const EcuSample& decoded);
double CHANNEL_decode_boost(const std::uint8_t* bytes, const EcuSample& decoded);
double CHANNEL_decode_temperature(const std::uint8_t* bytes, const EcuSample& decoded);
double CHANNEL_decode_battery(const std::uint8_t* bytes, const EcuSample& decoded);
double CHANNEL_decode_maf(const std::uint8_t* bytes, const EcuSample& decoded);
double CHANNEL_decode_afr(const std::uint8_t* bytes, const EcuSample& decoded);
double CHANNEL_decode_fuel(const std::uint8_t* bytes, const EcuSample& decoded);

// Reset marks lie beyond the channel's usual range, so the first samples
// move both of them.
inline constexpr std::array<ChannelRow, CHANNEL_COUNT> CHANNELS = {{
    {Channel::rpm, {0x00000E, 0x00000F}, 2, CHANNEL_decode_rpm, "Engine Speed(rpm)", 0,
     StatTriple{9000.0, 1000.0, 0.0}, "RPM", "rpm", 0, 10000},
    {Channel::throttle, {0x000015}, 1, CHANNEL_decode_throttle, "Throttle (%)", 1,
     StatTriple{100.0, 0.0, 0.0}, "THROTTLE", "Throttle", 0, 100},
    {Channel::vehicle, {0x000010}, 1, CHANNEL_decode_vehicle, "Vehicle Speed(km/h)", 2,
     StatTriple{255.0, 0.0, 0.0}, "VEHICLE", "km/h", 0, 255},
    {Channel::boost, {0x000024}, 1, CHANNEL_decode_boost, "Boost(kg/cm2)", 4,
     StatTriple{2.0, 0.0, -1.0}, "BOOST", "kg/cm2", -1.0, 1.5},
    {Channel::coolant, {0x000008}, 1, CHANNEL_decode_temperature, "Coolant Temprature(C)", 5,
     StatTriple{150.0, 0.0, 0.0}, "COOLANT", "Coolant", 0, 150},
    {Channel::intakeair, {0x000012}, 1, CHANNEL_decode_temperature, "IntakeAir Temprature(C)", 6,
     StatTriple{150.0, 0.0, 0.0}, "INTAKEAIR", "IntakeAir", 0, 80},
    {Channel::battery, {0x00001C}, 1, CHANNEL_decode_battery, "Battery(V)", 10,
     std::nullopt, "BATTERY", "Battery", 10, 16},
    {Channel::maf, {0x000013, 0x000014}, 2, CHANNEL_decode_maf, "Mass Air Flow(g/s)", 7,
     std::nullopt, "MAF", "MAF", 0, 660},
    {Channel::afr, {0x000046}, 1, CHANNEL_decode_afr, "A/F Sensor(AFR)", 8,
     std::nullopt, "AFR", "AFR", 0, 30},
    {Channel::fuel, {}, 0, CHANNEL_decode_fuel, "Fuel(km/L)", 9,
     std::nullopt, "FUEL", "FUEL", 0, 30},
}};

inline constexpr const ChannelRow& CHANNEL_row(Channel channel)
{
    return CHANNELS[static_cast<std::size_t>(channel)];
}

namespace channel_checks {

constexpr bool rows_in_place()
{
    for (std::size_t i = 0; i < CHANNEL_COUNT; ++i)
        if (static_cast<std::size_t>(CHANNELS[i].channel) != i)
            return false;
    return true;
}

constexpr bool log_columns_each_once()
{
    bool taken[CSV_VALUE_COLUMNS] = {};
    taken[GEAR_CSV_COLUMN] = true;
    for (const ChannelRow& row : CHANNELS) {
        if (row.csv_column < 0 || row.csv_column >= CSV_VALUE_COLUMNS || taken[row.csv_column])
            return false;
        taken[row.csv_column] = true;
    }
    return true;
}

}  // namespace channel_checks

static_assert(channel_checks::rows_in_place(), "each row stands at its channel's place");
static_assert(channel_checks::log_columns_each_once(), "each log column is filled by one channel or the gear");
// Fuel economy is computed from channels decoded before it.
static_assert(Channel::fuel > Channel::vehicle && Channel::fuel > Channel::maf && Channel::fuel > Channel::afr);
