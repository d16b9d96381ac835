/*
 * Turns a stream of fixes into the ends, times and splits of a lap's sectors. Each fix goes
 * through SectorPasses, which tries the lines still ahead and holds a timed crossing back until
 * later fixes can refine it; LapSectors turns the crossings into times, and SectorSplitter
 * compares those with the best lap. A fix's crossings are handled before its lap event, so they
 * count for the lap that ends. With equal shares the lines come from a best lap's path, and that
 * lap's kept fixes are then replayed over them to get its own sectors.
 */
#include "gps/sector_splitter.hpp"

#include <algorithm>

void SectorPasses::set_lines(std::vector<LapLine> lines)
{
    lines_.clear();
    for (LapLine& line : lines)
        lines_.push_back(Line{std::move(line), 0});
    next_ = 0;
    pending_.reset();
    // The fixes fed next may be older than those seen (a lap looked through
    // again): they start afresh.
    recent_.clear();
    previous_.reset();
}

// Each line's direction is kept from lap to lap; only set_lines resets it.
void SectorPasses::begin_lap()
{
    following_ = true;
    next_ = 0;
    pending_.reset();
}

void SectorPasses::stop()
{
    following_ = false;
    pending_.reset();
}

// Needs a pending pass. When the refinement gives nothing, the moment first found for the pass
// stands.
SectorPasses::Found SectorPasses::settle()
{
    const auto [index, pass] = *pending_;
    pending_.reset();
    const LapLine& line = lines_[index].line;
    std::vector<TrackPoint> points;
    points.reserve(recent_.size());
    for (const GpsFix& fix : recent_)
        points.push_back(line.to_track(fix));
    return Found{index, true, LAPLINE_refine(line, points, pass.time_s).value_or(pass.time_s)};
}

std::vector<SectorPasses::Found> SectorPasses::feed(const GpsFix& fix)
{
    std::vector<Found> found;
    recent_.push_back(fix);
    while (!recent_.empty() && recent_.front().time_s < fix.time_s - LAPLINE_REFINE_KEPT_S)
        recent_.erase(recent_.begin());
    // Settled before the search below, which runs only while nothing is pending: the fix that
    // settles one pass can then still find the next. The fix is already in recent_, so the
    // refinement sees it too.
    if (pending_ && previous_ && LAPLINE_settle_due(pending_->second.time_s, previous_->time_s, fix.time_s))
        found.push_back(settle());
    // A repeated or older fix makes no pair to search, though it still becomes previous_.
    if (following_ && previous_ && !pending_ && fix.time_s > previous_->time_s) {
        for (std::size_t k = next_; k < lines_.size(); ++k) {
            Line& line = lines_[k];
            const LinePass pass = LAPLINE_pass(line.line, line.line.to_track(*previous_), line.line.to_track(fix));
            if (!LAPLINE_in_direction(pass, line.direction))
                continue;  // not passed, or the wrong way (or untimed before the way is known)
            next_ = k + 1;
            if (pass.kind == LinePass::Kind::timed)
                pending_.emplace(k, pass);
            else
                found.push_back(Found{k, false, pass.time_s});
            break;
        }
    }
    previous_ = fix;
    return found;
}

std::optional<SectorPasses::Found> SectorPasses::flush()
{
    if (!pending_)
        return std::nullopt;
    return settle();
}

std::size_t LapSectors::end(std::size_t through, double end_s, bool timed)
{
    const std::size_t first = current;
    if (through >= times_s.size() || through < current)
        return first;
    if (timed && start_s && through == current)
        times_s[through] = end_s - *start_s;
    current = through + 1;
    // An untimed end leaves no start, so the sector after it gets no time either.
    start_s = timed ? std::optional<double>(end_s) : std::nullopt;
    return first;
}

namespace {

int count_of(const GpsSettings& settings)
{
    if (!settings.sectors_on())
        return 0;
    // A sector count above 0 wins over the lines given; otherwise n lines make n + 1 sectors.
    return settings.sector_count > 0 ? settings.sector_count : static_cast<int>(settings.sector_lines.size()) + 1;
}

}  // namespace

SectorSplitter::SectorSplitter(const LapLine& line, const GpsSettings& settings)
    : start_line_(line), equal_split_(settings.sector_count > 0), count_(count_of(settings))
{
    std::vector<LapLine> lines;
    for (const GeoLine& given : settings.sector_lines)
        lines.emplace_back(given.a, given.b);
    passes_.set_lines(std::move(lines));
}

int SectorSplitter::sector() const
{
    if (!lap_open_ || !known())
        return 0;
    // Once the last sector has ended, current equals count_; the minimum keeps the number in
    // range.
    return static_cast<int>(std::min(lap_.current + 1, static_cast<std::size_t>(count_)));
}

void SectorSplitter::forget_best()
{
    best_sectors_.clear();
    if (equal_split_ && count_ > 1)
        passes_.set_lines({});  // laid again on the new session's first best lap
}

void SectorSplitter::restart()
{
    lap_open_ = false;
    passes_.stop();
    lap_fixes_.clear();
}

