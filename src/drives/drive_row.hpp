// One data line of a drive's log as it is read back: what the reader
// (drives/drive_reader.hpp) gives for each line, and what each column of the
// log's table (drives/log_columns.hpp) reads its field into.
#pragma once

#include "core/geo.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

// The "Last Lap(s)" column of a line.
enum class LoggedLap {
    none,     // empty: no lap closed yet
    untimed,  // the last lap closed has no time (a pass of the line in a GPS outage)
    timed,    // its time is in last_lap_s
};

// One data line of the log.
struct DriveRow {
    std::string date;   // as the log writes it
    double time_s = 0;  // since the first line, on the clock of the drive's start
    bool ecu = true;    // false: a line a GPS fix gave, before the ECU answered or without it (every value empty)
    std::vector<double> values;  // one per value column (DriveLog::value_titles); NaN when empty
    // The GPS columns (only in a log with them): the latest fix when the
    // line was written (so up to one fix interval older than the line's
    // date), its speed over ground, the lap being driven and the last lap.
    std::optional<GeoPoint> position;
    double gps_speed_kmh = std::numeric_limits<double>::quiet_NaN();
    std::optional<std::uint32_t> lap;  // the Lap column: 0 before the first pass, or while the lap timer is stopped
    LoggedLap last_lap = LoggedLap::none;
    double last_lap_s = std::numeric_limits<double>::quiet_NaN();
    // The sector columns (only in a log with them): the sector being driven
    // (0 while none is known) and the last sector's time, read as a lap's.
    std::uint32_t sector = 0;
    LoggedLap last_sector = LoggedLap::none;
    double last_sector_s = std::numeric_limits<double>::quiet_NaN();
};
