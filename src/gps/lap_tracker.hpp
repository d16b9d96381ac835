// Laps from a stream of fixes: which passes of the line count (the first
// timed pass sets the direction of the track; a pass the other way, one too
// soon after the last, too slow or too shallow never counts), the time of
// each lap on the receiver's clock, and the paths the delta needs: the lap
// in progress's and the reference lap's, the lap timer's best lap (the
// timer owns the laps and says which that is), and the live delta to it.
// Pure: no thread, no clock but the fixes' own times.
#pragma once

#include "core/lap_line.hpp"
#include "core/laptimer.hpp"

#include <cstdint>
#include <optional>
#include <vector>

// A counted pass of the line, or (pass false) word that the lap in progress
// has lost its time: an outage hid the car long enough that a pass may have
// been missed.
struct LapEvent {
    bool pass = true;
    bool timed = true;
    double time_s = 0;  // timed: the moment of the pass; untimed: the fix after the outage
    // The lap this pass closes, on the receiver's clock, when both its ends
    // were timed passes.
    std::optional<double> lap_s;
};

// A lap's path, for the delta: each point's time since the lap began, and
// its distance along the path.
struct LapPath {
    struct Point {
        double elapsed_s = 0;
        double distance_m = 0;
        Vec2 pos;
    };
    std::vector<Point> points;
    double lap_s = 0;

    void add(double elapsed_s, Vec2 pos);
};

// The delta is given only while the car is within this distance of the best
// lap's path (it is not on another part of the track, or off it).
inline constexpr double DELTA_MAX_OFFSET_M = 30.0;
// The best lap's path is searched for the car's place this far ahead of (and
// a little behind) the place found at the previous fix.
inline constexpr double DELTA_SEARCH_AHEAD_M = 200.0;
inline constexpr double DELTA_SEARCH_BEHIND_M = 20.0;

// Where a place lies on a lap's path, searched about the segment `index`
// (DELTA_SEARCH_BEHIND_M behind it to DELTA_SEARCH_AHEAD_M ahead), or along
// the whole path: the path's time there, by distance along the segment it
// is nearest to. Nothing when no segment searched lies within
// DELTA_MAX_OFFSET_M. `index` is moved to the segment found.
std::optional<double> LAPPATH_time_at(const LapPath& path, Vec2 place, std::size_t& index,
                                      bool whole_path = false);

class LapTracker {
public:
    explicit LapTracker(const LapLine& line) : line_(line) {}

    // One fix, in the receiver's order. The pass of the line it completes,
    // if one counts (or the word that the lap lost its time, see
    // after_outage in the source): an untimed pass at once, a timed one when the fixes to
    // refine its moment have come (LAPLINE_REFINE_WINDOW_S later, or the
    // next fix at low rates). A fix no later than the previous one starts
    // afresh (the receiver's time went back: another receiver, a replay).
    std::optional<LapEvent> feed(const GpsFix& fix);

    // What the lap timer made of the latest pass (see LAPTRACKER_hand_over):
    // a new session forgets the reference lap; the lap the pass closed
    // becomes it when the timer calls it its new best lap, timed on the
    // receiver's clock. With no reference yet, a lap with a path stands in
    // (the sectors and the map need a lap; a delta to it applies to no lap
    // of the timer's). True when the reference became that lap.
    bool follow_timer(const LapCrossing& crossing);

    // Forgets the reference lap (a new session of the lap timer began).
    void forget_best();

    // Nothing links the next fix to those before it (the receiver's time
    // stepped): the lap in progress has no time on the receiver's clock;
    // the best lap stays.
    void restart();

    // The delta to the reference lap at the place of the latest fix: seconds
    // ahead (negative) or behind (positive). Nothing when there is no
    // reference lap, the lap in progress did not begin at a timed pass, or
    // the place is not found on the reference lap's path.
    std::optional<double> delta_s() const { return delta_s_; }
    // The reference lap's time on the receiver's clock; nothing before the
    // first.
    std::optional<double> best_lap_s() const;
    // The reference lap's path; null before the first.
    const LapPath* best_path() const { return best_ ? &*best_ : nullptr; }
    // Which of the lap timer's laps it is (lap 0: a lap standing in).
    const LapRef& reference_lap() const { return reference_; }
    // The lap the latest fix closed became the reference lap.
    bool reference_taken() const { return reference_taken_; }

    // The direction of the track across the line (+1, -1), 0 until the
    // first timed pass.
    int direction() const { return direction_; }

private:
    void follow_lap(const TrackPoint& point);
    void measure(const TrackPoint& point);
    std::optional<LapEvent> after_outage(const TrackPoint& before, const TrackPoint& after);
    LapEvent close_lap(bool timed, double time_s, Vec2 point);
    LapEvent settle_pending();

    LapLine line_;
    std::optional<TrackPoint> previous_;
    std::vector<TrackPoint> recent_;     // the fixes of the last few seconds
    std::optional<LinePass> pending_;    // a timed pass waiting for the fixes after it
    int direction_ = 0;
    std::optional<double> last_counted_s_;
    // The lap in progress.
    bool lap_open_ = false;
    bool lap_timed_ = false;  // began at a timed pass
    double lap_start_s_ = 0;
    LapPath lap_path_;
    std::optional<LapPath> closed_path_;  // the lap the latest pass closed, when timed
    std::optional<TrackPoint> followed_;  // the latest fix on the lap in progress's path
    std::optional<LapPath> best_;         // the reference lap's
    LapRef reference_;
    bool reference_taken_ = false;
    std::size_t match_index_ = 0;  // where on the best lap's path the car was last found
    std::optional<double> delta_s_;
};

// A pass or an outage the tracker found, handed to the lap timer (the pass
// at `tick` on the tick counter, its lap timed on the receiver's clock when
// the tracker timed it), and the timer's answer handed back to the tracker.
// The answer; nothing for an outage (the lap in progress lost its time).
std::optional<LapCrossing> LAPTRACKER_hand_over(LapTracker& tracker, LapTimer& timer, const LapEvent& event,
                                                std::uint32_t tick);
