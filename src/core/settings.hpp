// The settings, typed: the configuration file read once at start into one
// record per subsystem, which each subsystem receives when it is built.
// Nothing looks a key up by name after this.
//
// The conversions and rules of each key are applied here, in one place:
// which value switches a part on, and which key is read as an integer, as a
// real number or as both.
#pragma once

#include "core/channels.hpp"
#include "core/config.hpp"
#include "core/diagnostics.hpp"
#include "core/geo.hpp"

#include <array>
#include <optional>
#include <string>

// A value the program could only fail with: its key and why.
struct ValueError {
    std::string key;
    std::string reason;
};

// Says on standard output that a value cannot be used, as every refused
// value is said: "Value error of configuration file : KEY (reason)".
void SETTINGS_print_value_error(const ValueError& error);

// The car, for the gear estimate.
struct CarSettings {
    double tire_width_mm = 0;       // MISSION_TIRE_WIDTH
    double tire_flat_percent = 0;   // MISSION_TIRE_FLAT
    double tire_inch = 0;           // MISSION_TIRE_INCH
    std::array<double, 6> gear_ratios{};  // MISSION_FIRST to MISSION_SIXTH
    double final_ratio = 0;         // MISSION_FINAL_GEAR_RATIO
};

struct EcuSettings {
    bool use = false;        // ECU_USE exactly 1
    int port_number = 0;     // ECU_PORT
    bool log = false;        // ECU_LOG greater than 0
    bool gps_columns = false;  // GPS_USE 1: the log's five GPS and lap columns
    CarSettings car;
    Diagnostics debug;
};

// The GPS receiver, served by gpsd, and the start/finish line.
struct GpsSettings {
    bool use = false;        // GPS_USE 1 (optional key; 0 when left out)
    bool line_set = false;   // the four GPS_LINE_ keys given: laps are timed from GPS
    GeoPoint line_a;         // GPS_LINE_A_LAT, GPS_LINE_A_LON
    GeoPoint line_b;         // GPS_LINE_B_LAT, GPS_LINE_B_LON
    Diagnostics debug;
};

// One meter's keys.
struct MeterSettings {
    bool use = false;     // _USE greater than 0
    bool gauge = false;   // _TYPE other than 0 (0 is a numeric readout)
    int x = 0;            // _CIRCLE_X, pixels
    int y = 0;            // _CIRCLE_Y
    int size = 0;         // _CIRCLE_SIZE, the gauge's radius
    double font_scale = 0;  // _CIRCLE_FONT
};

// A colour as its three keys hold it, unconverted: the palette keeps each
// component modulo 256, the banner takes them as they are.
struct ColorSetting {
    int red = 0;
    int green = 0;
    int blue = 0;
};

// An outlined text's scale and origin.
struct TextSetting {
    double font_scale = 0;
    int x = 0;
    int y = 0;
};

struct OverlaySettings {
    std::array<MeterSettings, CHANNEL_COUNT> meters;  // in the channel table's order
    std::array<ColorSetting, PALETTE_SIZE> palette;   // by PaletteEntry
    bool gear_use = false;       // MISSION_USE greater than 0
    TextSetting gear;            // MISSION_FONT, MISSION_X, MISSION_Y
    bool lap_timer_use = false;  // LAPTIME_USE greater than 0
    TextSetting lap_total;       // LAPTIME_TOTAL_FONT, _X, _Y
    TextSetting lap_last;        // LAPTIME_LAP_FONT, _X, _Y
    TextSetting lap_best;        // LAPTIME_BEST_FONT, _X, _Y (optional: below the L line)
    TextSetting lap_delta;       // LAPTIME_DELTA_FONT, _X, _Y (optional: below the B line)
    int screen_width = 0;        // SCREEN_SIZE_X, pixels
    int screen_height = 0;       // SCREEN_SIZE_Y
    double screen_width_real = 0;   // the same two keys read as real numbers,
    double screen_height_real = 0;  // for the banner's text scale
    int viewer_width = 0;        // VIEWER_SIZE_X
    int viewer_height = 0;       // VIEWER_SIZE_Y
    int frame_interval_ms = 0;   // VIEWER_FPS: least time between two composed pictures
    int camera_flip = 0;         // CAMERA_0_FLIP
    Diagnostics debug;

    const ColorSetting& color(PaletteEntry entry) const { return palette[static_cast<std::size_t>(entry)]; }
};

