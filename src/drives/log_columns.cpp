#include "drives/log_columns.hpp"

#include "drives/csv_fields.hpp"
#include "drives/drive_row.hpp"

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <optional>

namespace {

struct Column;

// A line's field as a column's reader sees it, with its neighbours.
struct FieldRead {
    const std::vector<std::string_view>& fields;
    std::size_t at;
    std::int64_t& date_ms;

    std::string_view field(std::size_t offset = 0) const { return fields[at + offset]; }
    // "its Lap "x" is not a lap number"
    std::string not_a(const char* what, std::size_t offset = 0) const;
};

struct Column {
    const char* title;
    LogShape shape;  // the first shape that has it
    // A value column's channel; none for the gear.
    std::optional<Channel> channel = std::nullopt;
    std::size_t value = 0;  // a value column's place among them
    // Appends the field with its quotes and comma.
    void (*write)(std::string& text, const Column& column, const LogLineValues& line) = nullptr;
    // Reads the field into the row: an empty text, or what is wrong.
    std::string (*read)(const FieldRead& field, const Column& column, DriveRow& row) = nullptr;
};

// printf onto the end of `text`.
__attribute__((format(printf, 2, 3))) void append(std::string& text, const char* format, ...)
{
    char field[512];
    std::va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(field, sizeof field, format, arguments);
    va_end(arguments);
    if (length < 0)
        return;
    if (static_cast<std::size_t>(length) < sizeof field) {
        text.append(field, static_cast<std::size_t>(length));
        return;
    }
    // A number far out of range ("%f" of 1e300 has some 300 digits).
    const std::size_t at = text.size();
    text.resize(at + static_cast<std::size_t>(length) + 1);
    va_start(arguments, format);
    std::vsnprintf(text.data() + at, static_cast<std::size_t>(length) + 1, format, arguments);
    va_end(arguments);
    text.resize(at + static_cast<std::size_t>(length));
}

constexpr const char* EMPTY = "\"\",";

// A time in milliseconds as seconds with three decimals; empty when none
// ended, CSV_UNTIMED_LAP when it has no time.
void append_time(std::string& text, bool ended, bool timed, std::uint32_t time_ms)
{
    if (!ended)
        text += EMPTY;
    else if (!timed)
        append(text, "\"%s\",", CSV_UNTIMED_LAP);
    else
        append(text, "\"%u.%03u\",", static_cast<unsigned>(time_ms / 1000), static_cast<unsigned>(time_ms % 1000));
}

// "Last Lap(s)" and "Last Sector(s)" alike: empty, untimed or seconds.
std::string read_time(const FieldRead& f, const char* what, LoggedLap& logged, double& seconds_out)
{
    if (f.field() == CSV_UNTIMED_LAP) {
        logged = LoggedLap::untimed;
    } else if (!f.field().empty()) {
        const auto seconds = CSV_number(f.field());
        if (!seconds || !std::isfinite(*seconds) || *seconds < 0)
            return f.not_a(what);
        logged = LoggedLap::timed;
        seconds_out = *seconds;
    }
    return {};
}

// A count of up to 32 bits (the lap, the sector).
std::string read_count(const FieldRead& f, const char* what, std::uint32_t& count)
{
    const auto number = CSV_count(f.field());
    if (!number || *number > UINT32_MAX)
        return f.not_a(what);
    count = static_cast<std::uint32_t>(*number);
    return {};
}

// The columns' writers and readers, in the table's order.

void write_date(std::string& text, const Column&, const LogLineValues& line)
{
    append(text, "\"%s\",", CLOCK_log_date(line.when).c_str());
}

std::string read_date(const FieldRead& f, const Column&, DriveRow& row)
{
    const auto date = CSV_date_ms(f.field());
    if (!date)
        return f.not_a("a date");
    f.date_ms = *date;
    row.date = std::string(f.field());
    return {};
}

void write_value(std::string& text, const Column& column, const LogLineValues& line)
{
    if (line.sample == nullptr)
        text += EMPTY;
    else if (column.channel)
        append(text, "\"%f\",", (*line.sample)[*column.channel]);
    else
        append(text, "\"%d\",", static_cast<int>(line.sample->gear));
}

// Any value column holding a number makes the line the ECU's.
std::string read_value(const FieldRead& f, const Column& column, DriveRow& row)
{
    if (f.field().empty())
        return {};
    const auto value = CSV_number(f.field());
    if (!value)
        return f.not_a("a number");
    row.values[column.value] = *value;
    row.ecu = true;
    return {};
}

// Degrees with six decimals (some 10 cm); empty without a fix.
void append_degrees(std::string& text, const GpsPosition& position, double degrees)
{
    if (position.valid)
        append(text, "\"%.6f\",", degrees);
    else
        text += EMPTY;
}

void write_latitude(std::string& text, const Column&, const LogLineValues& line)
{
    append_degrees(text, line.position, line.position.lat);
}

// With the longitude after it: both or neither.
std::string read_latitude(const FieldRead& f, const Column&, DriveRow& row)
{
    if (f.field().empty() != f.field(1).empty())
        return "it has half a position (" + CSV_shown(f.field()) + ", " + CSV_shown(f.field(1)) + ")";
    if (f.field().empty())
        return {};
    const auto latitude = CSV_number(f.field());
    if (!latitude || !(std::fabs(*latitude) <= 90))
        return f.not_a("a latitude");
    row.position = GeoPoint{*latitude, 0};
    return {};
}

void write_longitude(std::string& text, const Column&, const LogLineValues& line)
{
    append_degrees(text, line.position, line.position.lon);
}

std::string read_longitude(const FieldRead& f, const Column&, DriveRow& row)
{
    if (!row.position)
        return {};  // neither, as the latitude found
    const auto longitude = CSV_number(f.field());
    if (!longitude || !(std::fabs(*longitude) <= 180))
        return f.not_a("a longitude");
    row.position->lon = *longitude;
    return {};
}

void write_gps_speed(std::string& text, const Column&, const LogLineValues& line)
{
    if (line.position.valid && line.position.speed_valid)
        append(text, "\"%f\",", line.position.speed_kmh);
    else
        text += EMPTY;
}

std::string read_gps_speed(const FieldRead& f, const Column&, DriveRow& row)
{
    if (f.field().empty())
        return {};
    const auto kmh = CSV_number(f.field());
    if (!kmh || !std::isfinite(*kmh) || *kmh < 0)
        return f.not_a("a speed");
    row.gps_speed_kmh = *kmh;
    return {};
}

void write_lap(std::string& text, const Column&, const LogLineValues& line)
{
    append(text, "\"%u\",", static_cast<unsigned>(line.laps.lap));
}

std::string read_lap(const FieldRead& f, const Column&, DriveRow& row)
{
    std::uint32_t lap = 0;
    std::string fault = read_count(f, "a lap number", lap);
    if (fault.empty())
        row.lap = lap;
    return fault;
}

void write_last_lap(std::string& text, const Column&, const LogLineValues& line)
{
    append_time(text, line.laps.laps_completed > 0, line.laps.last_lap_timed, line.laps.last_lap_ms);
}

std::string read_last_lap(const FieldRead& f, const Column&, DriveRow& row)
{
    return read_time(f, "a lap time", row.last_lap, row.last_lap_s);
}

void write_sector(std::string& text, const Column&, const LogLineValues& line)
{
    append(text, "\"%u\",", static_cast<unsigned>(line.laps.sectors.sector));
}

std::string read_sector(const FieldRead& f, const Column&, DriveRow& row)
{
    return read_count(f, "a sector number", row.sector);
}

void write_last_sector(std::string& text, const Column&, const LogLineValues& line)
{
    const SectorProgress& sectors = line.laps.sectors;
    append_time(text, sectors.last_ended, sectors.last_timed, sectors.last_ms);
}

std::string read_last_sector(const FieldRead& f, const Column&, DriveRow& row)
{
    return read_time(f, "a sector time", row.last_sector, row.last_sector_s);
}

// The columns after the value columns, in order; each shape's after the
// shape before's.
constexpr Column AFTER_VALUES[] = {
    {"Latitude", LogShape::gps, std::nullopt, 0, write_latitude, read_latitude},
    {"Longitude", LogShape::gps, std::nullopt, 0, write_longitude, read_longitude},
    {LOG_GPS_SPEED_TITLE, LogShape::gps, std::nullopt, 0, write_gps_speed, read_gps_speed},
    {"Lap", LogShape::gps, std::nullopt, 0, write_lap, read_lap},
    {"Last Lap(s)", LogShape::gps, std::nullopt, 0, write_last_lap, read_last_lap},
    {"Sector", LogShape::sectors, std::nullopt, 0, write_sector, read_sector},
    {"Last Sector(s)", LogShape::sectors, std::nullopt, 0, write_last_sector, read_last_sector},
};

constexpr std::size_t VALUES = static_cast<std::size_t>(CSV_VALUE_COLUMNS);
constexpr std::size_t ALL = 1 + VALUES + std::size(AFTER_VALUES);

// The whole table: the date, the value columns where the channel table
// places them (the gear where no channel is), the rest.
constexpr std::array<Column, ALL> all_columns()
{
    std::array<Column, ALL> columns{};
    columns[0] = {"Date", LogShape::plain, std::nullopt, 0, write_date, read_date};
    for (std::size_t v = 0; v < VALUES; ++v)
        columns[1 + v] = {GEAR_CSV_TITLE, LogShape::plain, std::nullopt, v, write_value, read_value};
    for (const ChannelRow& row : CHANNELS) {
        const auto v = static_cast<std::size_t>(row.csv_column);
        columns[1 + v] = {row.csv_title, LogShape::plain, row.channel, v, write_value, read_value};
    }
    for (std::size_t k = 0; k < std::size(AFTER_VALUES); ++k)
        columns[1 + VALUES + k] = AFTER_VALUES[k];
    return columns;
}

constexpr std::array<Column, ALL> COLUMNS = all_columns();

constexpr bool shapes_in_order()
{
    for (std::size_t i = 1; i < COLUMNS.size(); ++i)
        if (COLUMNS[i].shape < COLUMNS[i - 1].shape)
            return false;
    return true;
}
static_assert(shapes_in_order(), "each shape's columns follow the shape before's: a shape is a prefix");

std::string FieldRead::not_a(const char* what, std::size_t offset) const
{
    return "its " + std::string(COLUMNS[at + offset].title) + " " + CSV_shown(field(offset)) + " is not " + what;
}

}  // namespace

