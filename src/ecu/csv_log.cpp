/*
 * Turns one sample into a line of quoted CSV cells, and writes the matching header. Both walk the
 * same compile-time column table, so channel titles and values stay in step. The GPS cells are
 * added separately, so the caller must ask for them in the header and on the data lines alike.
 */
#include "ecu/csv_log.hpp"

#include <array>
#include <optional>

namespace {

// What fills each value column: a channel, or the gear when empty.
using Column = std::optional<Channel>;

// Inverts the channel table: slot csv_column gets its channel, and a slot no row claims stays
// empty, which prints as the gear.
constexpr std::array<Column, CSV_VALUE_COLUMNS> log_columns()
{
    std::array<Column, CSV_VALUE_COLUMNS> columns{};
    for (const ChannelRow& row : CHANNELS)
        columns[row.csv_column] = row.channel;
    return columns;
}

constexpr std::array<Column, CSV_VALUE_COLUMNS> COLUMNS = log_columns();

// Flushes the line; false when it or anything before it failed.
bool finish_line(std::FILE* out)
{
    const bool flushed = std::fflush(out) == 0;
    // The stream's error flag is sticky: it catches the callers' unchecked prints, and after one
    // failure later lines return false too until it is cleared.
    return flushed && !std::ferror(out);
}

}  // namespace

bool SSM_csv_header(std::FILE* out, bool gps_columns)
{
    std::fputs("\"Date\",", out);
    for (const Column& column : COLUMNS)
        std::fprintf(out, "\"%s\",", column ? CHANNEL_row(*column).csv_title : GEAR_CSV_TITLE);
    if (gps_columns)
        for (const char* title : CSV_GPS_TITLES)
            std::fprintf(out, "\"%s\",", title);
    std::fputs("\n", out);
    return finish_line(out);
}

bool SSM_csv_line(std::FILE* out, const LocalTime& when, const StatRecord& stat, const CsvGpsFields* gps)
{
    std::fprintf(out, "\"%s\",", CLOCK_log_date(when).c_str());
    for (const Column& column : COLUMNS) {
        if (column)
            std::fprintf(out, "\"%f\",", stat[*column].value);
        else
            std::fprintf(out, "\"%d\",", static_cast<int>(stat.gear));
    }
    if (gps != nullptr) {
        const GpsPosition& position = gps->position;
        // Unknown values become empty quoted cells, so the columns after them keep their place.
        if (position.valid)
            std::fprintf(out, "\"%.6f\",\"%.6f\",", position.lat, position.lon);
        else
            std::fputs("\"\",\"\",", out);
        if (position.valid && position.speed_valid)
            std::fprintf(out, "\"%f\",", position.speed_kmh);
        else
            std::fputs("\"\",", out);
        std::fprintf(out, "\"%u\",", static_cast<unsigned>(gps->laps.lap_number()));
        // Before the first completed lap the cell is empty; a timed lap of 83045 ms prints as
        // 83.045, the milliseconds padded to three digits.
        if (gps->laps.laps_completed == 0)
            std::fputs("\"\",", out);
        else if (!gps->laps.last_lap_timed)
            std::fprintf(out, "\"%s\",", CSV_UNTIMED_LAP);
        else
            std::fprintf(out, "\"%u.%03u\",", static_cast<unsigned>(gps->laps.last_lap_ms / 1000),
                         static_cast<unsigned>(gps->laps.last_lap_ms % 1000));
    }
    std::fprintf(out, "\n");
    return finish_line(out);
}
