// The drive log's columns as one table (log_columns.cpp): each column's
// title, when the log has it, how a line's value is written and how it is
// read back. The log writer (drives/log_writer.hpp) and the reader
// (drives/drive_reader.hpp) both walk it, so a new column is one row there.
// First the date; then the value columns, placed by the channel table
// (core/channels.hpp: each row's csv_column, the gear's GEAR_CSV_COLUMN);
// then, with GPS_USE 1, the GPS and lap columns; with sectors on as well,
// the sector columns. Every field is quoted and followed by a comma, the
// last one too.
#pragma once

#include "core/clock.hpp"
#include "core/log_queue.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct DriveRow;

// Which columns a log has, each shape those of the one before and more: the
// header shapes a reader accepts.
enum class LogShape { plain, gps, sectors };
inline constexpr LogShape LOG_SHAPES[] = {LogShape::plain, LogShape::gps, LogShape::sectors};

// The log's shape from the settings: the sector columns only with the GPS
// columns.
LogShape LOG_shape(bool gps_columns, bool sector_columns);

// Titles the programs that read a drive look for.
inline constexpr const char* LOG_GPS_SPEED_TITLE = "GPS Speed(km/h)";

// What "Last Lap(s)" holds for a lap that has no time (it began or ended
// with a pass of the line during a GPS outage), and "Last Sector(s)" for
// such a sector (or one whose line was missed).
inline constexpr const char* CSV_UNTIMED_LAP = "untimed";

// What one line shows.
struct LogLineValues {
    LocalTime when;                     // the date column
    const EcuSample* sample = nullptr;  // none: the value columns empty (a line a GPS fix gave)
    GpsPosition position{};
    LogLapColumns laps{};               // the lap and sector columns
};

// The columns of a shape, the date's included.
std::size_t LOG_column_count(LogShape shape);

// A column's title, for a column of the widest shape.
const char* LOG_column_title(std::size_t column);

// How a reader names a shape in its refusals ("with GPS"); empty for plain.
const char* LOG_shape_legend(LogShape shape);

// The header line of a shape, with its line break.
std::string LOG_header(LogShape shape);

// One data line of a shape, with its line break. Numbers are printed in the
// C library's numeric locale (the program sets "C": a decimal point).
std::string LOG_line(LogShape shape, const LogLineValues& line);

// A data line's fields (as many as the shape's columns) into `row`, whose
// values the caller has sized to the value columns and set to NaN, and the
// date as CSV_date_ms gives it; an empty text, or what is wrong with it.
std::string LOG_read_line(LogShape shape, const std::vector<std::string_view>& fields, DriveRow& row,
                          std::int64_t& date_ms);
