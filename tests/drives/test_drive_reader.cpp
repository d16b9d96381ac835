// A drive's log read back from real files: the lines the writer makes
// (log_columns) come back as they were written, the clock's steps are taken off
// the dates, and every file that is not a whole Kantrel log is refused with
// its one reason.
#include "drives/clock_steps.hpp"
#include "drives/log_columns.hpp"
#include "drives/drive_reader.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class DriveReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = ::testing::TempDir() + "drive_reader_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = folder_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    std::string folder_;
};

LocalTime at(int hour, int minute, int second, int millisecond)
{
    return LocalTime{2026, 12, 17, hour, minute, second, millisecond};
}

EcuSample sample(double rpm)
{
    EcuSample values;
    values[Channel::rpm] = rpm;
    values[Channel::vehicle] = 100;
    values.gear = 4;
    return values;
}

// The GPS columns of a line; its date and sample are the caller's.
LogLineValues gps(bool fix, std::uint32_t laps_completed, std::uint32_t last_lap_ms, bool timed)
{
    LogLineValues fields;
    fields.position = GpsPosition{fix, 48.261774, 11.432346, fix, 70.9668};
    fields.laps.lap = laps_completed + 1;
    fields.laps.laps_completed = laps_completed;
    fields.laps.last_lap_ms = last_lap_ms;
    fields.laps.last_lap_timed = timed;
    return fields;
}

std::string ecu_line(const LocalTime& when, double rpm, LogLineValues fields)
{
    const EcuSample values = sample(rpm);
    fields.when = when;
    fields.sample = &values;
    return LOG_line(LogShape::gps, fields);
}

std::string fix_line(const LocalTime& when, LogLineValues fields)
{
    fields.when = when;
    return LOG_line(LogShape::gps, fields);
}

std::string plain_line(const LocalTime& when, double rpm)
{
    const EcuSample values = sample(rpm);
    return LOG_line(LogShape::plain, {.when = when, .sample = &values});
}

// A log with GPS columns: two fix lines before the ECU answered, then ECU
// lines, one without a position, the last closing an untimed lap.
std::string gps_log()
{
    return LOG_header(LogShape::gps) + fix_line(at(10, 0, 0, 0), gps(true, 0, 0, true)) +
           fix_line(at(10, 0, 0, 100), gps(true, 0, 0, true)) +
           ecu_line(at(10, 0, 0, 203), 3000, gps(true, 1, 41372, true)) +
           ecu_line(at(10, 0, 0, 406), 3100, gps(false, 1, 41372, true)) +
           ecu_line(at(10, 0, 0, 609), 3200, gps(true, 2, 0, false));
}

std::string plain_log(int lines)
{
    std::string text = LOG_header(LogShape::plain);
    for (int i = 0; i < lines; ++i)
        text += plain_line(at(10, 0, i, 0), 1000 + i);
    return text;
}

}  // namespace

TEST_F(DriveReader, TheWritersLinesComeBackAsWritten)
{
    const DriveLogRead read = DRIVE_read_log(write("drive.csv", gps_log()));
    ASSERT_TRUE(read.log) << read.error;
    const DriveLog& log = *read.log;
    EXPECT_TRUE(log.gps_columns);
    EXPECT_EQ(log.value_titles.size(), static_cast<std::size_t>(CSV_VALUE_COLUMNS));
    EXPECT_EQ(log.start_date, "2026/12/17 10:00:00.000");
    ASSERT_EQ(log.rows.size(), 5u);
    const auto rpm = log.value_column("Engine Speed(rpm)");
    ASSERT_TRUE(rpm);

    const DriveRow& fix_line = log.rows[0];
    EXPECT_FALSE(fix_line.ecu);
    EXPECT_TRUE(std::isnan(fix_line.values[*rpm]));
    ASSERT_TRUE(fix_line.position);
    EXPECT_DOUBLE_EQ(fix_line.position->lat, 48.261774);
    EXPECT_DOUBLE_EQ(fix_line.position->lon, 11.432346);
    EXPECT_NEAR(fix_line.gps_speed_kmh, 70.9668, 1e-6);
    EXPECT_EQ(fix_line.lap, 1u);
    EXPECT_EQ(fix_line.last_lap, LoggedLap::none);

    const DriveRow& ecu_line = log.rows[2];
    EXPECT_TRUE(ecu_line.ecu);
    EXPECT_EQ(ecu_line.date, "2026/12/17 10:00:00.203");
    EXPECT_DOUBLE_EQ(ecu_line.time_s, 0.203);
    EXPECT_DOUBLE_EQ(ecu_line.values[*rpm], 3000);
    EXPECT_EQ(ecu_line.lap, 2u);
    EXPECT_EQ(ecu_line.last_lap, LoggedLap::timed);
    EXPECT_DOUBLE_EQ(ecu_line.last_lap_s, 41.372);

    EXPECT_FALSE(log.rows[3].position) << "no fix: no position";
    EXPECT_TRUE(std::isnan(log.rows[3].gps_speed_kmh));
    EXPECT_EQ(log.rows[4].last_lap, LoggedLap::untimed);
    EXPECT_TRUE(std::isnan(log.rows[4].last_lap_s));
}

