/*
 * Turns a loaded configuration table into one Settings value. Required keys go through
 * SettingsReader's lenient conversions and are stored as they come, while optional keys go through
 * OptionalKeys, which parses strictly, checks a range and falls back to a default. A bad value
 * does not stop the reading: the first unknown name goes to the caller's string and the first
 * unusable optional value to the settings' refusal, so both have to be looked at after
 * SETTINGS_read. The required picture sizes are judged afterwards, by SETTINGS_refused_size on the
 * filled settings.
 */
#include "core/settings.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

// Writes value only on success, so what the caller had there survives a refused text. "1.5" is
// taken; "1.5x" is refused because parsing stops at the x, and "nan", "inf" and "1e999" because
// their results are not finite.
bool SETTINGS_parse_real(const char* text, double& value)
{
    if (text == nullptr || *text == '\0')
        return false;
    // Numbers are read with a decimal point whatever locale the process runs in; under a locale
    // with a decimal comma, plain strtod would stop "1.5" at the point. The locale is made on the
    // first call and kept for the life of the process.
    static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    char* end = nullptr;
    double read = strtod_l(text, &end, c_locale);
    if (end == text || *end != '\0' || !std::isfinite(read))
        return false;
    value = read;
    return true;
}

bool SETTINGS_parse_integer(const char* text, int& value)
{
    if (text == nullptr || *text == '\0')
        return false;
    char* end = nullptr;
    // A successful strtol leaves errno alone, so an old ERANGE would otherwise refuse a good
    // number.
    errno = 0;
    long read = std::strtol(text, &end, 10);
    // ERANGE catches what does not fit a long; the comparisons with the int limits catch what fits
    // a wider long but not an int, such as 3000000000.
    if (end == text || *end != '\0' || errno == ERANGE || read < INT_MIN || read > INT_MAX)
        return false;
    value = static_cast<int>(read);
    return true;
}

void SETTINGS_print_value_error(const ValueError& error)
{
    std::printf("Value error of configuration file : %s (%s)\n", error.key.c_str(), error.reason.c_str());
}

bool SettingsReader::given(const std::string& name)
{
    const char* value = text(name);
    return value != nullptr && *value != '\0';
}

// Returns a pointer into the string the table handed out, so it must not be used once that string
// changes or goes away. A known key without a value reads as empty text and is not reported; only
// a name that is no key is noted, and only the first.
const char* SettingsReader::text(const std::string& name)
{
    const std::string* value = table_.value(name);
    if (value != nullptr)
        return value->c_str();
    if (!table_.is_key(name) && unknown_key_.empty())
        unknown_key_ = name;
    return "";
}

namespace {

CarSettings read_car(SettingsReader& read)
{
    CarSettings car;
    car.tire_width_mm = read.real("MISSION_TIRE_WIDTH");
    car.tire_flat_percent = read.real("MISSION_TIRE_FLAT");
    car.tire_inch = read.real("MISSION_TIRE_INCH");
    // The position in this list is the index into gear_ratios, so the names must stay in gear
    // order and be as many as the array has elements.
    const char* const ratio_keys[] = {"MISSION_FIRST", "MISSION_SECOND", "MISSION_THIRD",
                                      "MISSION_FOURTH", "MISSION_FIFTH", "MISSION_SIXTH"};
    for (std::size_t gear = 0; gear < car.gear_ratios.size(); ++gear)
        car.gear_ratios[gear] = read.real(ratio_keys[gear]);
    car.final_ratio = read.real("MISSION_FINAL_GEAR_RATIO");
    return car;
}

TextSetting read_text(SettingsReader& read, const char* font_key, const char* x_key, const char* y_key)
{
    return TextSetting{read.real(font_key), read.integer(x_key), read.integer(y_key)};
}

// The optional keys' values are checked here; the first that cannot be
// used becomes the settings' refusal.
class OptionalKeys {
public:
    // Keeps references only: the reader and the refusal must outlive this object.
    OptionalKeys(SettingsReader& read, std::optional<ValueError>& refusal) : read_(read), refusal_(refusal) {}

    // Later refusals are dropped, so the order in which the keys are read decides which one is
    // reported.
    void refuse(const std::string& key, const std::string& reason)
    {
        if (!refusal_)
            refusal_ = ValueError{key, reason};
    }

