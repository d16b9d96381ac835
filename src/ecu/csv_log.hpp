// The CSV log on standard output: a header line, then one line per pass of
// the polling thread. Its columns are the channel table's (core/channels.hpp)
// in their log order, with the gear estimate after the vehicle speed.
#pragma once

#include "core/clock.hpp"
#include "core/statistics.hpp"

#include <cstdint>
#include <cstdio>

// Each returns false when the line could not be written (a full disk, a
// reader that went away, a closed output), with errno telling why.
bool SSM_csv_header(std::FILE* out);

// One data line: the local time to the millisecond, then the channel values.
// Flushed, so a log piped to a file loses nothing when the power goes.
bool SSM_csv_line(std::FILE* out, const LocalTime& when, const StatRecord& stat);
