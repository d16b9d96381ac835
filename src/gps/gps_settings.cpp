#include "gps/gps_settings.hpp"

#include <array>
#include <cstdio>

namespace {

constexpr KeyRange LATITUDE{-90, 90, "latitude in degrees"};
constexpr KeyRange LONGITUDE{-180, 180, "longitude in degrees"};

const ConfigKey USE{"GPS_USE", KeyNeed::optional, KeyValue::flag, "0"};
const ConfigKey LINE_A_LAT{"GPS_LINE_A_LAT", KeyNeed::optional, KeyValue::real, "", LATITUDE};
const ConfigKey LINE_A_LON{"GPS_LINE_A_LON", KeyNeed::optional, KeyValue::real, "", LONGITUDE};
const ConfigKey LINE_B_LAT{"GPS_LINE_B_LAT", KeyNeed::optional, KeyValue::real, "", LATITUDE};
const ConfigKey LINE_B_LON{"GPS_LINE_B_LON", KeyNeed::optional, KeyValue::real, "", LONGITUDE};

}  // namespace

const KeyTable& GPS_key_table()
{
    static const KeyTable table{USE, LINE_A_LAT, LINE_A_LON, LINE_B_LAT, LINE_B_LON};
    return table;
}

GpsSettings GPS_read_settings(SettingsReader& read, Diagnostics debug)
{
    GpsSettings gps;
    gps.use = read.flag(USE);
    gps.debug = debug;
    const std::array<const ConfigKey*, 4> line_keys = {&LINE_A_LAT, &LINE_A_LON, &LINE_B_LAT, &LINE_B_LON};
    int given = 0;
    for (const ConfigKey* key : line_keys)
        given += read.given(*key) ? 1 : 0;
    gps.line_a.lat = read.checked(LINE_A_LAT).value_or(0);
    gps.line_a.lon = read.checked(LINE_A_LON).value_or(0);
    gps.line_b.lat = read.checked(LINE_B_LAT).value_or(0);
    gps.line_b.lon = read.checked(LINE_B_LON).value_or(0);
    if (given == 0)
        return gps;
    if (given < 4) {
        for (const ConfigKey* key : line_keys)
            if (!read.given(*key)) {
                read.refuse(*key, "the line needs all four GPS_LINE_ keys");
                break;
            }
        return gps;
    }
    double length_m = GEO_distance_m(gps.line_a, gps.line_b);
    if (!(length_m >= GPS_LINE_MIN_M && length_m <= GPS_LINE_MAX_M)) {
        char reason[128];
        std::snprintf(reason, sizeof reason, "the line's points are %.1f m apart, not %g to %g m", length_m,
                      GPS_LINE_MIN_M, GPS_LINE_MAX_M);
        read.refuse(LINE_B_LAT, reason);
        return gps;
    }
    gps.line_set = true;
    return gps;
}
