#include "report/report_drive.hpp"

#include "core/channels.hpp"
#include "drives/drive_laps.hpp"
#include "drives/drive_reader.hpp"
#include "drives/log_columns.hpp"

#include <cctype>
#include <filesystem>

namespace {

// The page's name of a log column: the meter's stem of an ECU channel
// (rpm, throttle, vehicle, ...), "gear", "gps_speed".
std::string column_key(const std::string& title)
{
    if (title == GEAR_CSV_TITLE)
        return "gear";
    for (const ChannelRow& row : CHANNELS)
        if (title == row.csv_title) {
            std::string key = row.meter_stem;
            for (char& c : key)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return key;
        }
    std::string key;
    for (char c : title)
        key += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
    return key;
}

double or_nan(const std::optional<double>& value) { return value ? *value : NAN; }

}  // namespace

std::optional<double> REPORT_seconds_between(const std::string& from, const std::string& to)
{
    const std::optional<std::int64_t> ms = DRIVE_ms_between(from, to);
    if (!ms)
        return std::nullopt;
    return static_cast<double>(*ms) / 1000.0;
}

bool REPORT_read_drive(const std::string& log_path, const std::optional<GeoLine>& line, ReportDrive& drive,
                       std::string& error, const std::optional<std::vector<GeoLine>>& sector_lines)
{
    DriveLogRead read = DRIVE_read_log(log_path);
    if (!read.log) {
        error = log_path + ": " + read.error;
        return false;
    }
    const DriveLog& log = *read.log;
    const DriveAnalysis analysis = DRIVE_analyse(log, line, sector_lines);

    drive = ReportDrive{};
    drive.name = std::filesystem::path(log_path).stem().string();
    drive.start = log.start_date;
    drive.duration_s = analysis.duration_s;
    drive.distance_m = analysis.distance_m;
    drive.top_speed_kmh = analysis.top_speed_kmh;
    if (analysis.line) {
        drive.line = *analysis.line;
        drive.line_source = analysis.line_inferred ? "log" : "configuration";
    }
    drive.sector_lines = analysis.sector_lines;
    drive.sector_count = analysis.best_sectors.empty() ? 0 : static_cast<int>(analysis.best_sectors.size());
    for (const DriveLap& lap : analysis.laps) {
        ReportLap shown;
        shown.lap = static_cast<int>(lap.number);
        shown.start_s = lap.start_s;
        shown.end_s = lap.end_s;
        shown.time_s = lap.time_s;
        shown.complete = lap.complete;
        shown.distance_m = lap.distance_m;
        for (const std::optional<double>& sector_s : lap.sectors_s)
            shown.sectors_s.push_back(or_nan(sector_s));
        shown.top_kmh = lap.top_speed_kmh;
        shown.low_kmh = lap.low_speed_kmh;
        drive.laps.push_back(std::move(shown));
    }
    if (analysis.best_lap)
        drive.best_lap = static_cast<int>(analysis.laps[*analysis.best_lap].number);
    for (const BestSector& best : analysis.best_sectors)
        drive.best_sectors_s.push_back(or_nan(best.time_s));
    drive.theoretical_best_s = or_nan(analysis.theoretical_best_s);

    for (const std::string& title : log.value_titles)
        drive.columns.push_back({title, column_key(title)});
    if (log.gps_columns)
        drive.columns.push_back({LOG_GPS_SPEED_TITLE, "gps_speed"});
    const std::size_t rows = log.rows.size();
    drive.values.assign(drive.columns.size(), std::vector<double>(rows, NAN));
    drive.t_s.resize(rows);
    drive.lap_of_row.resize(rows);
    drive.positions = log.gps_columns;
    if (drive.positions) {
        drive.lat.assign(rows, NAN);
        drive.lon.assign(rows, NAN);
        drive.lap_distance_m.assign(rows, NAN);
    }
    for (std::size_t i = 0; i < rows; ++i) {
        const DriveRow& row = log.rows[i];
        drive.t_s[i] = row.time_s;
        for (std::size_t k = 0; k < row.values.size() && k < log.value_titles.size(); ++k)
            drive.values[k][i] = row.values[k];
        drive.lap_of_row[i] = static_cast<int>(analysis.rows[i].lap);
        if (!drive.positions)
            continue;
        drive.values[log.value_titles.size()][i] = row.gps_speed_kmh;
        if (row.position) {
            drive.lat[i] = row.position->lat;
            drive.lon[i] = row.position->lon;
        }
        drive.lap_distance_m[i] = analysis.rows[i].lap_distance_m;
    }
    return true;
}
