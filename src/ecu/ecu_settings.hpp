// The ECU link's settings: its keys, and the typed record the link keeps.
#pragma once

#include "core/config_key.hpp"
#include "core/diagnostics.hpp"
#include "core/settings_reader.hpp"

#include <array>
#include <string>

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
    bool fast = false;       // ECU_FAST 1: a read ends when its answer is in
    std::string protocol = "ssm";  // the driver's name in the table of protocols (ecu_protocols.hpp)
    bool gps_columns = false;  // the log's five GPS and lap columns (set by the entry from the GPS's settings)
    CarSettings car;
    Diagnostics debug;
};

// The ECU's keys: the link's required ones, the car's, then the link's
// optional ones.
const KeyTable& ECU_key_table();

EcuSettings ECU_read_settings(SettingsReader& read, Diagnostics debug);
