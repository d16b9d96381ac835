// The wall clock as the log and the video file write it: a monotonic moment
// on the wall clock, its local date and time, and the log's date format.
#include "core/clock.hpp"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

TEST(Clock, TheLogDateHasFixedWidthFields)
{
    struct Case {
        LocalTime when;
        const char* text;
    };
    const Case cases[] = {
        {{2026, 12, 16, 23, 52, 14, 123}, "2026/12/16 23:52:14.123"},
        {{2027, 1, 2, 3, 4, 5, 6}, "2027/01/02 03:04:05.006"},
        {{1970, 1, 1, 0, 0, 0, 0}, "1970/01/01 00:00:00.000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLOCK_log_date(c.when), c.text);
}

// Sets the time zone for one scope, then puts the previous one back.
class TimeZone {
public:
    explicit TimeZone(const char* zone)
    {
        if (const char* previous = std::getenv("TZ"))
            previous_ = previous;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone()
    {
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> previous_;
};

TEST(Clock, AWallClockMomentInLocalTime)
{
    struct Case {
        const char* zone;
        WallClockTime when;
        const char* text;
    };
    const Case cases[] = {
        {"UTC0", {0, 5}, "1970/01/01 00:00:00.005"},
        {"JST-9", {0, 5}, "1970/01/01 09:00:00.005"},
        {"UTC0", {1797464734, 999}, "2026/12/16 23:45:34.999"},
        {"EST5", {1797464734, 0}, "2026/12/16 18:45:34.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        TimeZone zone(c.zone);
        EXPECT_EQ(CLOCK_log_date(CLOCK_local_time(c.when)), c.text);
    }
}

TEST(Clock, AMonotonicMomentOnTheWallClock)
{
    const auto milliseconds = [](const WallClockTime& t) { return std::int64_t{t.seconds} * 1000 + t.millisecond; };
    const std::int64_t now_us = CLOCK_monotonic_us();
    const WallClockTime now = CLOCK_wall_clock_at(now_us);
    const WallClockTime earlier = CLOCK_wall_clock_at(now_us - 2500000);
    // Two readings of the clocks a few microseconds apart, each rounded down
    // to the millisecond.
    EXPECT_NEAR(milliseconds(now) - milliseconds(earlier), 2500, 2);
    EXPECT_NEAR(static_cast<double>(now.seconds), static_cast<double>(std::time(nullptr)), 1.0);
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LT(now.millisecond, 1000);
}

}  // namespace
