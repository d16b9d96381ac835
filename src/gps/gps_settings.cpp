#include "gps/gps_settings.hpp"

#include <array>
#include <cstdio>
#include <optional>
#include <string>

namespace {

constexpr KeyRange LATITUDE{-90, 90, "latitude in degrees"};
constexpr KeyRange LONGITUDE{-180, 180, "longitude in degrees"};

const ConfigKey USE{.name = "GPS_USE",
                    .need = KeyNeed::optional,
                    .value = KeyValue::flag,
                    .fallback = "0",
                    .description = "1: read fixes from gpsd (`KANTREL_GPSD`, else `localhost:2947`) and add the "
                                   "log's GPS columns; 0: no GPS"};

// A line's key, its name ending in _A_LAT, _A_LON, _B_LAT or _B_LON: the
// range by the co-ordinate. `line` names the line in the description.
ConfigKey line_key(const std::string& name, const std::string& line)
{
    const bool latitude = name.ends_with("LAT");
    const std::string end = name.substr(name.size() - 5, 1);
    return {.name = name,
            .need = KeyNeed::optional,
            .value = KeyValue::real,
            .range = latitude ? LATITUDE : LONGITUDE,
            .description = std::string(latitude ? "latitude" : "longitude") + " of end " + end + " of " + line +
                           ", degrees with a decimal point (" + (latitude ? "north" : "east") +
                           " positive); the line's four keys go together"};
}

const ConfigKey LINE_A_LAT = line_key("GPS_LINE_A_LAT", "the start/finish line");
const ConfigKey LINE_A_LON = line_key("GPS_LINE_A_LON", "the start/finish line");
const ConfigKey LINE_B_LAT = line_key("GPS_LINE_B_LAT", "the start/finish line");
const ConfigKey LINE_B_LON = line_key("GPS_LINE_B_LON", "the start/finish line");

constexpr KeyRange SECTOR_COUNT{0, GPS_SECTORS_MAX, "count of sectors"};
const ConfigKey SECTORS{.name = "GPS_SECTORS",
                        .need = KeyNeed::optional,
                        .value = KeyValue::integer,
                        .fallback = "0",
                        .range = SECTOR_COUNT,
                        .description = "above 0: split each lap into that many sectors of equal distance along the "
                                       "best lap's path; 0: none. Not together with `GPS_SECTOR_` lines"};

// A line's four keys, in this order.
using LineKeys = std::array<ConfigKey, 4>;

// Sector line n's keys, GPS_SECTOR_<n>_A_LAT ... _B_LON.
LineKeys sector_line_keys(int n)
{
    const std::string stem = "GPS_SECTOR_" + std::to_string(n);
    const std::string line = "sector line " + std::to_string(n) + " (it ends sector " + std::to_string(n) + ")";
    return {line_key(stem + "_A_LAT", line), line_key(stem + "_A_LON", line), line_key(stem + "_B_LAT", line),
            line_key(stem + "_B_LON", line)};
}

const std::array<LineKeys, GPS_SECTOR_LINES_MAX>& sector_keys()
{
    static const auto keys = [] {
        std::array<LineKeys, GPS_SECTOR_LINES_MAX> all;
        for (int n = 1; n <= GPS_SECTOR_LINES_MAX; ++n)
            all[static_cast<std::size_t>(n - 1)] = sector_line_keys(n);
        return all;
    }();
    return keys;
}

int keys_given(SettingsReader& read, const LineKeys& keys)
{
    int given = 0;
    for (const ConfigKey& key : keys)
        given += read.given(key) ? 1 : 0;
    return given;
}

// A line from its four keys: nothing when none is given; refused when only
// some are (`whole` says what the line needs), or its ends are too near or
// too far apart.
std::optional<GeoLine> read_line(SettingsReader& read, const LineKeys& keys, const char* whole)
{
    GeoLine line;
    line.a.lat = read.checked(keys[0]).value_or(0);
    line.a.lon = read.checked(keys[1]).value_or(0);
    line.b.lat = read.checked(keys[2]).value_or(0);
    line.b.lon = read.checked(keys[3]).value_or(0);
    const int given = keys_given(read, keys);
    if (given == 0)
        return std::nullopt;
    if (given < 4) {
        for (const ConfigKey& key : keys)
            if (!read.given(key)) {
                read.refuse(key, whole);
                break;
            }
        return std::nullopt;
    }
    const double length_m = GEO_distance_m(line.a, line.b);
    if (!(length_m >= GPS_LINE_MIN_M && length_m <= GPS_LINE_MAX_M)) {
        char reason[128];
        std::snprintf(reason, sizeof reason, "the line's points are %.1f m apart, not %g to %g m", length_m,
                      GPS_LINE_MIN_M, GPS_LINE_MAX_M);
        read.refuse(keys[2], reason);
        return std::nullopt;
    }
    return line;
}

// The sectors: GPS_SECTORS or the lines numbered from 1 without a gap,
// never both, and only with a start/finish line (a sector ends there).
void read_sectors(SettingsReader& read, GpsSettings& gps)
{
    gps.sector_count = static_cast<int>(read.checked(SECTORS).value_or(0));
    std::optional<int> gap;  // the first line left out
    for (int n = 1; n <= GPS_SECTOR_LINES_MAX; ++n) {
        const LineKeys& keys = sector_keys()[static_cast<std::size_t>(n - 1)];
        if (keys_given(read, keys) > 0 && gap) {
            const std::string reason =
                "the sector lines are numbered from 1 without a gap, and GPS_SECTOR_" + std::to_string(n) + "_ is given";
            read.refuse(sector_keys()[static_cast<std::size_t>(*gap - 1)][0], reason);
            return;
        }
        const auto line = read_line(read, keys, "a sector line needs all four of its keys");
        if (line)
            gps.sector_lines.push_back(*line);
        else if (!gap && keys_given(read, keys) == 0)
            gap = n;
    }
    if (gps.sector_count > 0 && !gps.sector_lines.empty()) {
        read.refuse(SECTORS, "sectors of equal distance and GPS_SECTOR_ lines cannot be used together");
        return;
    }
    if (gps.sectors_on() && !gps.line_set)
        read.refuse(gps.sector_count > 0 ? SECTORS : sector_keys()[0][0],
                    "sectors need the start/finish line (the GPS_LINE_ keys)");
}

}  // namespace

const KeyTable& GPS_key_table()
{
    static const KeyTable table = [] {
        KeyTable keys{USE, LINE_A_LAT, LINE_A_LON, LINE_B_LAT, LINE_B_LON, SECTORS};
        for (const LineKeys& line : sector_keys())
            keys.insert(keys.end(), line.begin(), line.end());
        return keys;
    }();
    return table;
}

GpsSettings GPS_read_settings(SettingsReader& read, Diagnostics debug)
{
    GpsSettings gps;
    gps.use = read.flag(USE);
    gps.debug = debug;
    const LineKeys line_keys = {LINE_A_LAT, LINE_A_LON, LINE_B_LAT, LINE_B_LON};
    if (const auto line = read_line(read, line_keys, "the line needs all four GPS_LINE_ keys")) {
        gps.line_a = line->a;
        gps.line_b = line->b;
        gps.line_set = true;
    }
    read_sectors(read, gps);
    return gps;
}
