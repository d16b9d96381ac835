// The wall clock as the log and the video file write it: a monotonic moment
// on the wall clock, its local date and time, and the log's date format.
#include "core/clock.hpp"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(Clock, TheLogDateHasFixedWidthFields)
{
    struct Case {
        LocalTime when;
        const char* text;
    };
    // Milliseconds are padded on the left: 6 is written .006, since .6 would read as 600.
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
    // The previous value is copied before setenv can invalidate it. previous_ stays empty when TZ
    // was not set, which lets the destructor tell that from a TZ set to an empty string.
    explicit TimeZone(const char* zone)
    {
        if (const char* previous = std::getenv("TZ"))
            previous_ = previous;
        setenv("TZ", zone, 1);
        // Makes the C library read TZ again; not every local time function does so by itself.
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
    // In a POSIX zone the number is what must be added to local time to get UTC, so JST-9 is nine
    // hours ahead and EST5 five behind: 23:45:34 in UTC is 18:45:34 there.
    const Case cases[] = {
        {"UTC0", {0, 5}, "1970/01/01 00:00:00.005"},
        {"JST-9", {0, 5}, "1970/01/01 09:00:00.005"},
        {"UTC0", {1797464734, 999}, "2026/12/16 23:45:34.999"},
        {"EST5", {1797464734, 0}, "2026/12/16 18:45:34.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        // Must live through the conversion below; the zone is put back at the end of each round.
        TimeZone zone(c.zone);
        EXPECT_EQ(CLOCK_log_date(CLOCK_local_time(c.when)), c.text);
    }
}

TEST(Clock, AMonotonicMomentOnTheWallClock)
{
    // Whole milliseconds since 1970, so that two moments can be subtracted across a change of
    // second.
    const auto milliseconds = [](const WallClockTime& t) { return std::int64_t{t.seconds} * 1000 + t.millisecond; };
    const std::int64_t now_us = CLOCK_monotonic_us();
    const WallClockTime now = CLOCK_wall_clock_at(now_us);
    const WallClockTime earlier = CLOCK_wall_clock_at(now_us - 2500000);
    // Two readings of the clocks a few microseconds apart, each rounded down
    // to the millisecond.
    EXPECT_NEAR(milliseconds(now) - milliseconds(earlier), 2500, 2);
    // One second of tolerance, as the second may change between the two readings.
    EXPECT_NEAR(static_cast<double>(now.seconds), static_cast<double>(std::time(nullptr)), 1.0);
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LT(now.millisecond, 1000);
}

}  // namespace

TEST(Clock, AStepOfTheWallClockIsSeenOnceAndSlewIsNot)
{
    constexpr std::int64_t S = 1000000;
    struct Look {
        std::int64_t wall_us, monotonic_us, step_us;
    };
    // A step is how far the wall clock moved since the look before, less how far the monotonic
    // clock did; the first look has nothing to compare with and gives 0. Set back an hour: 3601 -
    // 7200 = -3599 s against 1 s, so -3600 s. In the last case a difference of 999999 us gives 0,
    // and the next look, exactly 1 s off, gives 1 s: the remainder from before is not added.
    struct Case {
        const char* legend;
        std::vector<Look> looks;
    } cases[] = {
        {"both clocks running on", {{100 * S, 5 * S, 0}, {101 * S, 6 * S, 0}, {160 * S, 65 * S, 0}}},
        {"the network time arriving: 1970 to 2026",
         {{41 * S, 40 * S, 0}, {42 * S, 41 * S, 0}, {1797000000 * S, 42 * S, 1796999957 * S}, {1797000001 * S, 43 * S, 0}}},
        {"set back an hour", {{7200 * S, 10 * S, 0}, {3601 * S, 11 * S, -3600 * S}}},
        {"a slew of half a millisecond a second", {{100 * S, 0, 0}, {101 * S + 500, S, 0}, {102 * S + 1000, 2 * S, 0}}},
        {"just under a step, then just at one", {{0, 0, 0}, {S + 999999, S, 0}, {2 * S + 999999 + S, 2 * S, S}}},
    };
    for (const Case& c : cases) {
        // Remembers the look before, so the looks of a case go to one watch in order.
        ClockStepWatch watch;
        for (const Look& look : c.looks)
            EXPECT_EQ(watch.look(look.wall_us, look.monotonic_us), look.step_us) << c.legend;
    }
}
