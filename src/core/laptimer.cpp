#include "core/laptimer.hpp"

std::atomic<bool> laptime_running{false};
std::atomic<std::uint32_t> laptime_start{0};
std::atomic<std::uint32_t> laptime_now{0};
std::atomic<std::uint32_t> laptime_lap_start{0};
std::atomic<std::uint32_t> laptime_last_lap{0};

void LAPTIME_clear()
{
    laptime_running = false;
    laptime_start = 0;
    laptime_now = 0;
    laptime_lap_start = 0;
    laptime_last_lap = 0;
}

void LAPTIME_start_stop(std::uint32_t tick)
{
    if (laptime_running) {
        laptime_running = false;
        laptime_now = tick;
        return;
    }
    // The total reads 0 from the first frame on, not the difference to a
    // tick left over from an earlier run.
    laptime_now = tick;
    laptime_start = tick;
    laptime_lap_start = tick;
    laptime_last_lap = 0;
    laptime_running = true;
}

void LAPTIME_lap(std::uint32_t tick)
{
    if (!laptime_running)
        return;
    laptime_last_lap = tick - laptime_lap_start;
    laptime_lap_start = tick;
}

void LAPTIME_update(std::uint32_t tick)
{
    if (laptime_running)
        laptime_now = tick;
}

std::uint32_t LAPTIME_total_ms() { return laptime_now - laptime_start; }
