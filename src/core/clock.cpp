#include "core/clock.hpp"

#include <chrono>
#include <ctime>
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

LocalTime CLOCK_local_time()
{
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                     parts.tm_hour, parts.tm_min, parts.tm_sec};
}
