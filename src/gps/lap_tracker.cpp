#include "gps/lap_tracker.hpp"

#include <algorithm>
#include <cmath>

void LapPath::add(double elapsed_s, Vec2 pos)
{
    double distance_m = points.empty() ? 0.0 : points.back().distance_m + GEO_length(pos - points.back().pos);
    points.push_back({elapsed_s, distance_m, pos});
}

std::optional<double> LAPPATH_time_at(const LapPath& path, Vec2 place, std::size_t& index, bool whole_path)
{
    const auto& points = path.points;
    if (points.size() < 2)
        return std::nullopt;
    index = std::min(index, points.size() - 2);
    const double low_m = whole_path ? -1.0 : points[index].distance_m - DELTA_SEARCH_BEHIND_M;
    const double high_m = whole_path ? points.back().distance_m + 1.0 : points[index].distance_m + DELTA_SEARCH_AHEAD_M;
    std::size_t first = index;
    while (first > 0 && points[first].distance_m > low_m)
        --first;
    double best_offset = DELTA_MAX_OFFSET_M;
    std::optional<double> time;
    for (std::size_t i = first; i + 1 < points.size() && points[i].distance_m <= high_m; ++i) {
        const Vec2 segment = points[i + 1].pos - points[i].pos;
        const double length2 = GEO_dot(segment, segment);
        double along = length2 > 0 ? GEO_dot(place - points[i].pos, segment) / length2 : 0.0;
        along = std::clamp(along, 0.0, 1.0);
        const double offset = GEO_length(place - (points[i].pos + along * segment));
        if (offset <= best_offset) {
            best_offset = offset;
            index = i;
            time = points[i].elapsed_s + along * (points[i + 1].elapsed_s - points[i].elapsed_s);
        }
    }
    return time;
}

std::optional<double> LapTracker::best_lap_s() const
{
    if (!best_)
        return std::nullopt;
    return best_->lap_s;
}

void LapTracker::forget_best()
{
    best_.reset();
    reference_ = LapRef{};
    reference_taken_ = false;
    delta_s_.reset();
}

bool LapTracker::follow_timer(const LapCrossing& crossing)
{
    if (crossing.started)
        forget_best();
    const bool timer_best = crossing.best && crossing.closed_on_receiver;
    const bool stands_in = !best_ && !crossing.started;
    if (!closed_path_ || !(timer_best || stands_in))
        return false;
    best_ = std::move(closed_path_);
    closed_path_.reset();
    reference_ = timer_best ? crossing.closed : LapRef{};
    reference_taken_ = true;
    // The delta at the latest fix, against the new reference from its start.
    match_index_ = 0;
    delta_s_.reset();
    if (followed_)
        measure(*followed_);
    return true;
}

void LapTracker::follow_lap(const TrackPoint& point)
{
    delta_s_.reset();
    followed_.reset();
    if (!lap_open_ || !lap_timed_ || pending_)
        return;
    lap_path_.add(point.time_s - lap_start_s_, point.pos);
    followed_ = point;
    measure(point);
}

void LapTracker::measure(const TrackPoint& point)
{
    if (!best_)
        return;
    const double elapsed_s = point.time_s - lap_start_s_;
    std::optional<double> best_time = LAPPATH_time_at(*best_, point.pos, match_index_);
    // Lost (after an outage the car may be far ahead): found again anywhere.
    if (!best_time)
        best_time = LAPPATH_time_at(*best_, point.pos, match_index_, true);
    if (best_time)
        delta_s_ = elapsed_s - *best_time;
}

LapEvent LapTracker::close_lap(bool timed, double time_s, Vec2 point)
{
    LapEvent event{true, timed, time_s, std::nullopt};
    closed_path_.reset();
    if (timed && lap_open_ && lap_timed_) {
        const double lap_s = time_s - lap_start_s_;
        event.lap_s = lap_s;
        auto& points = lap_path_.points;
        while (!points.empty() && points.back().elapsed_s >= lap_s)
            points.pop_back();
        lap_path_.add(lap_s, point);
        lap_path_.lap_s = lap_s;
        closed_path_ = std::move(lap_path_);  // the reference if the lap timer says so
    }
    last_counted_s_ = time_s;
    lap_open_ = true;
    lap_timed_ = timed;
    lap_start_s_ = time_s;
    lap_path_ = LapPath{};
    match_index_ = 0;
    if (timed)
        lap_path_.add(0.0, point);
    return event;
}

