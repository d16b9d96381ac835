// The start-up's reading of the configuration: a name the settings ask for
// that is not a key ends the program with status 1 and its message.
#include "../core/config_fixture.hpp"
#include "app/app.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

Settings read_with_a_name_that_is_no_key(const ConfigTable& table, std::string& unknown_key)
{
    SettingsReader read(table, unknown_key);
    read.integer("ECU_PORT");
    read.integer("ECU_PORTS");
    read.integer("ECU_PORTX");  // only the first is named
    return Settings{};
}

}  // namespace

TEST(ConfigValueDeathTest, AnUnknownNameEndsTheProgramWithStatusOne)
{
    TempFile config(complete_config());
    // The message goes to standard output; route it where the death test looks.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            Settings settings;
            std::exit(APP_read_settings(config.path(), settings, read_with_a_name_that_is_no_key));
        },
        testing::ExitedWithCode(1), "CFG_value\\(\\) : Can't find ECU_PORTS\n");
}

TEST(StartupSettings, ACompleteFileReadsWithoutAnUnknownName)
{
    TempFile config(complete_config({{"ECU_PORT", "3"}, {"RECORD_FPS", "33.3"}}));
    Settings settings;
    ASSERT_EQ(APP_read_settings(config.path(), settings), EXIT_NORMAL);
    EXPECT_EQ(settings.ecu.port_number, 3);
    EXPECT_EQ(settings.record.pace_interval_ms, 33);
    EXPECT_DOUBLE_EQ(settings.record.interval_ms, 33.3);
}