    // 0 or 1; 0 when left out.
    bool flag(const std::string& key)
    {
        if (!read_.given(key))
            return false;
        std::string value = read_.text(key);
        // The text itself is compared, not its number, so "01" is refused although it would parse
        // as 1.
        if (value == "0" || value == "1")
            return value == "1";
        refuse(key, value + " is neither 0 nor 1");
        return false;
    }

    // A real number in [low, high]; `fallback` when left out or refused.
    double real(const std::string& key, double low, double high, double fallback, const char* what,
                bool low_open = false)
    {
        if (!read_.given(key))
            return fallback;
        double value = 0;
        const char* text = read_.text(key);
        // With low_open the lower bound itself is refused: a text scale in (0, 10] takes 10 but
        // not 0, and the reason then reads "0 is no text scale, above 0 and up to 10".
        if (!SETTINGS_parse_real(text, value) || value > high || (low_open ? value <= low : value < low)) {
            char range[96];
            std::snprintf(range, sizeof range, low_open ? "above %g and up to %g" : "%g to %g", low, high);
            refuse(key, std::string(text) + " is no " + what + ", " + range);
            return fallback;
        }
        return value;
    }

    // A whole number from -limit to limit, both ends included; `fallback` when left out or
    // refused. With a limit of 100000, -100000 is taken and 100001 refused.
    int integer(const std::string& key, int limit, int fallback, const char* what)
    {
        if (!read_.given(key))
            return fallback;
        int value = 0;
        const char* text = read_.text(key);
        if (!SETTINGS_parse_integer(text, value) || value < -limit || value > limit) {
            refuse(key, std::string(text) + " is no " + what + ", -" + std::to_string(limit) + " to " +
                            std::to_string(limit));
            return fallback;
        }
        return value;
    }

