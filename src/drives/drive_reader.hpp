// A drive's log read back, for the programs that look at a drive afterwards
// (the report page, exports): its columns, and per line its date laid on the
// clock the drive started with, its values, its position and the lap
// columns. The format is the writer's own (drives/log_columns.hpp); the clock's
// steps kept beside the log (drives/clock_steps.hpp) are taken off the
// dates, so the times run on one clock from the first line to the last, the
// clock the video's FIRST_FRAME_TIME was taken by.
#pragma once

#include "core/geo.hpp"
#include "drives/clock_steps.hpp"
#include "drives/drive_row.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct DriveLog {
    std::vector<std::string> value_titles;  // the columns between Date and the GPS columns
    bool gps_columns = false;
    bool sector_columns = false;            // the two after the GPS columns
    std::vector<DriveRow> rows;             // at least one
    std::vector<ClockStep> clock_steps;     // those taken off the dates
    // The first line's date on the clock of the drive's start. A line's
    // moment in the video is DRIVE_ms_between(FIRST_FRAME_TIME, start_date)
    // / 1000 + its time_s.
    std::string start_date;
    // The file ended in a part line (a crash or a power cut as it was
    // written): that line is left out.
    bool last_line_cut = false;

    // The value column with this title (as the log's header has it, e.g.
    // "Vehicle Speed(km/h)"), if the log has it.
    std::optional<std::size_t> value_column(std::string_view title) const;
};

// A log, or the one reason it cannot be used; a caller says "FILE: error".
struct DriveLogRead {
    std::optional<DriveLog> log;
    std::string error;
};

// Reads the log at `path` and the clock's steps beside it (the same name
// with ".clock" in place of ".csv"), when there are any. Refused, each with
// its reason: a file that cannot be read (the system's reason), that is not
// a Kantrel log (its header differs: which column), that has no data line,
// a line that cannot be read (its number and what is wrong), a clock steps
// file that cannot be used.
DriveLogRead DRIVE_read_log(const std::string& path);

// The same with the clock steps file named (empty: none).
DriveLogRead DRIVE_read_log(const std::string& path, const std::string& clock_steps_path);

// The clock steps file beside a log: DRIVE.csv -> DRIVE.clock.
std::string DRIVE_clock_steps_path(const std::string& log_path);

// Milliseconds from one date to another, both as the log and the video's
// FIRST_FRAME_TIME write them ("2026/12/17 10:00:00.123"), taken as local
// dates and times as they read (no time zone). Nothing when either is not
// such a date.
std::optional<std::int64_t> DRIVE_ms_between(std::string_view from, std::string_view to);