LapEvent LapTracker::settle_pending()
{
    const LinePass pass = *pending_;
    pending_.reset();
    const double moment = LAPLINE_refine(line_, recent_, pass.time_s).value_or(pass.time_s);
    LapEvent event = close_lap(true, moment, pass.point);
    // The fixes since the pass belong to the new lap (the latest one is
    // followed by the caller).
    for (std::size_t i = 0; i + 1 < recent_.size(); ++i)
        if (recent_[i].time_s > moment)
            lap_path_.add(recent_[i].time_s - lap_start_s_, recent_[i].pos);
    return event;
}

// An outage (fixes further apart than LAPLINE_MAX_TIMED_GAP_S) whose two
// ends do not lie across the line: the path between them is no path of the
// car, so a pass may have been hidden in it. With the best lap's path the
// two ends are placed on it: the later one further along means the car is
// still in the same lap (the lap keeps its time); nearer the line than the
// earlier one means it passed the line meanwhile (an untimed pass). With no
// best lap, or an outage as long as a lap, nobody can tell: the lap in
// progress loses its time, so a lap that is two never shows as one.
std::optional<LapEvent> LapTracker::after_outage(const TrackPoint& before, const TrackPoint& after)
{
    if (!lap_open_ || !lap_timed_)
        return std::nullopt;
    if (best_ && after.time_s - before.time_s < best_->lap_s) {
        std::size_t index = 0;
        std::optional<double> at_before = LAPPATH_time_at(*best_, before.pos, index, true);
        std::optional<double> at_after = LAPPATH_time_at(*best_, after.pos, index, true);
        if (at_before && at_after) {
            if (*at_after > *at_before)
                return std::nullopt;
            if (!(last_counted_s_ && after.time_s - *last_counted_s_ < LAPLINE_MIN_LAP_S))
                return close_lap(false, after.time_s, after.pos);
        }
    }
    lap_timed_ = false;
    lap_path_ = LapPath{};
    return LapEvent{false, false, after.time_s, std::nullopt};
}

void LapTracker::restart()
{
    previous_.reset();
    recent_.clear();
    pending_.reset();
    last_counted_s_.reset();
    lap_open_ = false;
    closed_path_.reset();
    followed_.reset();
    delta_s_.reset();
}

std::optional<LapEvent> LapTracker::feed(const GpsFix& fix)
{
    const TrackPoint point = line_.to_track(fix);
    reference_taken_ = false;
    if (previous_ && !(point.time_s > previous_->time_s))
        restart();  // the receiver's time went back
    recent_.push_back(point);
    while (!recent_.empty() && recent_.front().time_s < point.time_s - LAPLINE_REFINE_KEPT_S)
        recent_.erase(recent_.begin());
    std::optional<LapEvent> event;
    // The window's end reached, or a gap after the pass: settle it.
    if (pending_ && LAPLINE_settle_due(pending_->time_s, previous_->time_s, point.time_s))
        event = settle_pending();
    if (previous_) {
        const LinePass pass = LAPLINE_pass(line_, *previous_, point);
        bool counts = LAPLINE_in_direction(pass, direction_);
        if (counts && last_counted_s_ && pass.time_s - *last_counted_s_ < LAPLINE_MIN_LAP_S)
            counts = false;
        if (counts && pending_)
            counts = false;  // within the window of a pass: the same pass
        if (counts) {
            last_counted_s_ = pass.time_s;
            if (pass.kind == LinePass::Kind::timed)
                pending_ = pass;
            else
                event = close_lap(false, pass.time_s, pass.point);
        } else if (!event && !pending_ && point.time_s - previous_->time_s > LAPLINE_MAX_TIMED_GAP_S &&
                   pass.kind != LinePass::Kind::untimed) {
            event = after_outage(*previous_, point);
        }
    }
    follow_lap(point);
    previous_ = point;
    return event;
}

std::optional<LapCrossing> LAPTRACKER_hand_over(LapTracker& tracker, LapTimer& timer, const LapEvent& event,
                                                std::uint32_t tick)
{
    if (!event.pass) {
        timer.void_lap();
        return std::nullopt;
    }
    std::optional<std::uint32_t> lap_ms;
    if (event.lap_s)
        lap_ms = static_cast<std::uint32_t>(std::llround(*event.lap_s * 1000.0));
    const LapCrossing crossing = timer.crossing(tick, event.timed, lap_ms);
    tracker.follow_timer(crossing);
    return crossing;
}
