// The wall clock's steps kept beside a drive's log: the log writer fed
// records whose clock readings step (the network time coming to a computer
// that started in 1970, a clock set back by hand) writes the log's line
// from which the dates are on the new clock, the step and the dates on
// either side; no file without a step; one message when the file cannot be
// made, the log going on.
#include "drives/clock_steps.hpp"
#include "drives/log_writer.hpp"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Dates in UTC, so that the expected text does not depend on the machine.
class ClockSteps : public testing::Test {
protected:
    void SetUp() override
    {
        if (const char* tz = std::getenv("TZ"))
            saved_tz_ = tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        folder_ = fs::temp_directory_path() / ("kantrel-clock-steps-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override
    {
        fs::remove_all(folder_);
        if (saved_tz_)
            ::setenv("TZ", saved_tz_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    std::string path() const { return (folder_ / "2026-12-11_14-41-21_000007.clock").string(); }

    std::optional<std::string> saved_tz_;
    fs::path folder_;
};

constexpr std::int64_t START_MONOTONIC_US = 10000000;
constexpr std::int64_t START_OFFSET_US = 71056000;  // the first line at 1970/01/01 00:01:21.256
constexpr std::int64_t LINE_INTERVAL_US = 200000;

// The log's data line `k` (from 1), with the wall clock `shift_us` away from
// where the first line's offset puts it.
EcuLogRecord line_record(int k, std::int64_t shift_us)
{
    EcuLogRecord record;
    record.pass = static_cast<std::uint64_t>(k);
    record.answered = true;
    record.monotonic_us = START_MONOTONIC_US + k * LINE_INTERVAL_US;
    record.wall_us = record.monotonic_us + START_OFFSET_US + shift_us;
    record.local_time = CLOCK_local_time(CLOCK_wall_clock_time(record.wall_us));
    return record;
}

std::string file_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(ClockSteps, TheLogsLineWhereTheClockSteppedIsKeptWithTheStepAndBothDates)
{
    constexpr std::int64_t NETWORK_TIME_US = 1797000000123456;  // 1970 to 2026
    struct Case {
        const char* legend;
        std::vector<std::int64_t> shifts_us;  // the wall clock's shift at each data line
        const char* kept;                      // null: no file
    };
    const Case cases[] = {
        {"no step: no file", {0, 0, 0, 0}, nullptr},
        {"a slew of the clock (half a millisecond a second, and more) is no step", {0, 400, 900, 999000}, nullptr},
        {"the network time comes: the first line on the new clock, both its dates",
         {0, 0, NETWORK_TIME_US, NETWORK_TIME_US},
         "\"Log line\",\"Step (s)\",\"Before\",\"After\"\n"
         "\"4\",\"1797000000.123456\",\"1970/01/01 00:01:21.656\",\"2026/12/11 14:41:21.779\"\n"},
        {"then set back an hour by hand: one line each, the header once",
         {0, 0, NETWORK_TIME_US, NETWORK_TIME_US, NETWORK_TIME_US - 3600000000},
         "\"Log line\",\"Step (s)\",\"Before\",\"After\"\n"
         "\"4\",\"1797000000.123456\",\"1970/01/01 00:01:21.656\",\"2026/12/11 14:41:21.779\"\n"
         "\"6\",\"-3600.000000\",\"2026/12/11 14:41:22.179\",\"2026/12/11 13:41:22.179\"\n"},
    };
    for (const Case& c : cases) {
        fs::remove(path());
        const int log = ::memfd_create("kantrel-log", MFD_CLOEXEC);
        ASSERT_GE(log, 0);
        LogQueue queue;
        for (std::size_t i = 0; i < c.shifts_us.size(); ++i)
            queue.push(line_record(static_cast<int>(i) + 1, c.shifts_us[i]));
        LogWriter writer(LogWriterSettings{false, {}, path()}, queue, log);
        writer.start();
        writer.stop();
        EXPECT_EQ(writer.lines_written(), c.shifts_us.size()) << c.legend;
        if (c.kept == nullptr)
            EXPECT_FALSE(fs::exists(path())) << c.legend;
        else
            EXPECT_EQ(file_text(path()), c.kept) << c.legend;
        ::close(log);
    }
}

TEST_F(ClockSteps, AFileThatCannotBeMadeIsSaidOnceAndTheLogGoesOn)
{
    const std::string nowhere = (folder_ / "gone" / "drive.clock").string();
    const int log = ::memfd_create("kantrel-log", MFD_CLOEXEC);
    LogQueue queue;
    for (int k = 1; k <= 6; ++k)
        queue.push(line_record(k, k >= 3 ? k * 5000000 : 0));  // a step at each line from the third
    testing::internal::CaptureStderr();
    LogWriter writer(LogWriterSettings{false, {}, nowhere}, queue, log);
    writer.start();
    writer.stop();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Drives: can't keep the clock's steps in " + nowhere + ": No such file or directory\n");
    EXPECT_EQ(writer.lines_written(), 6u);
    ::close(log);
}

}  // namespace
