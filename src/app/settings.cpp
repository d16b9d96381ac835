#include "app/settings.hpp"

#include "core/version.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

namespace {

// Keys that belong to no subsystem.
const ConfigKey DEBUG_LEVEL{.name = "DEBUG",
                            .accepts = "a whole number",
                            .description = "0: quiet; 1: thread start and loop timing lines on standard error, a line "
                                           "for each recorded frame that shows the same camera frame as the one "
                                           "before (`THREAD_record() repeated camera frame N`) and one for every "
                                           "pass of a GPS line found; 2 and 3: also trace the ECU exchange (3 "
                                           "dumps every packet)"};
const ConfigKey VERSION{.name = "VERSION",
                        .accepts = std::string("`") + VERSION_CONFIG + "`",
                        .description = "the configuration's version: anything else stops the program at start"};

const KeyTable& app_key_table()
{
    static const KeyTable table{DEBUG_LEVEL, VERSION};
    return table;
}

// A file's sections, each the beginning of its keys' names, in the order
// files have always had. Keys of one section from several subsystems keep
// the order of the subsystems below (the gear indicator's MISSION_ keys
// before the car's). GPS_ holds optional keys only, which follow every
// required key.
constexpr std::array<std::string_view, 12> SECTIONS = {"ECU_",   "GPS_",     "MISSION_", "METER_",
                                                       "LAPTIME_", "SCREEN_", "VIEWER_", "CAMERA_",
                                                       "RECORD_",  "MIC_",    "DEBUG",   "VERSION"};

std::size_t section_of(const ConfigKey& key)
{
    for (std::size_t section = 0; section < SECTIONS.size(); ++section)
        if (key.name.starts_with(SECTIONS[section]))
            return section;
    return SECTIONS.size();
}

}  // namespace

const KeyTable& SETTINGS_key_table()
{
    static const KeyTable table = [] {
        KeyTable keys;
        for (const KeyTable* part : {&OVERLAY_key_table(), &ECU_key_table(), &CAMERA_key_table(),
                                     &RECORD_key_table(), &GPS_key_table(), &app_key_table()})
            keys.insert(keys.end(), part->begin(), part->end());
        std::stable_sort(keys.begin(), keys.end(), [](const ConfigKey& a, const ConfigKey& b) {
            if (a.need != b.need)
                return a.need == KeyNeed::required;
            return section_of(a) < section_of(b);
        });
        return keys;
    }();
    return table;
}

bool SETTINGS_check_version(const ConfigTable& table)
{
    const std::string* version = table.value(VERSION.name);
    if (version != nullptr && *version == VERSION_CONFIG)
        return true;
    std::printf("Value error of configuration file : VERSION\n");
    return false;
}

Settings SETTINGS_read(const ConfigTable& table, std::string& unknown_key)
{
    ReadProblems problems;
    SettingsReader app(table, app_key_table(), problems);
    const Diagnostics debug(app.integer(DEBUG_LEVEL));

    Settings settings;
    SettingsReader ecu(table, ECU_key_table(), problems);
    settings.ecu = ECU_read_settings(ecu, debug);
    SettingsReader camera(table, CAMERA_key_table(), problems);
    settings.camera = CAMERA_read_settings(camera, debug);
    // The overlay's optional keys are read before the GPS's: the first
    // refused value is the one named.
    SettingsReader overlay(table, OVERLAY_key_table(), problems);
    settings.overlay = OVERLAY_read_settings(overlay, debug);
    SettingsReader gps(table, GPS_key_table(), problems);
    settings.gps = GPS_read_settings(gps, debug);
    SettingsReader record(table, RECORD_key_table(), problems);
    settings.record = RECORD_read_settings(record, debug);
    settings.sound = RECORD_read_sound_settings(record, debug);

    // What one subsystem's keys tell another.
    settings.ecu.gps_columns = settings.gps.use;
    settings.overlay.camera_flip = settings.camera.flip;
    // With GPS the lap timer times laps by itself: its best lap and delta
    // lines are shown even where their keys are left out.
    settings.overlay.lap_best_shown = settings.overlay.lap_best_shown || settings.gps.use;
    settings.overlay.lap_delta_shown = settings.overlay.lap_delta_shown || settings.gps.use;
    // With sectors the predicted lap is shown too.
    settings.overlay.lap_predict_shown = settings.overlay.lap_predict_shown || settings.gps.sectors_on();

    unknown_key = problems.unknown_key;
    settings.refusal = problems.refusal;
    return settings;
}