LogShape LOG_shape(bool gps_columns, bool sector_columns)
{
    if (!gps_columns)
        return LogShape::plain;
    return sector_columns ? LogShape::sectors : LogShape::gps;
}

std::size_t LOG_column_count(LogShape shape)
{
    std::size_t count = 0;
    while (count < COLUMNS.size() && COLUMNS[count].shape <= shape)
        ++count;
    return count;
}

const char* LOG_column_title(std::size_t column) { return COLUMNS[column].title; }

const char* LOG_shape_legend(LogShape shape)
{
    switch (shape) {
    case LogShape::plain:
        return "";
    case LogShape::gps:
        return "with GPS";
    case LogShape::sectors:
        return "with sectors";
    }
    return "";
}

std::string LOG_header(LogShape shape)
{
    std::string text;
    const std::size_t columns = LOG_column_count(shape);
    for (std::size_t i = 0; i < columns; ++i)
        append(text, "\"%s\",", COLUMNS[i].title);
    text += '\n';
    return text;
}

std::string LOG_line(LogShape shape, const LogLineValues& line)
{
    std::string text;
    const std::size_t columns = LOG_column_count(shape);
    for (std::size_t i = 0; i < columns; ++i)
        COLUMNS[i].write(text, COLUMNS[i], line);
    text += '\n';
    return text;
}

std::string LOG_read_line(LogShape shape, const std::vector<std::string_view>& fields, DriveRow& row,
                          std::int64_t& date_ms)
{
    const std::size_t columns = LOG_column_count(shape);
    for (std::size_t i = 0; i < columns; ++i) {
        std::string fault = COLUMNS[i].read(FieldRead{fields, i, date_ms}, COLUMNS[i], row);
        if (!fault.empty())
            return fault;
    }
    return {};
}
