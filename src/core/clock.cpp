#include "core/clock.hpp"

#include <chrono>
#include <mutex>
#include <condition_variable>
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
