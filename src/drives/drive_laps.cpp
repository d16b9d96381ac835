#include "drives/drive_laps.hpp"

#include "core/channels.hpp"
#include "drives/drive_sectors.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr double KMH_PER_MPS = 3.6;
constexpr const char* VEHICLE_SPEED_TITLE = CHANNEL_row(Channel::vehicle).csv_title;
// The pass before a new lap is looked for among at most this many fixes
// (DRIVE_PASS_LOOKBACK_S holds some 45; a log whose lines all bear one
// date holds them all).
constexpr std::size_t LOOKBACK_MAX_FIXES = 256;

// Where a lap begins or ends: a pass of the line, or the log line that
// showed the new lap.
struct LapEnd {
    double time_s = 0;
    double distance_m = DRIVE_NONE;
    std::size_t first_row = 0;  // the first row after it
    std::optional<PathPass> pass;
};

// A change of the log's Lap column.
struct LapChange {
    std::size_t row = 0;
    std::uint32_t from = 0;
    std::uint32_t to = 0;
};

std::vector<LapChange> lap_changes(const DriveLog& log)
{
    std::vector<LapChange> changes;
    std::uint32_t shown = 0;
    for (std::size_t r = 0; r < log.rows.size(); ++r) {
        const auto& lap = log.rows[r].lap;
        if (lap && *lap != shown) {
            changes.push_back({r, shown, *lap});
            shown = *lap;
        }
    }
    return changes;
}

// The last fix carried by a row at or before `row`.
std::optional<std::size_t> point_until(const DrivePath& path, std::size_t row)
{
    for (std::size_t r = row + 1; r-- > 0;)
        if (path.point_of_row[r] != DrivePath::NO_POINT)
            return path.point_of_row[r];
    return std::nullopt;
}

class LapFinder {
public:
    LapFinder(const DriveLog& log, const DrivePath& path, const std::optional<GeoLine>& line)
        : log_(log), path_(path)
    {
        if (line)
            line_.emplace(line->a, line->b);
    }

    // A lap's end at the log line `row` that showed the next lap: the last
    // pass of the line in the time before it, after `after_s` (the lap's
    // start: a lap marked by hand just after a pass does not take it).
    LapEnd at_mark(std::size_t row, double after_s)
    {
        const LapEnd end = at_row(row);
        const std::optional<std::size_t> last = point_until(path_, row);
        if (!line_ || !last)
            return end;
        std::size_t first = *last;
        while (first > 0 && *last - first < LOOKBACK_MAX_FIXES &&
               path_.points[first - 1].time_s >= end.time_s - DRIVE_PASS_LOOKBACK_S)
            --first;
        first = first > 0 ? first - 1 : 0;
        const std::vector<PathPass> passes = PATH_passes(path_, *line_, first, *last, direction_);
        if (passes.empty() || !(passes.back().pass.time_s > after_s))
            return end;
        return at_pass(passes.back());
    }

    // A lap's end at the log line `row` itself (the timer stopped, or no
    // pass of the line was found).
    LapEnd at_row(std::size_t row) const
    {
        const std::optional<std::size_t> last = point_until(path_, row);
        return {log_.rows[row].time_s, last ? path_.points[*last].distance_m : DRIVE_NONE, row, std::nullopt};
    }

    LapEnd at_pass(const PathPass& pass)
    {
        if (direction_ == 0 && pass.pass.kind == LinePass::Kind::timed)
            direction_ = pass.pass.direction;
        const PathPoint& after = path_.points[pass.point + 1];
        return {pass.pass.time_s, pass.distance_m, after.row, pass};
    }

    // Every pass that counts, as the live timer counts them: the first timed
    // pass sets the way round, and none comes within LAPLINE_MIN_LAP_S of
    // the last.
    std::vector<LapEnd> passes()
    {
        std::vector<LapEnd> ends;
        if (!line_ || path_.points.size() < 2)
            return ends;
        for (const PathPass& pass : PATH_passes(path_, *line_, 0, path_.points.size() - 1)) {
            if (direction_ == 0 && pass.pass.kind != LinePass::Kind::timed)
                continue;
            if (direction_ != 0 && pass.pass.direction != direction_)
                continue;
            if (!ends.empty() && pass.pass.time_s - ends.back().time_s < LAPLINE_MIN_LAP_S)
                continue;
            ends.push_back(at_pass(pass));
        }
        return ends;
    }

private:
    const DriveLog& log_;
    const DrivePath& path_;
    std::optional<LapLine> line_;
    int direction_ = 0;
};

