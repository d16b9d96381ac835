#include "drives/drive_sectors.hpp"

namespace {

// The lap the sector lines are split from: the best lap when it was begun
// and ended at the line, else the first lap that was.
std::optional<std::size_t> reference_lap(const std::vector<LapBounds>& bounds, const DriveAnalysis& analysis)
{
    auto whole = [&](std::size_t lap) { return bounds[lap].start && bounds[lap].end; };
    if (analysis.best_lap && whole(*analysis.best_lap))
        return analysis.best_lap;
    for (std::size_t lap = 0; lap < bounds.size(); ++lap)
        if (whole(lap))
            return lap;
    return std::nullopt;
}

// The lines at equal shares of the reference lap's distance.
std::vector<GeoLine> split_lines(const DrivePath& path, const LapBounds& reference)
{
    std::vector<GeoLine> lines;
    const double start_m = reference.start->distance_m;
    const double lap_m = reference.end->distance_m - start_m;
    for (int k = 1; k < DRIVE_SECTOR_COUNT; ++k)
        if (auto line = PATH_line_across(path, start_m + lap_m * k / DRIVE_SECTOR_COUNT, DRIVE_LINE_LENGTH_M))
            lines.push_back(*line);
    return static_cast<int>(lines.size()) == DRIVE_SECTOR_COUNT - 1 ? lines : std::vector<GeoLine>{};
}

// The passes of each sector line within one lap, in order: each the first
// after the one before. Nothing where a line was not passed.
std::vector<std::optional<PathPass>> lap_passes(const DrivePath& path, const std::vector<LapLine>& lines,
                                                const std::vector<int>& directions, const LapBounds& bounds)
{
    std::vector<std::optional<PathPass>> passes(lines.size());
    std::size_t from = bounds.start->point;
    const std::size_t to = bounds.end ? bounds.end->point + 1 : bounds.last_point;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::vector<PathPass> found = PATH_passes(path, lines[k], from, to, directions[k]);
        if (found.empty())
            continue;
        passes[k] = found.front();
        from = found.front().point;
    }
    return passes;
}

bool timed(const std::optional<PathPass>& pass) { return pass && pass->pass.kind == LinePass::Kind::timed; }

}  // namespace

void SECTORS_find(const DrivePath& path, const std::vector<LapBounds>& bounds,
                  const std::optional<std::vector<GeoLine>>& given, DriveAnalysis& analysis)
{
    const std::optional<std::size_t> reference = reference_lap(bounds, analysis);
    if (given)
        analysis.sector_lines = *given;
    else if (reference)
        analysis.sector_lines = split_lines(path, bounds[*reference]);
    if (!given && analysis.sector_lines.empty())
        return;  // no lap to split: no sectors

    std::vector<LapLine> lines;
    for (const GeoLine& line : analysis.sector_lines)
        lines.emplace_back(line.a, line.b);
    // Each line is passed the way the reference lap passed it (a line that
    // reaches another part of the track is met there the other way).
    std::vector<int> directions(lines.size(), 0);
    if (reference) {
        const auto passes = lap_passes(path, lines, directions, bounds[*reference]);
        for (std::size_t k = 0; k < lines.size(); ++k)
            directions[k] = passes[k] ? passes[k]->pass.direction : 0;
    }

    const std::size_t sectors = lines.size() + 1;
    analysis.best_sectors.assign(sectors, BestSector{});
    for (std::size_t lap = 0; lap < analysis.laps.size(); ++lap) {
        DriveLap& shown = analysis.laps[lap];
        shown.sectors_s.assign(sectors, std::nullopt);
        if (!bounds[lap].start)
            continue;
        // The lap's passes in order: its start, each sector line, its end.
        std::vector<std::optional<PathPass>> passes{bounds[lap].start};
        for (auto& pass : lap_passes(path, lines, directions, bounds[lap]))
            passes.push_back(pass);
        passes.push_back(bounds[lap].end);
        for (std::size_t k = 0; k < sectors; ++k) {
            if (!timed(passes[k]) || !timed(passes[k + 1]))
                continue;
            const double time_s = passes[k + 1]->pass.time_s - passes[k]->pass.time_s;
            shown.sectors_s[k] = time_s;
            BestSector& best = analysis.best_sectors[k];
            if (!best.time_s || time_s < *best.time_s)
                best = {time_s, lap};
        }
    }
    double sum_s = 0;
    for (const BestSector& best : analysis.best_sectors) {
        if (!best.time_s)
            return;
        sum_s += *best.time_s;
    }
    analysis.theoretical_best_s = sum_s;
}