// Sends one event for each sector ended, missed ones included; they share end_s. A split needs a
// time both here and in the best lap.
void SectorSplitter::end_sectors(std::size_t through, double end_s, bool timed, std::vector<SectorEvent>& events)
{
    const std::size_t first = lap_.end(through, end_s, timed);
    for (std::size_t k = first; k <= through && k < lap_.times_s.size(); ++k) {
        SectorEvent event;
        event.sector = static_cast<int>(k) + 1;
        event.end_s = end_s;
        event.time_s = lap_.times_s[k];
        if (event.time_s && k < best_sectors_.size() && best_sectors_[k])
            event.split_s = *event.time_s - *best_sectors_[k];
        events.push_back(event);
    }
}

// Lays count_ - 1 lines at equal distances: a 1200 m lap in three sectors gets them at 400 m and
// 800 m. Reads lap_start_s_ and lap_fixes_, so both must still belong to the lap that ended.
void SectorSplitter::split_best_lap(const LapPath& best, double end_s)
{
    const auto& points = best.points;
    if (points.size() < 2)
        return;
    const double lap_m = points.back().distance_m;
    std::vector<LapLine> lines;
    for (int k = 1; k < count_; ++k) {
        const double at_m = lap_m * k / count_;
        auto after = std::lower_bound(points.begin(), points.end(), at_m,
                                      [](const LapPath::Point& p, double d) { return p.distance_m < d; });
        // The clamp keeps both i and i + 1 inside the path. If points 40 and 41 lie at 390 m and
        // 410 m, a line at 400 m gives i = 40 and a fraction of 0.5.
        std::size_t i = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(after - points.begin(), 1,
                                                                            static_cast<std::ptrdiff_t>(points.size()) - 1)) - 1;
        const double segment_m = points[i + 1].distance_m - points[i].distance_m;
        // Two points at the same distance would otherwise divide by zero.
        const double fraction = segment_m > 0 ? std::clamp((at_m - points[i].distance_m) / segment_m, 0.0, 1.0) : 0.0;
        Vec2 a, b;
        // Giving up here leaves passes_ untouched, so the lines stay unknown and a later best lap
        // can try again.
        if (!LAPLINE_across(points[i > 0 ? i - 1 : i].pos, points[i].pos, points[i + 1].pos,
                            points[std::min(i + 2, points.size() - 1)].pos, fraction, LAPLINE_ACROSS_LENGTH_M, a, b))
            return;
        lines.emplace_back(start_line_.frame().to_geo(a), start_line_.frame().to_geo(b));
    }
    passes_.set_lines(std::move(lines));
    // The lap's own passes of its lines: its sectors, the first reference.
    LapSectors lap(count_, lap_start_s_);
    passes_.begin_lap();
    auto take = [&](const SectorPasses::Found& found) {
        // The kept fixes can run past the finish; a crossing from there on belongs to the next
        // lap.
        if (found.time_s < end_s)
            lap.end(found.line, found.time_s, found.timed);
    };
    for (const GpsFix& fix : lap_fixes_)
        for (const auto& found : passes_.feed(fix))
            take(found);
    if (auto found = passes_.flush())
        take(*found);
    lap.end(static_cast<std::size_t>(count_) - 1, end_s, true);
    best_sectors_ = lap.times_s;
}

void SectorSplitter::end_lap(const LapEvent& lap, const LapTracker& tracker, std::vector<SectorEvent>& events)
{
    // A pass still waiting for its fixes belongs to the lap that ends.
    if (auto found = passes_.flush(); found && lap_open_)
        end_sectors(found->line, found->time_s, found->timed, events);
    const bool was_open = lap_open_;
    if (was_open && known() && lap.pass)
        end_sectors(static_cast<std::size_t>(count_) - 1, lap.time_s, lap.timed, events);
    // The lap that ended became the reference (the lap timer's best lap).
    const bool best = was_open && lap.lap_s && tracker.reference_taken();
    // Replaced only after the last sector's event above, whose split had to be taken against the
    // former best.
    if (best && known())
        best_sectors_ = lap_.times_s;
    else if (best && tracker.best_path() != nullptr)
        split_best_lap(*tracker.best_path(), lap.time_s);

    // The next lap, followed when it began at a timed pass.
    lap_open_ = lap.pass && lap.timed;
    // Moved on only now, because split_best_lap needs the old start and fixes. Fixes later than
    // the pass already belong to the new lap: with a finish at 75.3 s, those at 75.4 and 75.6
    // stay.
    lap_start_s_ = lap.time_s;
    std::erase_if(lap_fixes_, [&](const GpsFix& fix) { return !(fix.time_s > lap.time_s); });
    if (!lap_open_) {
        passes_.stop();
        lap_fixes_.clear();
        return;
    }
    lap_ = LapSectors(count_, lap.time_s);
    passes_.begin_lap();
}

std::vector<SectorEvent> SectorSplitter::feed(const GpsFix& fix, const std::optional<LapEvent>& lap,
                                              const LapTracker& tracker)
{
    std::vector<SectorEvent> events;
    if (count_ == 0)
        return events;
    // Kept before the lap event is handled, so that split_best_lap can replay this fix as well.
    if (lap_open_ && lap_fixes_.size() < SECTOR_LAP_FIXES_MAX)
        lap_fixes_.push_back(fix);
    // Fed even when no lap is open, so the next lap starts with a previous fix to pair with.
    for (const auto& found : passes_.feed(fix))
        if (lap_open_)
            end_sectors(found.line, found.time_s, found.timed, events);
    if (lap)
        end_lap(*lap, tracker, events);
    return events;
}