    bool given(const std::string& key) { return read_.given(key); }

private:
    SettingsReader& read_;
    std::optional<ValueError>& refusal_;
};

// A lap timer line of the optional keys: each key left out takes the
// default's value.
TextSetting read_optional_text(OptionalKeys& keys, const std::string& stem, const TextSetting& fallback)
{
    // The three keys fall back independently, so a file may move a line by its _Y alone. The
    // fallbacks are returned as given, without the range check that the file's values undergo.
    TextSetting text;
    text.font_scale = keys.real(stem + "_FONT", 0, LAPTIME_FONT_MAX, fallback.font_scale, "text scale", true);
    text.x = keys.integer(stem + "_X", LAPTIME_POSITION_LIMIT, fallback.x, "position in pixels");
    text.y = keys.integer(stem + "_Y", LAPTIME_POSITION_LIMIT, fallback.y, "position in pixels");
    return text;
}

// The best-lap and delta lines default below the L line, one line apart
// each: as far apart as the T and L lines are, or, when the L line is not
// below the T line, by the height of the L line's text.
void read_lap_extra_lines(OverlaySettings& overlay, OptionalKeys& keys)
{
    // With T at y 100 and L at y 150 the step is 50, which puts the best line at 200 and the delta
    // line at 250.
    int step = overlay.lap_last.y - overlay.lap_total.y;
    if (step <= 0)
        step = static_cast<int>(std::lround(std::max(overlay.lap_last.font_scale, 0.0) * LAPTIME_LINE_HEIGHT_PER_SCALE));
    TextSetting best_default{overlay.lap_last.font_scale, overlay.lap_last.x, overlay.lap_last.y + step};
    overlay.lap_best = read_optional_text(keys, "LAPTIME_BEST", best_default);
    // Measured from the L line, not from the best line, so moving the best line in the file leaves
    // the delta line's default where it was.
    TextSetting delta_default{overlay.lap_last.font_scale, overlay.lap_last.x, overlay.lap_last.y + 2 * step};
    overlay.lap_delta = read_optional_text(keys, "LAPTIME_DELTA", delta_default);
}

// line_set becomes true only at the end, when all four keys are given and the points are a usable
// distance apart. Each earlier return leaves it false, whatever coordinates have been stored.
GpsSettings read_gps(OptionalKeys& keys, Diagnostics debug)
{
    GpsSettings gps;
    gps.use = keys.flag("GPS_USE");
    gps.debug = debug;
    const char* const line_keys[] = {"GPS_LINE_A_LAT", "GPS_LINE_A_LON", "GPS_LINE_B_LAT", "GPS_LINE_B_LON"};
    // Presence has to be counted from the keys, since a coordinate left out reads as 0, which is
    // also a valid latitude or longitude.
    int given = 0;
    for (const char* key : line_keys)
        given += keys.given(key) ? 1 : 0;
    gps.line_a.lat = keys.real("GPS_LINE_A_LAT", -90, 90, 0, "latitude in degrees");
    gps.line_a.lon = keys.real("GPS_LINE_A_LON", -180, 180, 0, "longitude in degrees");
    gps.line_b.lat = keys.real("GPS_LINE_B_LAT", -90, 90, 0, "latitude in degrees");
    gps.line_b.lon = keys.real("GPS_LINE_B_LON", -180, 180, 0, "longitude in degrees");
    // No line at all is a valid choice and refuses nothing; one to three keys are an error,
    // reported under the first one missing.
    if (given == 0)
        return gps;
    if (given < 4) {
        for (const char* key : line_keys)
            if (!keys.given(key)) {
                keys.refuse(key, "the line needs all four GPS_LINE_ keys");
                break;
            }
        return gps;
    }
    double length_m = GEO_distance_m(gps.line_a, gps.line_b);
    // Written as a negated range so that a NaN length, for which both comparisons are false, is
    // refused too. A coordinate refused above enters the distance as 0, but its own refusal came
    // first and is the one kept.
    if (!(length_m >= GPS_LINE_MIN_M && length_m <= GPS_LINE_MAX_M)) {
        char reason[128];
        std::snprintf(reason, sizeof reason, "the line's points are %.1f m apart, not %g to %g m", length_m,
                      GPS_LINE_MIN_M, GPS_LINE_MAX_M);
        keys.refuse("GPS_LINE_B_LAT", reason);
        return gps;
    }
    gps.line_set = true;
    return gps;
}

OverlaySettings read_overlay(SettingsReader& read, Diagnostics debug)
{
    OverlaySettings overlay;
    for (const ChannelRow& row : CHANNELS) {
        // The channel's own value picks the slot, not the row's place in CHANNELS.
        MeterSettings& meter = overlay.meters[static_cast<std::size_t>(row.channel)];
        meter.use = read.integer(CFG_meter_key(row, MeterKey::use)) > 0;
        meter.gauge = read.integer(CFG_meter_key(row, MeterKey::type)) != 0;
        meter.x = read.integer(CFG_meter_key(row, MeterKey::x));
        meter.y = read.integer(CFG_meter_key(row, MeterKey::y));
        meter.size = read.integer(CFG_meter_key(row, MeterKey::size));
        meter.font_scale = read.real(CFG_meter_key(row, MeterKey::font));
    }
    for (int entry = 0; entry < PALETTE_SIZE; ++entry) {
        auto key = [entry](ColorComponent component) {
            return CFG_palette_key(static_cast<PaletteEntry>(entry), component);
        };
        // Braces evaluate their values from left to right, so the components are read in the order
        // red, green, blue.
        overlay.palette[entry] = ColorSetting{read.integer(key(ColorComponent::red)),
                                              read.integer(key(ColorComponent::green)),
                                              read.integer(key(ColorComponent::blue))};
    }
    overlay.gear_use = read.integer("MISSION_USE") > 0;
    overlay.gear = read_text(read, "MISSION_FONT", "MISSION_X", "MISSION_Y");
    overlay.lap_timer_use = read.integer("LAPTIME_USE") > 0;
    overlay.lap_total = read_text(read, "LAPTIME_TOTAL_FONT", "LAPTIME_TOTAL_X", "LAPTIME_TOTAL_Y");
    overlay.lap_last = read_text(read, "LAPTIME_LAP_FONT", "LAPTIME_LAP_X", "LAPTIME_LAP_Y");
    overlay.screen_width = read.integer("SCREEN_SIZE_X");
    overlay.screen_height = read.integer("SCREEN_SIZE_Y");
    overlay.screen_width_real = read.real("SCREEN_SIZE_X");
    overlay.screen_height_real = read.real("SCREEN_SIZE_Y");
    overlay.viewer_width = read.integer("VIEWER_SIZE_X");
    overlay.viewer_height = read.integer("VIEWER_SIZE_Y");
    overlay.frame_interval_ms = read.integer("VIEWER_FPS");
    overlay.camera_flip = read.integer(CFG_camera_key(0, CameraKey::flip));
    overlay.debug = debug;
    return overlay;
}

}  // namespace