// The line across the path where the car was when the live timer saw its
// first pass: half a second (LAPLINE_REFINE_WINDOW_S) before the fix of the
// first line that shows a new lap.
std::optional<GeoLine> inferred_line(const DriveLog& log, const DrivePath& path)
{
    for (const LapChange& change : lap_changes(log)) {
        if (change.to <= change.from)
            continue;
        const std::optional<std::size_t> point = point_until(path, change.row);
        if (!point)
            continue;
        const double time_s = path.points[*point].time_s - LAPLINE_REFINE_WINDOW_S;
        return PATH_line_across(path, PATH_distance_at_time(path, time_s), DRIVE_LINE_LENGTH_M);
    }
    return std::nullopt;
}

DriveLap lap_between(std::uint32_t number, const LapEnd& start, const LapEnd& end)
{
    DriveLap lap;
    lap.number = number;
    lap.start_s = start.time_s;
    lap.end_s = end.time_s;
    lap.start_at_line = start.pass.has_value();
    lap.end_at_line = end.pass.has_value();
    lap.distance_m = end.distance_m - start.distance_m;
    lap.first_row = start.first_row;
    lap.end_row = end.first_row;
    return lap;
}

// The end of the log, closing a lap still open.
LapEnd log_end(const DriveLog& log, const DrivePath& path)
{
    const std::optional<std::size_t> last = point_until(path, log.rows.size() - 1);
    return {log.rows.back().time_s, last ? path.points[*last].distance_m : DRIVE_NONE, log.rows.size(), std::nullopt};
}

// The laps and the passes that bound them.
void find_laps(const DriveLog& log, const DrivePath& path, const std::optional<GeoLine>& line, DriveAnalysis& analysis,
               std::vector<LapBounds>& bounds)
{
    LapFinder finder(log, path, line);
    auto add = [&](DriveLap lap, const LapEnd& start, const LapEnd& end) {
        LapBounds bound{start.pass, end.pass, 0, start.distance_m};
        const std::optional<std::size_t> last = point_until(path, lap.end_row > 0 ? lap.end_row - 1 : 0);
        bound.last_point = last ? *last : 0;
        analysis.laps.push_back(std::move(lap));
        bounds.push_back(bound);
    };
    const std::vector<LapChange> changes = lap_changes(log);
    if (changes.empty()) {
        // The log's laps say nothing: the line's passes make them.
        const std::vector<LapEnd> ends = finder.passes();
        for (std::size_t k = 0; k < ends.size(); ++k) {
            const bool closed = k + 1 < ends.size();
            DriveLap lap = lap_between(static_cast<std::uint32_t>(k + 1), ends[k], closed ? ends[k + 1] : log_end(log, path));
            lap.complete = closed;
            if (closed && ends[k].pass->pass.kind == LinePass::Kind::timed &&
                ends[k + 1].pass->pass.kind == LinePass::Kind::timed)
                lap.time_s = lap.end_s - lap.start_s;
            add(std::move(lap), ends[k], closed ? ends[k + 1] : log_end(log, path));
        }
        return;
    }
    std::optional<std::pair<std::uint32_t, LapEnd>> open;
    for (const LapChange& change : changes) {
        // A new lap began at a pass (or a key); a stop (to 0) is no pass.
        const double after_s = open ? open->second.time_s : -std::numeric_limits<double>::infinity();
        const LapEnd at = change.to > 0 ? finder.at_mark(change.row, after_s) : finder.at_row(change.row);
        if (open) {
            DriveLap lap = lap_between(open->first, open->second, at);
            const DriveRow& row = log.rows[change.row];
            lap.complete = change.to == change.from + 1;
            if (lap.complete && row.last_lap == LoggedLap::timed)
                lap.time_s = row.last_lap_s;
            add(std::move(lap), open->second, at);
            open.reset();
        }
        if (change.to > 0)
            open.emplace(change.to, at);
    }
    if (open) {
        const LapEnd end = log_end(log, path);
        add(lap_between(open->first, open->second, end), open->second, end);
    }
}

