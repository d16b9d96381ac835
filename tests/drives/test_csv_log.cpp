// The drive log's text: the header with and without the GPS columns, the
// data lines from a sample, the lines of fixes without one (the ECU's
// columns empty) and the GPS columns, byte for byte as readers of the logs
// know them.
#include "drives/log_columns.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

const std::string HEADER = "\"Date\",\"Engine Speed(rpm)\",\"Throttle (%)\",\"Vehicle Speed(km/h)\",\"Gear Position\","
                           "\"Boost(kg/cm2)\",\"Coolant Temprature(C)\",\"IntakeAir Temprature(C)\","
                           "\"Mass Air Flow(g/s)\",\"A/F Sensor(AFR)\",\"Fuel(km/L)\",\"Battery(V)\",";

TEST(CsvLog, HeaderWithAndWithoutTheGpsColumns)
{
    EXPECT_EQ(LOG_header(LogShape::plain), HEADER + "\n") << "one percent sign, as it always was";
    EXPECT_EQ(LOG_header(LOG_shape(false, false)), LOG_header(LogShape::plain));
    EXPECT_EQ(LOG_header(LOG_shape(true, false)),
              HEADER + "\"Latitude\",\"Longitude\",\"GPS Speed(km/h)\",\"Lap\",\"Last Lap(s)\",\n");
    EXPECT_EQ(LOG_header(LOG_shape(true, true)), HEADER + "\"Latitude\",\"Longitude\",\"GPS Speed(km/h)\",\"Lap\",\"Last Lap(s)\","
                                               "\"Sector\",\"Last Sector(s)\",\n");
    EXPECT_EQ(LOG_header(LOG_shape(false, true)), LOG_header(LogShape::plain)) << "sectors only with the GPS columns";
}