TEST_F(DriveReader, ALogWithoutGpsColumns)
{
    const DriveLogRead read = DRIVE_read_log(write("drive.csv", plain_log(3)));
    ASSERT_TRUE(read.log) << read.error;
    EXPECT_FALSE(read.log->gps_columns);
    ASSERT_EQ(read.log->rows.size(), 3u);
    for (const DriveRow& row : read.log->rows) {
        EXPECT_FALSE(row.position);
        EXPECT_FALSE(row.lap);
        EXPECT_EQ(row.last_lap, LoggedLap::none);
    }
    EXPECT_DOUBLE_EQ(read.log->rows[2].time_s, 2.0);
    EXPECT_DOUBLE_EQ(read.log->rows[2].values[*read.log->value_column("Engine Speed(rpm)")], 1002);
}

// The clock set during the drive: the steps beside the log are taken off
// the dates from their lines on, each its own, forwards and back.
TEST_F(DriveReader, TheClocksStepsAreTakenOffTheDates)
{
    std::string text = LOG_header(LogShape::plain);
    const std::int64_t forward_us = 1797000000123456, back_us = -3600000000;
    for (int i = 0; i < 6; ++i) {
        // Lines 2 to 7; the clock stepped before line 4 and again before 6.
        std::int64_t wall_us = 1000000 + i * 200000;
        if (i >= 2)
            wall_us += forward_us;
        if (i >= 4)
            wall_us += back_us;
        text += plain_line(CLOCK_local_time(CLOCK_wall_clock_time(wall_us)), 1000);
    }
    const std::string log_path = write("drive.csv", text);
    write("drive.clock", std::string(CLOCK_STEPS_HEADER) +
                             CLOCK_STEPS_line(4, forward_us, 1000000 + 2 * 200000 + forward_us) +
                             CLOCK_STEPS_line(6, back_us, 1000000 + 4 * 200000 + forward_us + back_us));
    const DriveLogRead read = DRIVE_read_log(log_path);
    ASSERT_TRUE(read.log) << read.error;
    ASSERT_EQ(read.log->clock_steps.size(), 2u);
    ASSERT_EQ(read.log->rows.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(read.log->rows[i].time_s, i * 0.2, 1e-3) << "line " << i + 2;

    const DriveLogRead unstepped = DRIVE_read_log(log_path, "");
    ASSERT_TRUE(unstepped.log);
    EXPECT_GT(unstepped.log->rows[2].time_s, 1e9) << "the dates themselves jump";
}

TEST_F(DriveReader, AFileThatIsNoWholeLogIsRefusedWithItsReason)
{
    const std::string header = LOG_header(LogShape::gps);
    const std::string good = fix_line(at(10, 0, 0, 0), gps(true, 0, 0, true));
    std::string bad_place = good;
    bad_place.replace(bad_place.find("48.261774"), 9, "48.2x1774");
    std::string bad_value = ecu_line(at(10, 0, 0, 203), 3000, gps(true, 1, 41372, true));
    bad_value.replace(bad_value.find("3000.000000"), 11, "3000.0.0000");
    struct Case {
        const char* legend;
        std::string text;  // the log's contents
        std::string clock; // a clock steps file beside it, if not empty
        const char* error; // what the refusal says, in part
    } const cases[] = {
        {"an empty file", "", "", "not a Kantrel log: it is empty"},
        {"another program's CSV", "time,speed\n1,2\n", "", "not a Kantrel log: its first line is not a header"},
        {"a column that differs", "\"Date\",\"Engine Speed(rpm)\",\"Speed\",\n", "",
         "its header's column 3 is \"Speed\" where a Kantrel log has \"Throttle (%)\""},
        {"a header cut short", "\"Date\",\"Engine Speed(rpm)\",\n", "", "its header has 2 columns, a Kantrel log's 12 (17 with GPS, 19 with sectors)"},
        {"binary junk", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10) + "\n\x01\x02", "", "not a Kantrel log"},
        {"a first line of a megabyte", std::string(1 << 20, 'x'), "", "its first line is longer than 65536 bytes"},
        {"the header alone", header, "", "has no data line"},
        {"a place that is no number", header + good + bad_place, "", "line 3 cannot be read: its Latitude \"48.2x1774\" is not a latitude"},
        {"a value that is no number", header + good + good + bad_value, "",
         "line 4 cannot be read: its Engine Speed(rpm) \"3000.0.0000\" is not a number"},
        {"a line of too few fields", header + good + "\"2026/12/17 10:00:00.000\",\"1\",\n" + good, "",
         "line 3 cannot be read: 2 fields where the header has 17"},
        {"a date that is none", header + "\"2026/02/30 10:00:00.000\"" + good.substr(good.find(',')), "",
         "line 2 cannot be read: its Date \"2026/02/30 10:00:00.000\" is not a date"},
        {"half a position", header + "\"2026/12/17 10:00:00.000\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"48.1\",\"\",\"\",\"0\",\"\",\n",
         "", "line 2 cannot be read: it has half a position"},
        {"a line of 70 KB", header + good + "\"" + std::string(70000, '1') + "\",\n" + good, "",
         "line 3 cannot be read: it is longer than 65536 bytes"},
        {"a clock steps file of junk", header + good, "junk\n", "its clock steps file"},
        {"a step going back in lines", header + good,
         std::string(CLOCK_STEPS_HEADER) + "\"5\",\"1.000000\",\"a\",\"b\"\n\"3\",\"1.000000\",\"a\",\"b\"\n",
         "line 3: the log line \"3\" is not a line after the last"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        std::filesystem::remove(folder_ + "/drive.clock");
        if (!c.clock.empty())
            write("drive.clock", c.clock);
        const DriveLogRead read = DRIVE_read_log(write("drive.csv", c.text));
        EXPECT_FALSE(read.log);
        EXPECT_NE(read.error.find(c.error), std::string::npos) << read.error;
    }
}

TEST_F(DriveReader, AFileThatCannotBeReadSaysTheSystemsReason)
{
    EXPECT_EQ(DRIVE_read_log(folder_ + "/none.csv").error, "No such file or directory");
    EXPECT_EQ(DRIVE_read_log(folder_).error, "Is a directory");
    const std::string locked = write("locked.csv", plain_log(2));
    chmod(locked.c_str(), 0);
    if (access(locked.c_str(), R_OK) != 0) {  // root reads it all the same
        EXPECT_EQ(DRIVE_read_log(locked).error, "Permission denied");
    }
}

// A crash or a power cut as the last line was written leaves part of it:
// that part is left out, and said.
TEST_F(DriveReader, APartLineAtTheEndIsLeftOut)
{
    const std::string whole = plain_log(3);
    const DriveLogRead read = DRIVE_read_log(write("drive.csv", whole + whole.substr(whole.rfind("\"2026"), 30)));
    ASSERT_TRUE(read.log) << read.error;
    EXPECT_EQ(read.log->rows.size(), 3u);
    EXPECT_TRUE(read.log->last_line_cut);
}

TEST(DriveDates, MillisecondsBetweenTwoDates)
{
    struct Case {
        const char *from, *to;
        std::optional<std::int64_t> ms;
    } const cases[] = {
        {"2026/12/17 10:00:00.000", "2026/12/17 10:00:00.123", 123},
        {"2026/12/17 10:00:01.000", "2026/12/17 10:00:00.001", -999},
        {"2026/12/31 23:59:59.999", "2027/01/01 00:00:00.000", 1},
        {"2028/02/28 12:00:00.000", "2028/03/01 12:00:00.000", 2 * 86400000LL},
        {"1970/01/01 00:01:21.456", "2026/12/17 08:21:21.579", 1797495600123LL},
        {"2026/02/29 10:00:00.000", "2026/12/17 10:00:00.000", std::nullopt},
        {"2026/12/17 24:00:00.000", "2026/12/17 10:00:00.000", std::nullopt},
        {"2026/12/17 10:00:00", "2026/12/17 10:00:00.000", std::nullopt},
        {"2026/12/17 10:00:00.000", "2026-12-17 10:00:00.000", std::nullopt},
        {"2026/12/17 10:0x:00.000", "2026/12/17 10:00:00.000", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DRIVE_ms_between(c.from, c.to), c.ms) << c.from << " to " << c.to;
}
