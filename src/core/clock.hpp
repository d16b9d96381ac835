// The clock: the millisecond tick counter every loop is paced by, sleeping,
// the wall clock, and the local date and time.
#pragma once

#include <cstdint>
#include <ctime>
#include <stop_token>
#include <string>

// Milliseconds of a monotonic clock as a 32-bit count that wraps after about
// 49.7 days. Differences must be taken as uint32_t so they stay right across
// the wrap.
std::uint32_t CLOCK_tick_ms();

// The tick counter's reading at a moment of CLOCK_monotonic_us (the same
// clock): a record dated by one reading carries its tick from that reading.
constexpr std::uint32_t CLOCK_tick_at(std::int64_t monotonic_us)
{
    return static_cast<std::uint32_t>(monotonic_us / 1000);
}

// Sleeps whole milliseconds; 0 only yields the processor.
void CLOCK_sleep_ms(std::uint32_t duration_ms);

// The same, ending as soon as a stop is requested. True when it is to stop.
bool CLOCK_sleep_ms(std::stop_token stop, std::uint32_t duration_ms);

// Microseconds of the same monotonic clock, for times that must be finer
// than the tick (the frames' and the sound's places in a recording).
std::int64_t CLOCK_monotonic_us();

// The moment a recent tick (within the last 49 days) began, in
// CLOCK_monotonic_us's microseconds.
std::int64_t CLOCK_monotonic_us_of_tick(std::uint32_t tick_ms);

struct LocalTime {
    int year;    // four digits
    int month;   // 1 to 12
    int day;     // 1 to 31
    int hour;    // 0 to 23
    int minute;
    int second;
    int millisecond = 0;  // of the same reading as the second
};

// A moment of the wall clock: seconds since the epoch and the millisecond.
struct WallClockTime {
    std::time_t seconds = 0;
    int millisecond = 0;
};

// The wall-clock time of a moment of the monotonic clock (CLOCK_monotonic_us),
// as the wall clock reads now: a frame's time becomes the date it was taken.
WallClockTime CLOCK_wall_clock_at(std::int64_t monotonic_us);

// The local date and time from one reading of the wall clock.
LocalTime CLOCK_local_time();

// The wall clock can be set while the program runs: a car computer without
// a clock of its own starts in 1970 and is set when the network time comes,
// minutes into a drive. The log's dates follow it. A step is a change of
// the wall clock against the monotonic clock beyond what its gentle
// correction (a slew of at most half a millisecond a second) could make.
inline constexpr std::int64_t CLOCK_STEP_LEAST_US = 1000000;

class ClockStepWatch {
public:
    // The step in microseconds since the last look (0: none), from one
    // reading of each clock.
    std::int64_t look(std::int64_t wall_us, std::int64_t monotonic_us);
    // The same, reading the clocks now.
    std::int64_t look();

private:
    bool started_ = false;
    std::int64_t offset_us_ = 0;  // wall minus monotonic at the last look
};
// The local date and time of a moment of the wall clock.
LocalTime CLOCK_local_time(const WallClockTime& when);

// One reading of the wall clock beside the monotonic clock: the date a
// record is logged with, and the two clocks' readings, by which the log
// tells a step of the wall clock between two of its lines.
struct ClockReading {
    LocalTime local{};
    std::int64_t wall_us = 0;       // microseconds since the epoch
    std::int64_t monotonic_us = 0;  // CLOCK_monotonic_us
};
ClockReading CLOCK_reading();

// A moment of the wall clock in microseconds since the epoch.
WallClockTime CLOCK_wall_clock_time(std::int64_t wall_us);

// A date and time as the log writes them, "2026/12/16 23:52:14.123": the
// CSV's date column and the video's FIRST_FRAME_TIME tag, which must agree
// so that the log can be laid on the video's timeline.
std::string CLOCK_log_date(const LocalTime& when);
