#include "core/clock.hpp"

#include <chrono>
#include <ctime>
#include <time.h>
#include <thread>

std::uint32_t CLOCK_tick_ms()
{
    using namespace std::chrono;
    auto since_epoch = steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(since_epoch).count());
}

void CLOCK_sleep_ms(std::uint32_t duration_ms)
{
    if (duration_ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(duration_ms));
}

std::int64_t CLOCK_monotonic_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

LocalTime CLOCK_local_time()
{
    // Seconds and milliseconds from the same reading, so a later reading
    // never shows an earlier time.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm parts{};
    localtime_r(&now.tv_sec, &parts);
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                     parts.tm_min, parts.tm_sec, static_cast<int>(now.tv_nsec / 1000000)};
}
