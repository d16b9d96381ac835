// The typed settings: each key's conversion and rule, read once from the
// table into the record of the part that uses it.
#include "config_fixture.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Turns a channel into the index of its entry in overlay.meters; a scoped enumeration does not
// convert by itself.
std::size_t at(Channel channel) { return static_cast<std::size_t>(channel); }

}  // namespace

// Each case overrides one key in an otherwise usable configuration and looks at one field of the
// resulting records. A key can appear several times, either to probe its limits or because it
// feeds two fields: RECORD_FPS of 33.3 arrives as 33 in pace_interval_ms and as 33.3 in
// interval_ms, so the key holds milliseconds per frame and not a rate.
TEST(Settings, EachKeyByItsRule)
{
    struct Case {
        const char* key;
        const char* value;
        // Brings flags, integers and reals to one type so that a single comparison serves all
        // cases; a true flag becomes 1 and a false one 0.
        std::function<double(const Settings&)> read;
        double expected;
    };
    // The switch values are picked where the rules part: 2 turns ECU_LOG on but leaves ECU_USE
    // off. METER_BOOST_TYPE is different again, as -1 still selects the gauge and only 0 is shown
    // to clear it.
    const Case cases[] = {
        // Switches: some are on at exactly 1, some above 0, the camera at 1 or more.
        {"ECU_USE", "1", [](const Settings& s) { return s.ecu.use; }, true},
        {"ECU_USE", "2", [](const Settings& s) { return s.ecu.use; }, false},
        {"ECU_LOG", "2", [](const Settings& s) { return s.ecu.log; }, true},
        {"ECU_LOG", "-1", [](const Settings& s) { return s.ecu.log; }, false},
        {"CAMERA_USE", "2", [](const Settings& s) { return s.camera.use; }, true},
        {"CAMERA_USE", "0", [](const Settings& s) { return s.camera.use; }, false},
        {"RECORD_USE", "2", [](const Settings& s) { return s.record.use; }, false},
        {"VIEWER_USE", "1", [](const Settings& s) { return s.viewer.use; }, true},
        {"VIEWER_USE", "3", [](const Settings& s) { return s.viewer.use; }, false},
        {"MISSION_USE", "7", [](const Settings& s) { return s.overlay.gear_use; }, true},
        {"LAPTIME_USE", "-3", [](const Settings& s) { return s.overlay.lap_timer_use; }, false},
        {"METER_BOOST_USE", "1", [](const Settings& s) { return s.overlay.meters[at(Channel::boost)].use; }, true},
        {"METER_BOOST_TYPE", "0", [](const Settings& s) { return s.overlay.meters[at(Channel::boost)].gauge; }, false},
        {"METER_BOOST_TYPE", "-1", [](const Settings& s) { return s.overlay.meters[at(Channel::boost)].gauge; }, true},
        // Numbers: integers stop at the first other character, reals read on.
        {"RECORD_FPS", "33.3", [](const Settings& s) { return s.record.pace_interval_ms; }, 33},
        {"RECORD_FPS", "33.3", [](const Settings& s) { return s.record.interval_ms; }, 33.3},
        {"SCREEN_SIZE_X", "640.7", [](const Settings& s) { return s.overlay.screen_width; }, 640},
        {"SCREEN_SIZE_X", "640.7", [](const Settings& s) { return s.overlay.screen_width_real; }, 640.7},
        {"VIEWER_FPS", "40abc", [](const Settings& s) { return s.overlay.frame_interval_ms; }, 40},
        {"METER_FUEL_CIRCLE_X", "-7", [](const Settings& s) { return s.overlay.meters[at(Channel::fuel)].x; }, -7},
        {"METER_RPM_CIRCLE_FONT", "0.75",
         [](const Settings& s) { return s.overlay.meters[at(Channel::rpm)].font_scale; }, 0.75},
        {"MISSION_FIFTH", "0.8", [](const Settings& s) { return s.ecu.car.gear_ratios[4]; }, 0.8},
        {"LAPTIME_LAP_Y", "90", [](const Settings& s) { return s.overlay.lap_last.y; }, 90},
        // Colours stay as written: the palette and the banner convert them.
        {"METER_CIRCLE_MIN_RED", "300",
         [](const Settings& s) { return s.overlay.color(PaletteEntry::circle_min).red; }, 300},
        {"CAMERA_0_FLIP", "257", [](const Settings& s) { return s.overlay.camera_flip; }, 257},
        {"CAMERA_0_SIZE_Y", "480", [](const Settings& s) { return s.camera.height; }, 480},
        {"ECU_PORT", "12", [](const Settings& s) { return s.ecu.port_number; }, 12},
    };
    for (const Case& c : cases) {
        // Settings are built anew for each case, so an override never reaches the next one.
        Settings settings = settings_with({{c.key, c.value}});
        EXPECT_DOUBLE_EQ(c.read(settings), c.expected) << c.key << "=" << c.value;
    }
}

// The single DEBUG key must reach all four records alike. Level 2 shows threads and exchanges but
// stops short of packets, which pins the level from both sides.
TEST(Settings, OneDebugLevelForEveryPart)
{
    Settings settings = settings_with({{"DEBUG", "2"}});
    // The braces copy the four members into a temporary list, which lives until the loop ends.
    for (const Diagnostics& debug :
         {settings.ecu.debug, settings.camera.debug, settings.overlay.debug, settings.record.debug}) {
        EXPECT_TRUE(debug.shows(DEBUG_THREADS));
        EXPECT_TRUE(debug.shows(DEBUG_EXCHANGES));
        EXPECT_FALSE(debug.shows(DEBUG_PACKETS));
    }
}

// A misspelt name in the program gives 0 and leaves its name behind, so the caller has to look at
// unknown_key to tell that 0 from a real one.
TEST(Settings, ANameThatIsNoKeyIsReportedNotRead)
{
    TempFile file(complete_config({{"ECU_PORT", "3"}}));
    ConfigTable table;
    ASSERT_EQ(table.load(file.path()), 1);
    std::string unknown_key;
    // The reader keeps hold of unknown_key and writes to it during later reads, so the string has
    // to outlive the reader.
    SettingsReader read(table, unknown_key);
    EXPECT_EQ(read.integer("ECU_PORT"), 3);
    EXPECT_EQ(unknown_key, "");
    EXPECT_EQ(read.integer("ECU_PORTS"), 0);
    // Also unknown, but it must not replace ECU_PORTS, which was recorded by the read before.
    EXPECT_EQ(read.integer("ECU_PORTX"), 0);
    EXPECT_EQ(unknown_key, "ECU_PORTS") << "the first one is kept";
}
