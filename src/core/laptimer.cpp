#include "core/laptimer.hpp"

void LapTimer::clear()
{
    running_ = false;
    start_ = 0;
    now_ = 0;
    lap_start_ = 0;
    last_lap_ = 0;
}

void LapTimer::start_stop(std::uint32_t tick)
{
    if (running_) {
        running_ = false;
        now_ = tick;
        return;
    }
    // The total reads 0 from the first frame on, not the difference to a
    // tick left over from an earlier run.
    now_ = tick;
    start_ = tick;
    lap_start_ = tick;
    last_lap_ = 0;
    running_ = true;
}

void LapTimer::lap(std::uint32_t tick)
{
    if (!running_)
        return;
    last_lap_ = tick - lap_start_;
    lap_start_ = tick;
}

void LapTimer::update(std::uint32_t tick)
{
    if (running_)
        now_ = tick;
}