// Each row's distance: along the fixes, or without them from the ECU's
// vehicle speed (not across a gap in which the link was lost).
void row_distances(const DriveLog& log, const DrivePath& path, DriveAnalysis& analysis)
{
    analysis.distance_from_positions = !path.points.empty();
    if (analysis.distance_from_positions) {
        for (std::size_t r = 0; r < log.rows.size(); ++r)
            if (path.point_of_row[r] != DrivePath::NO_POINT)
                analysis.rows[r].distance_m = path.points[path.point_of_row[r]].distance_m;
        analysis.distance_m = path.points.back().distance_m;
        return;
    }
    const auto column = log.value_column(VEHICLE_SPEED_TITLE);
    double driven_m = 0;
    for (std::size_t r = 0; r < log.rows.size(); ++r) {
        if (column && r > 0) {
            const double v1 = log.rows[r - 1].values[*column], v2 = log.rows[r].values[*column];
            const double apart_s = log.rows[r].time_s - log.rows[r - 1].time_s;
            if (std::isfinite(v1) && std::isfinite(v2) && apart_s > 0 && apart_s <= LAPLINE_MAX_TIMED_GAP_S)
                driven_m += (v1 + v2) / 2 / KMH_PER_MPS * apart_s;
        }
        analysis.rows[r].distance_m = driven_m;
    }
    analysis.distance_m = driven_m;
}

}  // namespace

double DRIVE_row_speed_kmh(const DriveLog& log, const DriveRow& row)
{
    if (std::isfinite(row.gps_speed_kmh))
        return row.gps_speed_kmh;
    const auto column = log.value_column(VEHICLE_SPEED_TITLE);
    return column && std::isfinite(row.values[*column]) ? row.values[*column] : DRIVE_NONE;
}

DriveAnalysis DRIVE_analyse(const DriveLog& log, const std::optional<GeoLine>& line,
                            const std::optional<std::vector<GeoLine>>& sector_lines)
{
    DriveAnalysis analysis;
    analysis.rows.assign(log.rows.size(), DriveRowPlace{});
    if (log.rows.empty())
        return analysis;
    analysis.duration_s = log.rows.back().time_s - log.rows.front().time_s;
    for (const DriveRow& row : log.rows)
        analysis.top_speed_kmh = std::fmax(analysis.top_speed_kmh, DRIVE_row_speed_kmh(log, row));
    analysis.path = PATH_of(log);
    const DrivePath& path = analysis.path;
    row_distances(log, path, analysis);
    if (!log.gps_columns)
        return analysis;

    analysis.line = line;
    if (!line) {
        analysis.line = inferred_line(log, path);
        analysis.line_inferred = analysis.line.has_value();
    }
    std::vector<LapBounds> bounds;
    find_laps(log, path, analysis.line, analysis, bounds);
    for (std::size_t k = 0; k < analysis.laps.size(); ++k) {
        DriveLap& lap = analysis.laps[k];
        for (std::size_t r = lap.first_row; r < lap.end_row && r < log.rows.size(); ++r) {
            analysis.rows[r].lap = lap.number;
            analysis.rows[r].lap_distance_m = analysis.rows[r].distance_m - bounds[k].start_m;
            const double speed = DRIVE_row_speed_kmh(log, log.rows[r]);
            lap.top_speed_kmh = std::fmax(lap.top_speed_kmh, speed);
            lap.low_speed_kmh = std::fmin(lap.low_speed_kmh, speed);
        }
        if (lap.time_s && (!analysis.best_lap || *lap.time_s < *analysis.laps[*analysis.best_lap].time_s))
            analysis.best_lap = k;
    }
    SECTORS_find(log, path, bounds, sector_lines, analysis);
    return analysis;
}
