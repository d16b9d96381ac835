// The drive's CSV log, the text of its lines: a header line, then one line
// per pass of the ECU link (before the ECU's first answer, and without the
// ECU, one per GPS fix with the ECU's columns empty). Its columns are
// drives/log_columns.hpp's table: the value columns, with GPS_USE 1 the
// GPS and lap columns after them, with sectors on as well the sector
// columns.
#pragma once

#include "core/clock.hpp"
#include "core/log_queue.hpp"
#include "drives/log_columns.hpp"

#include <optional>
#include <string>

// What the GPS columns show on one line; with `sectors`, the sector columns
// too.
struct CsvGpsFields {
    GpsPosition position;
    LogLapColumns laps;
    std::optional<SectorProgress> sectors = std::nullopt;
};

// The log's shape from the settings: sectors only with the GPS columns.
LogShape CSV_shape(bool gps_columns, bool sector_columns);

// The header line, with its line break.
std::string CSV_header(bool gps_columns = false, bool sector_columns = false);

// One data line with its line break: the local time to the millisecond,
// then the sample's values, then, when `gps` is given, the GPS columns.
std::string CSV_line(const LocalTime& when, const EcuSample& sample, const CsvGpsFields* gps = nullptr);

// A line with no ECU sample (the ECU has not answered, or is not used): the
// value columns empty, then the GPS columns.
std::string CSV_fix_line(const LocalTime& when, const CsvGpsFields& gps);
