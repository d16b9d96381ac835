// The whole configuration: the subsystems' key tables joined for the loader,
// and every subsystem's settings read once at start. The keys themselves,
// their readers and their checks live with the subsystem that uses them.
#pragma once

#include "capture/camera_settings.hpp"
#include "core/config.hpp"
#include "core/config_key.hpp"
#include "ecu/ecu_settings.hpp"
#include "gps/gps_settings.hpp"
#include "overlay/overlay_settings.hpp"
#include "record/record_settings.hpp"

#include <optional>
#include <string>

struct Settings {
    EcuSettings ecu;
    CameraSettings camera;
    OverlaySettings overlay;
    RecordSettings record;
    SoundSettings sound;
    GpsSettings gps;
    // The first value of an optional key that cannot be used; nothing when
    // every value is right. The entry refuses the file with it.
    std::optional<ValueError> refusal;
};

// Every key of a configuration file, in the order files have always had
// (the loader reports missing keys in it): the required ones, then the
// optional ones.
const KeyTable& SETTINGS_key_table();

// True when VERSION is exactly the version this program reads; otherwise
// prints the version error on standard output.
bool SETTINGS_check_version(const ConfigTable& table);

// Reads every subsystem's settings from a table loaded over
// SETTINGS_key_table(). unknown_key is left empty unless a reader asked for
// a key its own table lacks; settings.refusal names a value that cannot be
// used.
Settings SETTINGS_read(const ConfigTable& table, std::string& unknown_key);
