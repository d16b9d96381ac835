/*
 * Declares the configuration keys of the ECU link and the car, and turns their values into one
 * typed record. Each key is a constant used twice: ECU_key_table() lists it, and
 * ECU_read_settings() passes it to the reader to fetch its value. A new key therefore has to be
 * added in both places, along with a field in the record to hold it. The car's values are stored
 * as given, and ECU_gear_estimate() does the arithmetic on them.
 */
#include "ecu/ecu_settings.hpp"

namespace {

const ConfigKey USE{.name = "ECU_USE",
                    .accepts = "a whole number",
                    .description = "1: open the ECU link and poll it; any other value: no ECU (the meters show their "
                                   "start values: engine speed 1000, everything else 0)"};
const ConfigKey PORT{.name = "ECU_PORT",
                     .accepts = "a whole number",
                     .description = "serial port number n of the K-line cable: the device `/dev/ttyUSB<n-1>` (1 is "
                                    "`/dev/ttyUSB0`, the first USB serial adapter); `KANTREL_SERIAL_DEVICE` names "
                                    "the device instead"};
const ConfigKey LOG{.name = "ECU_LOG",
                    .accepts = "a whole number",
                    .description = "greater than 0: write the CSV log (on standard output, or the drive's `.csv` "
                                   "with `--drives`)"};
// Left out: the fixed wait for the answer, as every file had before.
const ConfigKey FAST{.name = "ECU_FAST",
                     .need = KeyNeed::optional,
                     .value = KeyValue::flag,
                     .fallback = "0",
                     .description = "1 ends each block read as soon as the echo and the whole answer are in (up to "
                                    "about 7.8 samples a second instead of 4.9); 0: the fixed 200 ms wait for the "
                                    "answer. Go back to 0 if the ECU's reads keep failing"};
const ConfigKey TIRE_WIDTH{.name = "MISSION_TIRE_WIDTH",
                           .accepts = "a number",
                           .description = "tyre width for the gear estimate, mm (205 in 205/55 R16)"};
const ConfigKey TIRE_FLAT{.name = "MISSION_TIRE_FLAT",
                          .accepts = "a number",
                          .description = "tyre aspect ratio for the gear estimate, percent (55 in 205/55 R16)"};
const ConfigKey TIRE_INCH{.name = "MISSION_TIRE_INCH",
                          .accepts = "a number",
                          .description = "rim diameter for the gear estimate, inches (16 in 205/55 R16)"};

// Here the gear counts from 1 and serves the description alone; the position in RATIOS, which
// counts from 0, decides which ratio the value fills.
ConfigKey ratio_key(const char* name, int gear)
{
    return {.name = name, .accepts = "a number", .description = "gearbox ratio of gear " + std::to_string(gear)};
}

// The gear ratios, first to sixth.
const std::array<ConfigKey, 6> RATIOS = {ratio_key("MISSION_FIRST", 1),  ratio_key("MISSION_SECOND", 2),
                                         ratio_key("MISSION_THIRD", 3),  ratio_key("MISSION_FOURTH", 4),
                                         ratio_key("MISSION_FIFTH", 5),  ratio_key("MISSION_SIXTH", 6)};
const ConfigKey FINAL_RATIO{.name = "MISSION_FINAL_GEAR_RATIO",
                            .accepts = "a number",
                            .description = "final drive ratio"};

}  // namespace

const KeyTable& ECU_key_table()
{
    // Built once, on the first call, and returned by reference from then on; threads that arrive
    // during that first call wait for it to finish.
    static const KeyTable table = [] {
        KeyTable keys{USE, PORT, LOG, TIRE_WIDTH, TIRE_FLAT, TIRE_INCH};
        keys.insert(keys.end(), RATIOS.begin(), RATIOS.end());
        keys.push_back(FINAL_RATIO);
        keys.push_back(FAST);
        return keys;
    }();
    return table;
}

EcuSettings ECU_read_settings(SettingsReader& read, Diagnostics debug)
{
    // The protocol and gps_columns are not read here: they keep their defaults, "ssm" and false,
    // unless the caller sets them.
    EcuSettings ecu;
    // Only exactly 1 turns the link on, so 2 or -1 leaves it off, whereas the log below is on for
    // any positive number.
    ecu.use = read.integer(USE) == 1;
    ecu.port_number = read.integer(PORT);
    ecu.log = read.integer(LOG) > 0;
    ecu.fast = read.flag(FAST);
    // The units stay mixed as on a tyre's sidewall; the gear estimate joins them. For 205/55 R16
    // the diameter is 16 * 25.4 + 205 * 55 / 50 = 631.9 mm.
    ecu.car.tire_width_mm = read.real(TIRE_WIDTH);
    ecu.car.tire_flat_percent = read.real(TIRE_FLAT);
    ecu.car.tire_inch = read.real(TIRE_INCH);
    // Index 0 is first gear in both arrays, the order in which the gear estimate reads them. The
    // bound comes from RATIOS, so gear_ratios must have at least as many places.
    for (std::size_t gear = 0; gear < RATIOS.size(); ++gear)
        ecu.car.gear_ratios[gear] = read.real(RATIOS[gear]);
    ecu.car.final_ratio = read.real(FINAL_RATIO);
    ecu.debug = debug;
    return ecu;
}
