// The ECU's channels, one row each: what a channel is, whatever protocol
// reads it: its column in the log, its start marks, its meter's keys, label
// and scale. Everything that lists the channels (the statistics, the log,
// the configuration keys and the meters) is derived from this table; how
// each protocol reads a channel is that protocol's own table (src/ecu/),
// checked at compile time to cover every row here.
//
// Adding a channel: an enumerator and a row here, and a row in each
// protocol's table. The configuration then has six more meter keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// In table order, which is the order of the meters and of their keys.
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

struct ChannelRow {
    Channel channel;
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

// Reset marks lie beyond the channel's usual range, so the first samples
// move both of them.
inline constexpr std::array<ChannelRow, CHANNEL_COUNT> CHANNELS = {{
    {Channel::rpm, "Engine Speed(rpm)", 0, StatTriple{9000.0, 1000.0, 0.0}, "RPM", "rpm", 0, 10000},
    {Channel::throttle, "Throttle (%)", 1, StatTriple{100.0, 0.0, 0.0}, "THROTTLE", "Throttle", 0, 100},
    {Channel::vehicle, "Vehicle Speed(km/h)", 2, StatTriple{255.0, 0.0, 0.0}, "VEHICLE", "km/h", 0, 255},
    {Channel::boost, "Boost(kg/cm2)", 4, StatTriple{2.0, 0.0, -1.0}, "BOOST", "kg/cm2", -1.0, 1.5},
    {Channel::coolant, "Coolant Temprature(C)", 5, StatTriple{150.0, 0.0, 0.0}, "COOLANT", "Coolant", 0, 150},
    {Channel::intakeair, "IntakeAir Temprature(C)", 6, StatTriple{150.0, 0.0, 0.0}, "INTAKEAIR", "IntakeAir", 0, 80},
    {Channel::battery, "Battery(V)", 10, std::nullopt, "BATTERY", "Battery", 10, 16},
    {Channel::maf, "Mass Air Flow(g/s)", 7, std::nullopt, "MAF", "MAF", 0, 660},
    {Channel::afr, "A/F Sensor(AFR)", 8, std::nullopt, "AFR", "AFR", 0, 30},
    {Channel::fuel, "Fuel(km/L)", 9, std::nullopt, "FUEL", "FUEL", 0, 30},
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
