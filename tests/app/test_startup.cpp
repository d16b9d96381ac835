// The start-up's reading of the configuration: a key a subsystem's reader
// asks for that its own table lacks ends the program with status 1 and its
// message.
#include "app/app.hpp"
#include "settings_fixture.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

Settings read_with_a_key_its_table_lacks(const ConfigTable& table, std::string& unknown_key)
{
    ReadProblems problems;
    SettingsReader read(table, ECU_key_table(), problems);
    read.integer(ConfigKey{"ECU_PORT"});
    read.integer(ConfigKey{"RECORD_FPS"});  // the recording's, though the file has it
    read.integer(ConfigKey{"ECU_PORTX"});   // only the first is named
    unknown_key = problems.unknown_key;
    return Settings{};
}

}  // namespace

TEST(ConfigValueDeathTest, AnUnknownNameEndsTheProgramWithStatusOne)
{
    TempFile config(complete_config(SETTINGS_key_table()));
    // The message goes to standard output; route it where the death test looks.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            Settings settings;
            std::exit(APP_read_settings(config.path(), settings, read_with_a_key_its_table_lacks));
        },
        testing::ExitedWithCode(1), "CFG_value\\(\\) : Can't find RECORD_FPS\n");
}

TEST(StartupSettings, ACompleteFileReadsWithoutAnUnknownName)
{
    TempFile config(complete_config(SETTINGS_key_table(), {{"ECU_PORT", "3"}, {"RECORD_FPS", "33.3"}}));
    Settings settings;
    ASSERT_EQ(APP_read_settings(config.path(), settings), EXIT_NORMAL);
    EXPECT_EQ(settings.ecu.port_number, 3);
    EXPECT_EQ(RECORD_pace_interval_ms(settings.record.interval_ms), 33u);
    EXPECT_DOUBLE_EQ(settings.record.interval_ms, 33.3);
}
