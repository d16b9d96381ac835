// What the GPS side gives the track map, from the synthetic course's fixes
// (its truth known): the way driven so far until the first timed lap, shared
// at most twice a second of the fixes' time; then the best lap's path, shared
// once per new best lap; the car at each fix; true to shape and north up in
// metres.
#include "core/track_map.hpp"
#include "gps/lap_tracker.hpp"
#include "gps/map_feed.hpp"
#include "timed_tracker.hpp"
#include "track_model.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

GpsFix gps_fix(const track::Fix& fix) { return GpsFix{fix.t_s, {fix.lat, fix.lon}, fix.speed_mps, fix.heading_deg}; }

struct Share {
    double time_s;
    TrackMapView view;
};

}  // namespace

TEST(MapFeed, TheWayDrivenThenTheBestLap)
{
    track::Options options;
    options.laps = 4;
    options.lap_pace = {1.0, 1.0, 1.05, 1.0, 1.1};  // later laps faster: more than one best lap
    const track::Drive drive = track::drive(options);
    const LapLine line({drive.line_a_lat, drive.line_a_lon}, {drive.line_b_lat, drive.line_b_lon});
    TimedTracker timed(line);
    LapTracker& tracker = timed.tracker;
    TrackMap map;
    MapFeed feed(map, line);
    // The line's middle is the frame's origin: the course's (150, -60).
    const double origin_x = options.line_x_m, origin_y = -options.radius_m;
    std::vector<Share> shares;
    for (const track::Fix& fix : drive.fixes) {
        timed.feed(gps_fix(fix));
        feed.take(gps_fix(fix), tracker.best_path());
        const TrackMapView view = map.view();
        if (shares.empty() || view.version != shares.back().view.version)
            shares.push_back({fix.t_s, view});
        // The car at the fix's true place, north up (the fixes have no noise).
        ASSERT_TRUE(view.car_valid);
        double x, y;
        {
            const double m_per_deg = 6371008.8 * M_PI / 180;
            x = (fix.lon - drive.origin_lon) * m_per_deg * std::cos(drive.origin_lat * M_PI / 180);
            y = (fix.lat - drive.origin_lat) * m_per_deg;
        }
        EXPECT_NEAR(view.car.x + origin_x, x, 0.01);
        EXPECT_NEAR(view.car.y + origin_y, y, 0.01);
    }
    const double first_lap_end_s = drive.laps[0].end_s;
    std::size_t driven_shares = 0, lap_shares = 0;
    for (std::size_t i = 0; i < shares.size(); ++i) {
        const Share& share = shares[i];
        const MapPath& path = *share.view.path;
        // The drive begins half a lap from the line; a lap begins at it.
        const bool whole_lap = GEO_length(path.points.front()) < 1.0;
        // The way driven until the first lap's pass is settled, then laps only.
        if (!whole_lap) {
            EXPECT_EQ(lap_shares, 0u);
            ++driven_shares;
            if (i > 0) {
                EXPECT_GE(share.time_s - shares[i - 1].time_s, MAP_DRIVEN_REPUBLISH_S - 1e-6);
            }
            for (std::size_t p = 0; p < path.points.size(); ++p) {
                EXPECT_LE(track::off_course_m(options, path.points[p].x + origin_x, path.points[p].y + origin_y), 0.05);
                if (p > 0) {
                    EXPECT_GE(GEO_length(path.points[p] - path.points[p - 1]), MAP_PATH_MIN_STEP_M);
                }
            }
        } else {
            EXPECT_GT(share.time_s, first_lap_end_s);
            ++lap_shares;
            // A whole lap: from the line round the course back to it.
            EXPECT_LT(GEO_length(path.points.front()), 1.0);
            EXPECT_LT(GEO_length(path.points.back()), 1.0);
            EXPECT_GT(path.points.size(), 100u);
        }
        EXPECT_TRUE(path.line_set);
        EXPECT_NEAR(path.line_a.y, -options.line_half_width_m, 0.01);
        EXPECT_NEAR(path.line_b.y, options.line_half_width_m, 0.01);
    }
    // The out lap and the first lap, shared every half second of their fixes'
    // time (up to the first lap's path, settled half a second after its end);
    // then each lap that was a new best, once.
    const double driven_s = first_lap_end_s + LAPLINE_REFINE_WINDOW_S - drive.fixes.front().t_s;
    EXPECT_GE(driven_shares, static_cast<std::size_t>(driven_s / MAP_DRIVEN_REPUBLISH_S) - 2);
    EXPECT_LE(driven_shares, static_cast<std::size_t>(driven_s / MAP_DRIVEN_REPUBLISH_S) + 2);
    std::size_t new_bests = 0;
    double best_s = 1e9;
    for (const track::Lap& lap : drive.laps)
        if (lap.seconds() < best_s) {
            best_s = lap.seconds();
            ++new_bests;
        }
    EXPECT_GE(new_bests, 2u) << "the drive has more than one best lap";
    EXPECT_EQ(lap_shares, new_bests);
    // The best lap's path is the tracker's.
    const LapPath& best = *tracker.best_path();
    ASSERT_EQ(shares.back().view.path->points.size(), best.points.size());
    for (std::size_t p = 0; p < best.points.size(); ++p)
        EXPECT_EQ(GEO_length(shares.back().view.path->points[p] - best.points[p].pos), 0);
}

TEST(MapFeed, WithoutALineALongDriveStaysBoundedAndARestartBeginsAnew)
{
    track::Options options;
    options.laps = 8;  // some 10 km: more metres than the path keeps points
    const track::Drive drive = track::drive(options);
    TrackMap map;
    MapFeed feed(map, std::nullopt);
    for (const track::Fix& fix : drive.fixes)
        feed.take(gps_fix(fix), nullptr);
    const TrackMapView view = map.view();
    ASSERT_TRUE(view.path);
    EXPECT_LT(view.path->points.size(), MAP_PATH_MAX_POINTS);
    EXPECT_GT(view.path->points.size(), MAP_PATH_MAX_POINTS / 4);
    EXPECT_FALSE(view.path->line_set);
    // The frame's origin is the first fix; every point still on the course.
    const track::TruthPoint& start = drive.truth.front();
    for (const Vec2& point : view.path->points)
        EXPECT_LE(track::off_course_m(options, point.x + start.x_m, point.y + start.y_m), 0.05);

    feed.lose_position();
    EXPECT_FALSE(map.view().car_valid);
    feed.restart();
    const track::Fix& again = drive.fixes[10];
    feed.take(GpsFix{drive.fixes.back().t_s + 100, {again.lat, again.lon}}, nullptr);
    EXPECT_EQ(map.view().path->points.size(), 1u) << "the way driven since the restart";
    EXPECT_TRUE(map.view().car_valid);
}