struct CameraSettings {
    bool use = false;   // CAMERA_USE 1 or more
    int device = 0;     // CAMERA_0_DEVICE
    int width = 0;      // CAMERA_0_SIZE_X
    int height = 0;     // CAMERA_0_SIZE_Y
    Diagnostics debug;
};

struct RecordSettings {
    bool use = false;            // RECORD_USE exactly 1
    std::string codec;           // RECORD_CODEC
    int width = 0;               // RECORD_SIZE_X
    int height = 0;              // RECORD_SIZE_Y
    double interval_ms = 0;      // RECORD_FPS as a real number: the file's rate
    int pace_interval_ms = 0;    // RECORD_FPS as an integer: the thread's pace
    std::string interval_text;   // RECORD_FPS as written, for messages
    Diagnostics debug;
};

// The microphone, recorded into the video file.
struct SoundSettings {
    bool use = false;          // MIC_USE exactly 1 (and a recording)
    std::string codec;         // MIC_CODEC: empty (by the file's container), AAC, OPUS, MP3 or PCM
    int sampling_hz = 0;       // MIC_SAMPLING; 0 or empty: 48000
    int bitrate_kbps = 0;      // MIC_BITRATE; 0 or empty: the codec's default
    int channels = 0;          // MIC_CHANNEL: 1 or 2
    std::string sampling_text; // the three numbers as written, for messages
    std::string bitrate_text;
    std::string channels_text;
    Diagnostics debug;

    // The rate asked for, with 0 meaning the default.
    int rate_hz() const { return sampling_hz > 0 ? sampling_hz : DEFAULT_RATE_HZ; }
    static constexpr int DEFAULT_RATE_HZ = 48000;
};

struct ViewerSettings {
    bool use = false;  // VIEWER_USE exactly 1: showing from the start
    int width = 0;     // VIEWER_SIZE_X
    int height = 0;    // VIEWER_SIZE_Y
};

struct Settings {
    EcuSettings ecu;
    CameraSettings camera;
    OverlaySettings overlay;
    RecordSettings record;
    SoundSettings sound;
    ViewerSettings viewer;
    GpsSettings gps;
    // The first value of an optional key that cannot be used; nothing when
    // every value is right. The entry refuses the file with it.
    std::optional<ValueError> refusal;
};

// Limits of the new keys' values.
inline constexpr double GPS_LINE_MIN_M = 2.0;     // the line's two points at least this far apart
inline constexpr double GPS_LINE_MAX_M = 500.0;   // and at most this: a line spans one track's width
inline constexpr double LAPTIME_FONT_MAX = 10.0;  // text scales above 0 and up to this
inline constexpr int LAPTIME_POSITION_LIMIT = 100000;  // positions within this many pixels of 0
// A lap timer line's height per unit of text scale (the triplex face's
// capitals and their gap), when the T and L lines give no spacing.
inline constexpr double LAPTIME_LINE_HEIGHT_PER_SCALE = 36.0;

// Reads values from a loaded table by key name, converted as every key is.
// A name the table does not have is a mistake of this program, not of the
// file: the first such name is kept in unknown_key and read as empty text.
class SettingsReader {
public:
    SettingsReader(const ConfigTable& table, std::string& unknown_key)
        : table_(table), unknown_key_(unknown_key)
    {
    }

    const char* text(const std::string& name);
    int integer(const std::string& name) { return CFG_to_integer(text(name)); }
    double real(const std::string& name) { return CFG_to_real(text(name)); }

    // An optional key: false when the file leaves it out or its value is
    // empty (the default applies).
    bool given(const std::string& name);

private:
    const ConfigTable& table_;
    std::string& unknown_key_;
};

// Strict readings of an optional key's value: the whole text must be the
// number (no trailing characters), finite, and within the bounds.
bool SETTINGS_parse_real(const char* text, double& value);
bool SETTINGS_parse_integer(const char* text, int& value);

// Reads every setting from a loaded table. unknown_key is left empty unless
// a name was not a key; settings.refusal names a value that cannot be used.
Settings SETTINGS_read(const ConfigTable& table, std::string& unknown_key);

// The largest picture side accepted (8K): larger pictures cannot be
// allocated on the computers the program runs on, and would leave a
// recording without frames.
constexpr int SETTINGS_MAX_PICTURE_SIDE = 8192;

// The first picture size that cannot work: the screen's, and the
// recording's when recording. Nothing when all can.
std::optional<ValueError> SETTINGS_refused_size(const Settings& settings);