Settings SETTINGS_read(const ConfigTable& table, std::string& unknown_key)
{
    SettingsReader read(table, unknown_key);
    // Read before everything else because each subsystem's record below is given this value.
    const Diagnostics debug(read.integer("DEBUG"));
    Settings settings;
    // Bound to the refusal inside the settings being filled, so the settings must be declared
    // first.
    OptionalKeys optional(read, settings.refusal);

    settings.ecu.use = read.integer("ECU_USE") == 1;
    settings.ecu.port_number = read.integer("ECU_PORT");
    settings.ecu.log = read.integer("ECU_LOG") > 0;
    settings.ecu.car = read_car(read);
    settings.ecu.debug = debug;

    settings.camera.use = read.integer("CAMERA_USE") >= 1;
    settings.camera.device = read.integer(CFG_camera_key(0, CameraKey::device));
    settings.camera.width = read.integer(CFG_camera_key(0, CameraKey::size_x));
    settings.camera.height = read.integer(CFG_camera_key(0, CameraKey::size_y));
    settings.camera.debug = debug;

    settings.overlay = read_overlay(read, debug);
    // Must follow read_overlay, which fills in the T and L lines these defaults are computed from.
    read_lap_extra_lines(settings.overlay, optional);

    settings.gps = read_gps(optional, debug);
    // Must follow read_gps, which decides gps.use.
    settings.ecu.gps_columns = settings.gps.use;

    settings.record.use = read.integer("RECORD_USE") == 1;
    // Stored as a std::string, so the text is copied and the settings do not depend on the table
    // afterwards.
    settings.record.codec = read.text("RECORD_CODEC");
    settings.record.width = read.integer("RECORD_SIZE_X");
    settings.record.height = read.integer("RECORD_SIZE_Y");
    settings.record.interval_ms = read.real("RECORD_FPS");
    settings.record.pace_interval_ms = read.integer("RECORD_FPS");
    settings.record.interval_text = read.text("RECORD_FPS");
    settings.record.debug = debug;

    settings.sound.use = read.integer("MIC_USE") == 1;
    settings.sound.codec = read.text("MIC_CODEC");
    settings.sound.sampling_hz = read.integer("MIC_SAMPLING");
    settings.sound.bitrate_kbps = read.integer("MIC_BITRATE");
    settings.sound.channels = read.integer("MIC_CHANNEL");
    settings.sound.sampling_text = read.text("MIC_SAMPLING");
    settings.sound.bitrate_text = read.text("MIC_BITRATE");
    settings.sound.channels_text = read.text("MIC_CHANNEL");
    settings.sound.debug = debug;

    settings.viewer.use = read.integer("VIEWER_USE") == 1;
    settings.viewer.width = read.integer("VIEWER_SIZE_X");
    settings.viewer.height = read.integer("VIEWER_SIZE_Y");
    return settings;
}

namespace {

// Nothing when the side is usable: 1 and 8192 pass, 0 and 8193 are refused under the given key.
std::optional<ValueError> refused_side(const char* key, int pixels)
{
    if (pixels >= 1 && pixels <= SETTINGS_MAX_PICTURE_SIDE)
        return std::nullopt;
    return ValueError{key, std::to_string(pixels) + " is no picture side from 1 to " +
                               std::to_string(SETTINGS_MAX_PICTURE_SIDE) + " pixels"};
}

}  // namespace

std::optional<ValueError> SETTINGS_refused_size(const Settings& settings)
{
    if (auto refused = refused_side("SCREEN_SIZE_X", settings.overlay.screen_width))
        return refused;
    if (auto refused = refused_side("SCREEN_SIZE_Y", settings.overlay.screen_height))
        return refused;
    // The recording's size counts only when recording is on, so a RECORD_SIZE_X of 0 is no error
    // while it is off.
    if (!settings.record.use)
        return std::nullopt;
    if (auto refused = refused_side("RECORD_SIZE_X", settings.record.width))
        return refused;
    return refused_side("RECORD_SIZE_Y", settings.record.height);
}