TEST(CsvLog, DataLines)
{
    EcuSample every{};
    every[Channel::rpm] = 3000.25;
    every[Channel::throttle] = 78.431372549;
    every[Channel::vehicle] = 60;
    every.gear = 3;
    every[Channel::boost] = -1.326610644;
    every[Channel::coolant] = 88;
    every[Channel::intakeair] = -5;
    every[Channel::maf] = 5;
    every[Channel::afr] = 14.7;
    every[Channel::fuel] = INF;
    every[Channel::battery] = 14;
    struct Case {
        const char* legend;
        LocalTime when;
        EcuSample sample;
        const char* expected;
    };
    const Case cases[] = {
        {"nothing decoded: every value zero", {2009, 3, 15, 14, 3, 7, 789}, EcuSample{},
         "\"2009/03/15 14:03:07.789\",\"0.000000\",\"0.000000\",\"0.000000\",\"0\",\"0.000000\","
         "\"0.000000\",\"0.000000\",\"0.000000\",\"0.000000\",\"0.000000\",\"0.000000\",\n"},
        {"every column from its own channel, battery last; milliseconds pad to three digits",
         {2026, 12, 1, 0, 0, 0, 5}, every,
         "\"2026/12/01 00:00:00.005\",\"3000.250000\",\"78.431373\",\"60.000000\",\"3\",\"-1.326611\","
         "\"88.000000\",\"-5.000000\",\"5.000000\",\"14.700000\",\"inf\",\"14.000000\",\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LOG_line(LogShape::plain, {.when = c.when, .sample = &c.sample}), c.expected) << c.legend;
}

TEST(CsvLog, AValueFarOutOfRangeIsPrintedWhole)
{
    // "%f" of 1e300 has some 300 digits: longer than a field usually is.
    EcuSample sample{};
    sample[Channel::rpm] = 1e300;
    const std::string line = LOG_line(LogShape::plain, {.when = {2026, 1, 1, 0, 0, 0, 0}, .sample = &sample});
    std::string field(1, '"');
    field += std::to_string(1e300);
    field += "\",\"0.000000\",";
    EXPECT_GT(field.size(), 300u);
    EXPECT_EQ(line.find(field), std::size_t{26}) << line;
}

TEST(CsvLog, GpsColumnsFollowBattery)
{
    struct Case {
        const char* legend;
        LogShape shape;
        GpsPosition position;
        LogLapColumns laps;
        const char* expected_tail;  // after Battery
    };
    auto running = [](std::uint32_t completed, std::uint32_t last_ms, bool timed) {
        LapTimerView view;
        view.running = true;
        view.laps_completed = completed;
        view.last_lap_ms = last_ms;
        view.last_lap_timed = timed;
        return LOG_lap_columns(view);
    };
    auto with = [](LogLapColumns laps, const SectorProgress& sectors) {
        laps.sectors = sectors;
        return laps;
    };
    const GpsPosition fix{true, 48.2620271234, -11.4312345678, true, 151.23456789};
    const SectorProgress none_known{}, second{2, true, true, 12345}, untimed{3, true, false, 0},
        first_of_lap{1, true, true, 30007};
    const Case cases[] = {
        {"sectors not known yet: sector 0, no last sector", LogShape::sectors, fix, with(running(0, 0, true), none_known),
         "\"48.262027\",\"-11.431235\",\"151.234568\",\"1\",\"\",\"0\",\"\",\n"},
        {"the second sector: the first's time", LogShape::sectors, fix, with(running(1, 83456, true), second),
         "\"48.262027\",\"-11.431235\",\"151.234568\",\"2\",\"83.456\",\"2\",\"12.345\",\n"},
        {"a sector without a time is marked", LogShape::sectors, fix, with(running(1, 83456, true), untimed),
         "\"48.262027\",\"-11.431235\",\"151.234568\",\"2\",\"83.456\",\"3\",\"untimed\",\n"},
        {"a new lap: the last sector of the lap before", LogShape::sectors, fix, with(running(2, 83001, true), first_of_lap),
         "\"48.262027\",\"-11.431235\",\"151.234568\",\"3\",\"83.001\",\"1\",\"30.007\",\n"},
        {"no fix, timer stopped: empty position, lap 0, no last lap", LogShape::gps, GpsPosition{}, LogLapColumns{},
         "\"\",\"\",\"\",\"0\",\"\",\n"},
        {"a fix: six decimals of degrees, the speed as every number; the first lap being driven",
         LogShape::gps, fix, running(0, 0, true), "\"48.262027\",\"-11.431235\",\"151.234568\",\"1\",\"\",\n"},
        {"a fix without speed", LogShape::gps, GpsPosition{true, 1, 2, false, 0}, running(2, 61005, true),
         "\"1.000000\",\"2.000000\",\"\",\"3\",\"61.005\",\n"},
        {"the last lap in seconds with three decimals", LogShape::gps, fix, running(1, 83456, true),
         "\"48.262027\",\"-11.431235\",\"151.234568\",\"2\",\"83.456\",\n"},
        {"a lap without a time is marked", LogShape::gps, fix, running(4, 0, false),
         "\"48.262027\",\"-11.431235\",\"151.234568\",\"5\",\"untimed\",\n"},
    };
    const LocalTime when{2026, 12, 1, 0, 0, 0, 5};
    const EcuSample zero{};
    const std::string without = LOG_line(LogShape::plain, {.when = when, .sample = &zero});
    for (const Case& c : cases) {
        const std::string line = LOG_line(c.shape, {when, &zero, c.position, c.laps});
        ASSERT_EQ(line.compare(0, without.size() - 1, without, 0, without.size() - 1), 0) << c.legend;
        EXPECT_EQ(line.substr(without.size() - 1), c.expected_tail) << c.legend;
    }
}

// Before the ECU's first answer, and without the ECU, a fix gives a line:
// eleven empty value columns, the gear's included, then the GPS columns.
TEST(CsvLog, AFixLineLeavesTheEcuColumnsEmpty)
{
    LapTimerView second_lap;
    second_lap.running = true;
    second_lap.laps_completed = 1;
    second_lap.last_lap_ms = 83456;
    second_lap.last_lap_timed = true;
    const GpsPosition fix{true, 48.2620271234, -11.4312345678, true, 151.23456789};
    const std::string empty_values = "\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",";
    EXPECT_EQ(LOG_line(LogShape::gps, {{2026, 12, 1, 0, 0, 0, 5}, nullptr, fix, LOG_lap_columns(second_lap)}),
              "\"2026/12/01 00:00:00.005\"," + empty_values +
                  "\"48.262027\",\"-11.431235\",\"151.234568\",\"2\",\"83.456\",\n");
}

}  // namespace
