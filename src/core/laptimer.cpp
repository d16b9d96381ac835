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
        mark(LapMark::Kind::stop, tick, 0);
        return;
    }
    // The total reads 0 from the first frame on, not the difference to a
    // tick left over from an earlier run.
    now_ = tick;
    start_ = tick;
    lap_start_ = tick;
    last_lap_ = 0;
    running_ = true;
    mark(LapMark::Kind::start, tick, 0);
}

void LapTimer::lap(std::uint32_t tick)
{
    if (!running_)
        return;
    last_lap_ = tick - lap_start_;
    lap_start_ = tick;
    mark(LapMark::Kind::lap, tick, last_lap_);
}

void LapTimer::update(std::uint32_t tick)
{
    if (running_)
        now_ = tick;
}

void LapTimer::mark(LapMark::Kind kind, std::uint32_t tick, std::uint32_t lap_ms)
{
    std::lock_guard lock(marks_mutex_);
    marks_[mark_count_ % LAP_MARKS_KEPT] = LapMark{kind, tick, lap_ms};
    ++mark_count_;
}

std::uint64_t LapTimer::marks_since(std::uint64_t seen, std::vector<LapMark>& into) const
{
    std::lock_guard lock(marks_mutex_);
    std::uint64_t first = mark_count_ > LAP_MARKS_KEPT ? mark_count_ - LAP_MARKS_KEPT : 0;
    for (std::uint64_t i = seen > first ? seen : first; i < mark_count_; ++i)
        into.push_back(marks_[i % LAP_MARKS_KEPT]);
    return mark_count_;
}
