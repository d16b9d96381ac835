#include "core/laptimer.hpp"

void LapTimer::clear()
{
    std::lock_guard lock(mutex_);
    running_ = false;
    start_ = 0;
    now_ = 0;
    lap_start_ = 0;
    last_lap_ = 0;
    last_lap_timed_ = true;
    best_lap_ = 0;
    best_lap_ref_ = LapRef{};
    laps_completed_ = 0;
    lap_timed_ = true;
    lap_from_crossing_ = false;
}

void LapTimer::start_at(std::uint32_t tick)
{
    // The total reads 0 from the first frame on, not the difference to a
    // tick left over from an earlier run.
    now_ = tick;
    start_ = tick;
    lap_start_ = tick;
    last_lap_ = 0;
    last_lap_timed_ = true;
    best_lap_ = 0;
    best_lap_ref_ = LapRef{};
    laps_completed_ = 0;
    ++session_;
    lap_timed_ = true;
    running_ = true;
    mark(LapMark::Kind::start, tick, 0);
}

bool LapTimer::close_lap(std::uint32_t tick, std::uint32_t lap_ms, bool timed)
{
    last_lap_ = timed ? lap_ms : 0;
    last_lap_timed_ = timed;
    ++laps_completed_;
    const bool best = timed && (best_lap_ == 0 || lap_ms < best_lap_);
    if (best) {
        best_lap_ = lap_ms;
        best_lap_ref_ = LapRef{session_, laps_completed_};
    }
    lap_start_ = tick;
    mark(LapMark::Kind::lap, tick, last_lap_, timed);
    return best;
}

void LapTimer::start_stop(std::uint32_t tick)
{
    std::lock_guard lock(mutex_);
    if (running_) {
        running_ = false;
        now_ = tick;
        mark(LapMark::Kind::stop, tick, 0);
        return;
    }
    lap_from_crossing_ = false;
    start_at(tick);
}

void LapTimer::lap(std::uint32_t tick)
{
    std::lock_guard lock(mutex_);
    if (!running_ || static_cast<std::int32_t>(tick - newest_mark_tick_) < 0)
        return;
    close_lap(tick, tick - lap_start_, lap_timed_);
    lap_timed_ = true;
    lap_from_crossing_ = false;
}

LapCrossing LapTimer::crossing(std::uint32_t tick, bool timed, std::optional<std::uint32_t> receiver_lap_ms)
{
    std::lock_guard lock(mutex_);
    LapCrossing did;
    if (mark_count_ > 0 && static_cast<std::int32_t>(tick - newest_mark_tick_) <= 0)
        return did;
    if (!running_) {
        if (!timed)
            return did;
        lap_from_crossing_ = true;
        start_at(tick);
        did.taken = did.started = true;
        return did;
    }
    const bool lap_timed = timed && lap_timed_;
    std::uint32_t lap_ms = tick - lap_start_;
    did.closed_on_receiver = lap_timed && lap_from_crossing_ && receiver_lap_ms;
    if (did.closed_on_receiver)
        lap_ms = *receiver_lap_ms;
    did.best = close_lap(tick, lap_ms, lap_timed);
    did.closed = LapRef{session_, laps_completed_};
    did.taken = true;
    lap_timed_ = timed;
    lap_from_crossing_ = timed;
    return did;
}

void LapTimer::void_lap()
{
    std::lock_guard lock(mutex_);
    if (running_)
        lap_timed_ = false;
}

void LapTimer::update(std::uint32_t tick)
{
    std::lock_guard lock(mutex_);
    if (running_)
        now_ = tick;
}

LapTimerView LapTimer::view() const
{
    std::lock_guard lock(mutex_);
    LapTimerView view;
    view.running = running_;
    view.total_ms = now_ - start_;
    view.laps_completed = laps_completed_;
    view.last_lap_ms = last_lap_;
    view.last_lap_timed = last_lap_timed_;
    view.best_lap_ms = best_lap_;
    view.best_lap = best_lap_ref_;
    return view;
}

void LapTimer::mark(LapMark::Kind kind, std::uint32_t tick, std::uint32_t lap_ms, bool timed)
{
    marks_[mark_count_ % LAP_MARKS_KEPT] = LapMark{kind, tick, lap_ms, timed};
    ++mark_count_;
    newest_mark_tick_ = tick;
}

std::uint64_t LapTimer::marks_since(std::uint64_t seen, std::vector<LapMark>& into) const
{
    std::lock_guard lock(mutex_);
    std::uint64_t first = mark_count_ > LAP_MARKS_KEPT ? mark_count_ - LAP_MARKS_KEPT : 0;
    for (std::uint64_t i = seen > first ? seen : first; i < mark_count_; ++i)
        into.push_back(marks_[i % LAP_MARKS_KEPT]);
    return mark_count_;
}
