#include "drives/csv_log.hpp"

namespace {

// A line: the value columns from `sample`, or empty without one; the GPS
// columns when `gps` is given.
std::string line_of(const LocalTime& when, const EcuSample* sample, const CsvGpsFields* gps)
{
    if (gps == nullptr)
        return LOG_line(LogShape::plain, LogLineValues{when, sample, {}, {}});
    LogLineValues line{when, sample, gps->position, gps->laps};
    if (gps->sectors)
        line.laps.sectors = *gps->sectors;
    return LOG_line(CSV_shape(true, gps->sectors.has_value()), line);
}

}  // namespace

LogShape CSV_shape(bool gps_columns, bool sector_columns)
{
    if (!gps_columns)
        return LogShape::plain;
    return sector_columns ? LogShape::sectors : LogShape::gps;
}

std::string CSV_header(bool gps_columns, bool sector_columns)
{
    return LOG_header(CSV_shape(gps_columns, sector_columns));
}

std::string CSV_line(const LocalTime& when, const EcuSample& sample, const CsvGpsFields* gps)
{
    return line_of(when, &sample, gps);
}

std::string CSV_fix_line(const LocalTime& when, const CsvGpsFields& gps) { return line_of(when, nullptr, &gps); }
