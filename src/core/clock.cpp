#include "core/clock.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>
#include <time.h>

std::uint32_t CLOCK_tick_ms() { return CLOCK_tick_at(CLOCK_monotonic_us()); }

void CLOCK_sleep_ms(std::uint32_t duration_ms)
{
    if (duration_ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(duration_ms));
}

bool CLOCK_sleep_ms(std::stop_token stop, std::uint32_t duration_ms)
{
    if (duration_ms == 0) {
        std::this_thread::yield();
        return stop.stop_requested();
    }
    // The condition variable only carries the stop request's wake-up. One
    // per thread, made once: the pacing loops sleep here every frame.
    thread_local std::mutex mutex;
    thread_local std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, std::chrono::milliseconds(duration_ms), [] { return false; });
    return stop.stop_requested();
}

std::int64_t CLOCK_monotonic_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t CLOCK_monotonic_us_of_tick(std::uint32_t tick_ms)
{
    const std::int64_t now_us = CLOCK_monotonic_us();
    const std::int64_t now_ms = now_us / 1000;
    const auto ago_ms = static_cast<std::uint32_t>(static_cast<std::uint32_t>(now_ms) - tick_ms);
    return (now_ms - static_cast<std::int64_t>(ago_ms)) * 1000;
}

WallClockTime CLOCK_wall_clock_at(std::int64_t monotonic_us)
{
    using namespace std::chrono;
    const std::int64_t wall_us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() -
                                 (CLOCK_monotonic_us() - monotonic_us);
    return CLOCK_wall_clock_time(wall_us);
}

LocalTime CLOCK_local_time() { return CLOCK_reading().local; }

std::int64_t ClockStepWatch::look(std::int64_t wall_us, std::int64_t monotonic_us)
{
    const std::int64_t offset_us = wall_us - monotonic_us;
    const std::int64_t step_us = started_ ? offset_us - offset_us_ : 0;
    started_ = true;
    offset_us_ = offset_us;
    return step_us >= CLOCK_STEP_LEAST_US || step_us <= -CLOCK_STEP_LEAST_US ? step_us : 0;
}

std::int64_t ClockStepWatch::look()
{
    const ClockReading now = CLOCK_reading();
    return look(now.wall_us, now.monotonic_us);
}

ClockReading CLOCK_reading()
{
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    ClockReading now;
    now.monotonic_us = CLOCK_monotonic_us();
    now.wall_us = static_cast<std::int64_t>(wall.tv_sec) * 1000000 + wall.tv_nsec / 1000;
    // Seconds and milliseconds from the same reading, so a later reading
    // never shows an earlier time.
    now.local = CLOCK_local_time(WallClockTime{wall.tv_sec, static_cast<int>(wall.tv_nsec / 1000000)});
    return now;
}

WallClockTime CLOCK_wall_clock_time(std::int64_t wall_us)
{
    // Floored, so a moment before the epoch keeps a millisecond of 0 to 999.
    std::int64_t seconds = wall_us / 1000000;
    std::int64_t rest_us = wall_us % 1000000;
    if (rest_us < 0) {
        --seconds;
        rest_us += 1000000;
    }
    return WallClockTime{static_cast<std::time_t>(seconds), static_cast<int>(rest_us / 1000)};
}

LocalTime CLOCK_local_time(const WallClockTime& when)
{
    std::tm parts{};
    localtime_r(&when.seconds, &parts);
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                     parts.tm_sec, when.millisecond};
}

std::string CLOCK_log_date(const LocalTime& when)
{
    // Room for any int in every field, so nothing is ever cut.
    char text[96];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d.%03d", when.year, when.month, when.day,
                  when.hour, when.minute, when.second, when.millisecond);
    return text;
}
