// The CSV log on standard output: a header line, then one line per pass of
// the polling thread. Its columns are the channel table's (core/channels.hpp)
// in their log order, with the gear estimate after the vehicle speed; with
// GPS_USE 1, five columns follow: the position, the speed over ground, the
// lap being driven and the last lap's time.
#pragma once

#include "core/clock.hpp"
#include "core/gps_state.hpp"
#include "core/laptimer.hpp"
#include "core/statistics.hpp"

#include <cstdint>
#include <cstdio>

// The GPS columns' titles, after Battery.
inline constexpr const char* CSV_GPS_TITLES[] = {"Latitude", "Longitude", "GPS Speed(km/h)", "Lap", "Last Lap(s)"};
// What "Last Lap(s)" holds for a lap that has no time (it began or ended
// with a pass of the line during a GPS outage).
inline constexpr const char* CSV_UNTIMED_LAP = "untimed";

// What the GPS columns show on one line.
struct CsvGpsFields {
    GpsPosition position;
    LapTimerView laps;
};

// Each returns false when the line could not be written (a full disk, a
// reader that went away, a closed output), with errno telling why.
bool SSM_csv_header(std::FILE* out, bool gps_columns = false);

// One data line: the local time to the millisecond, then the channel values,
// then, when `gps` is given, the GPS columns. Flushed, so a log piped to a
// file loses nothing when the power goes.
bool SSM_csv_line(std::FILE* out, const LocalTime& when, const StatRecord& stat,
                  const CsvGpsFields* gps = nullptr);
