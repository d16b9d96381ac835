#include "report/report_data.hpp"

#include <cmath>

namespace {

nlohmann::json number(double value)
{
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

// Millimetres and milliseconds are all a page can show: rounded, the data
// of a long drive is half the size.
nlohmann::json rounded(double value, double step)
{
    return std::isfinite(value) ? nlohmann::json(std::round(value / step) * step) : nlohmann::json(nullptr);
}

nlohmann::json numbers(const std::vector<double>& values, double step)
{
    nlohmann::json out = nlohmann::json::array();
    for (double value : values)
        out.push_back(rounded(value, step));
    return out;
}

nlohmann::json line_json(const GeoLine& line)
{
    return {{"a", {line.a.lat, line.a.lon}}, {"b", {line.b.lat, line.b.lon}}};
}

}  // namespace

nlohmann::json REPORT_drive_json(const ReportDrive& drive)
{
    nlohmann::json data;
    data["name"] = drive.name;
    data["start"] = drive.start;
    data["duration_s"] = number(drive.duration_s);
    data["distance_m"] = number(drive.distance_m);
    data["top_speed_kmh"] = number(drive.top_speed_kmh);
    if (drive.line) {
        data["line"] = line_json(*drive.line);
        data["line"]["source"] = drive.line_source;
    } else {
        data["line"] = nullptr;
    }
    data["sector_lines"] = nlohmann::json::array();
    for (const GeoLine& line : drive.sector_lines)
        data["sector_lines"].push_back(line_json(line));
    data["sector_count"] = drive.sector_count;
    data["laps"] = nlohmann::json::array();
    for (const ReportLap& lap : drive.laps) {
        nlohmann::json sectors = nlohmann::json::array();
        for (double sector_s : lap.sectors_s)
            sectors.push_back(number(sector_s));
        data["laps"].push_back({{"lap", lap.lap},
                                {"start_s", lap.start_s},
                                {"end_s", lap.end_s},
                                {"time_s", lap.time_s ? nlohmann::json(*lap.time_s) : nlohmann::json(nullptr)},
                                {"untimed", lap.complete && !lap.time_s},
                                {"complete", lap.complete},
                                {"distance_m", number(lap.distance_m)},
                                {"sectors_s", sectors},
                                {"top_kmh", number(lap.top_kmh)},
                                {"low_kmh", number(lap.low_kmh)}});
    }
    data["best_lap"] = drive.best_lap ? nlohmann::json(*drive.best_lap) : nlohmann::json(nullptr);
    data["best_sectors_s"] = nlohmann::json::array();
    for (double sector_s : drive.best_sectors_s)
        data["best_sectors_s"].push_back(number(sector_s));
    data["theoretical_best_s"] = number(drive.theoretical_best_s);
    data["columns"] = nlohmann::json::array();
    for (const ReportColumn& column : drive.columns)
        data["columns"].push_back({{"name", column.name}, {"key", column.key}});
    data["t_s"] = numbers(drive.t_s, 0.001);
    data["values"] = nlohmann::json::array();
    for (const std::vector<double>& column : drive.values)
        data["values"].push_back(numbers(column, 0.001));
    if (drive.positions) {
        // A millionth of a degree is what the log writes: about 0.1 m.
        data["lat"] = numbers(drive.lat, 1e-6);
        data["lon"] = numbers(drive.lon, 1e-6);
        data["lap_distance_m"] = numbers(drive.lap_distance_m, 0.01);
    } else {
        data["lat"] = nullptr;
        data["lon"] = nullptr;
        data["lap_distance_m"] = nullptr;
    }
    data["lap_of_row"] = drive.lap_of_row;
    if (drive.video)
        data["video"] = {{"src", drive.video->src}, {"offset_s", drive.video->offset_s}};
    else
        data["video"] = nullptr;
    return data;
}

nlohmann::json REPORT_summary_json(const ReportDrive& drive)
{
    double best_s = NAN;
    for (const ReportLap& lap : drive.laps)
        if (drive.best_lap && lap.lap == *drive.best_lap && lap.time_s)
            best_s = *lap.time_s;
    return {{"name", drive.name},
            {"start", drive.start},
            {"duration_s", number(drive.duration_s)},
            {"distance_m", number(drive.distance_m)},
            {"laps", drive.laps.size()},
            {"best_lap_s", number(best_s)},
            {"theoretical_best_s", number(drive.theoretical_best_s)},
            {"line", drive.line ? line_json(*drive.line) : nlohmann::json(nullptr)}};
}
