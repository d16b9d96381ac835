// The line's pure functions as tables of cases: what two fixes do at the
// line, and when a pass happened between them.
#include "core/lap_line.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {

// Marks a speed or course that is not known. NaN equals nothing, not even itself, so it has to be
// tested with isnan and not by comparing.
constexpr double NO = std::numeric_limits<double>::quiet_NaN();

// A line 20 m long, west to east, through the frame's origin: a car driving
// north crosses it from its right to its left (+1).
const GeoPoint ORIGIN{48.262, 11.431};
// Statics in one file are built in the order written: LINE needs FRAME, and FRAME needs ORIGIN, so
// these three can't change places.
const LocalFrame FRAME(ORIGIN);
const LapLine LINE(FRAME.to_geo({-10, 0}), FRAME.to_geo({10, 0}));

// Takes metres east (x) and north (y) of ORIGIN, turns them into a place on the earth and lets
// LINE make a track point of it, so the cases exercise that conversion too. Times are offset by
// 1000, which the checks take off again.
TrackPoint at(double t, double x, double y, double speed, double course = NO)
{
    GpsFix fix;
    fix.time_s = 1000 + t;
    fix.place = FRAME.to_geo({x, y});
    fix.speed_mps = speed;
    fix.course_deg = course;
    return LINE.to_track(fix);
}

struct PassCase {
    const char* legend;
    TrackPoint first, second;
    LinePass::Kind kind;
    int direction;
    double time_s;  // after 1000; checked for timed passes
};

// Lets a failed comparison print the kind by name. The switch has no default, so a compiler that
// checks switches can point out a kind added later.
std::string kind_name(LinePass::Kind kind)
{
    switch (kind) {
    case LinePass::Kind::none: return "none";
    case LinePass::Kind::too_slow: return "too_slow";
    case LinePass::Kind::too_shallow: return "too_shallow";
    case LinePass::Kind::timed: return "timed";
    case LinePass::Kind::untimed: return "untimed";
    }
    return "?";
}

}  // namespace

TEST(LapLinePass, TableOfCases)
{
    using K = LinePass::Kind;
    // From y = -1 to 3 the line lies a quarter of the way, so 0.1 s gives 0.025. With no speed
    // given, 1.4 m in 1 s is about 5 km/h, too slow. Zigzagging goes 0.8 m along and 0.4 m across,
    // about 27 degrees, and is refused; 4.77 m along and 4 m across are 40 degrees and count.
    // After the gap of 6 s the pass gets the time of the second fix.
    const PassCase cases[] = {
        {"crossing north at 40 m/s, halfway in time", at(0, 0, -2, 40), at(0.1, 0, 2, 40), K::timed, +1, 0.05},
        {"crossing south: the other direction", at(0, 0, 2, 40), at(0.1, 0, -2, 40), K::timed, -1, 0.05},
        {"a quarter of the way", at(0, 3, -1, 40), at(0.1, 3, 3, 40), K::timed, +1, 0.025},
        {"with the course over ground, square to the line", at(0, 0, -2, 40, 0), at(0.1, 0, 2, 40, 0), K::timed,
         +1, 0.05},
        {"not reaching the line", at(0, 0, -5, 40), at(0.1, 0, -1, 40), K::none, 0, 0},
        {"beside the line's end", at(0, 12, -2, 40), at(0.1, 12, 2, 40), K::none, 0, 0},
        {"the second fix exactly on the line counts (the line belongs to the left)", at(0, 0, -4, 40),
         at(0.1, 0, 0, 40), K::timed, +1, 0.1},
        {"from exactly on the line onwards: no second pass", at(0, 0, 0, 40), at(0.1, 0, 4, 40), K::none, 0, 0},
        {"standing on the line, the fixes wandering across it", at(0, 0.2, -0.3, 0.1), at(0.1, -0.1, 0.4, 0.2),
         K::too_slow, +1, 0},
        {"crawling across at 5 km/h", at(0, 0, -0.07, 5 / 3.6), at(0.1, 0, 0.07, 5 / 3.6), K::too_slow, +1, 0},
        {"crawling across, speed unknown: taken from the fixes", at(0, 0, -0.5, NO), at(1, 0, 0.9, NO),
         K::too_slow, +1, 0},
        {"driving along the line, zigzagging across it", at(0, -5, -0.2, 30 / 3.6), at(0.1, -4.2, 0.2, 30 / 3.6),
         K::too_shallow, +1, 0},
        {"driving along the line by its course, the places jumping across", at(0, -5, -0.5, 30 / 3.6, 90),
         at(0.1, -4.5, 0.5, 30 / 3.6, 90), K::too_shallow, +1, 0},
        {"the places cross north while the course points south: no pass", at(0, 0, -0.3, 10, 180),
         at(0.1, 0, 0.3, 10, 180), K::too_shallow, +1, 0},
        {"turning round on the line (courses north, then south): no pass", at(0, 0, -0.3, 10, 0),
         at(0.1, 0.1, 0.3, 10, 180), K::too_shallow, +1, 0},
        {"crossing at 40 degrees counts", at(0, 0, -2, 40), at(0.1, 2 / std::tan(40 * 3.14159265 / 180) * 2, 2, 40),
         K::timed, +1, 0.05},
        {"a jump across the line after an outage of 6 s is not timed", at(0, 0, -100, 40), at(6, 0, 140, 40),
         K::untimed, +1, 6},
        {"a gap of 3 s is still timed", at(0, 0, -60, 40), at(3, 0, 60, 40), K::timed, +1, 1.5},
        {"fixes out of order", at(0.1, 0, -2, 40), at(0, 0, 2, 40), K::none, 0, 0},
    };
    for (const PassCase& c : cases) {
        LinePass pass = LAPLINE_pass(LINE, c.first, c.second);
        EXPECT_EQ(kind_name(pass.kind), kind_name(c.kind)) << c.legend;
        // Passes refused as too slow or too shallow still carry a direction; the 0 in the cases
        // without a pass is not compared.
        if (c.kind != K::none) {
            EXPECT_EQ(pass.direction, c.direction) << c.legend;
        }
        if (c.kind == K::timed || c.kind == K::untimed) {
            EXPECT_NEAR(pass.time_s - 1000, c.time_s, 1e-6) << c.legend;
        }
        // An untimed pass counts too: the car did cross, only the moment is unknown.
        EXPECT_EQ(pass.counts(), c.kind == K::timed || c.kind == K::untimed) << c.legend;
    }
}

TEST(LapLinePass, PointsGivenInEitherOrderFindTheSamePassesWithTheSignTurned)
{
    // With the ends swapped, north is on the line's right, so the same drive north gives -1.
    const LapLine reversed(FRAME.to_geo({10, 0}), FRAME.to_geo({-10, 0}));
    LinePass forward = LAPLINE_pass(LINE, at(0, 1, -2, 40), at(0.1, 1, 2, 40));
    // Built by hand because at() converts for LINE, while these fixes need track points of the
    // reversed line. The 1000 matches the offset in at(), so the two times can be compared
    // directly.
    GpsFix a{1000, FRAME.to_geo({1, -2}), 40};
    GpsFix b{1000.1, FRAME.to_geo({1, 2}), 40};
    LinePass backward = LAPLINE_pass(reversed, reversed.to_track(a), reversed.to_track(b));
    EXPECT_EQ(backward.kind, LinePass::Kind::timed);
    EXPECT_EQ(backward.direction, -forward.direction);
    EXPECT_NEAR(backward.time_s, forward.time_s, 1e-9);
}

// Speed is taken to change evenly between the fixes, and fraction is the share of the distance,
// not of the time. The share 15/35 is 0.429: speeding up reaches it after 0.464 s, braking after
// 0.394 s. From a standstill distance grows with the square of time, so a quarter of it takes half
// of the 2 s.
TEST(LapLineInterpolation, TableOfCases)
{
    struct Case {
        const char* legend;
        double fraction, t1, t2, v1, v2, expected;
    };
    // Speeding up from 30 to 40 m/s over 1 s covers 35 m; 15 m of it take
    // tau with 30 tau + 5 tau^2 = 15.
    const double speeding_up = (-30 + std::sqrt(900 + 4 * 5 * 15)) / 10;
    // Braking from 40 to 30: 40 tau - 5 tau^2 = 15.
    const double braking = (40 - std::sqrt(1600 - 4 * 5 * 15)) / 10;
    const Case cases[] = {
        {"the first fix", 0, 10, 11, 30, 40, 10},
        {"the second fix", 1, 10, 11, 30, 40, 11},
        {"even speed: in proportion", 0.25, 10, 11, 40, 40, 10.25},
        {"speeding up: later than in proportion", 15.0 / 35, 10, 11, 30, 40, 10 + speeding_up},
        {"braking: earlier than in proportion", 15.0 / 35, 10, 11, 40, 30, 10 + braking},
        {"from a standstill: a quarter of the way takes half the time", 0.25, 0, 2, 0, 10, 1},
        {"speeds unknown: in proportion", 0.4, 0, 1, NO, NO, 0.4},
        {"both speeds 0: in proportion", 0.4, 0, 1, 0, 0, 0.4},
        {"a fraction beyond the ends is held to them", 1.5, 0, 1, 10, 20, 1},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(LAPLINE_interpolate_time(c.fraction, c.t1, c.t2, c.v1, c.v2), c.expected, 1e-9) << c.legend;
}

TEST(LapLinePass, AcrossTheAntimeridian)
{
    // A 24 m line north to south across 180°, in Fiji, crossed eastwards
    // (from 179.9999 to -179.9999) and westwards: as anywhere else, the
    // passes are found and timed halfway.
    const LocalFrame frame(GeoPoint{-16.5, 180.0});
    const LapLine line(frame.to_geo({0, 12}), frame.to_geo({0, -12}));
    EXPECT_NEAR(GEO_length(line.b() - line.a()), 24.0, 1e-6);
    for (const double east_mps : {40.0, -40.0}) {
        // Dividing by 40 leaves only the sign: the car goes from 2 m west to 2 m east, or back,
        // and 4 m in 0.1 s agrees with the 40 m/s given. The course has to turn with it, as one
        // pointing against the places would make the pass too shallow.
        GpsFix first{1000, frame.to_geo({-2 * east_mps / 40, 0}), 40, east_mps > 0 ? 90.0 : 270.0};
        GpsFix second{1000.1, frame.to_geo({2 * east_mps / 40, 0}), 40, east_mps > 0 ? 90.0 : 270.0};
        // Guards the setup: with both longitudes of one sign, the test would show nothing about
        // the antimeridian.
        EXPECT_LT(first.place.lon * second.place.lon, 0) << "the two fixes either side of 180";
        const LinePass pass = LAPLINE_pass(line, line.to_track(first), line.to_track(second));
        EXPECT_EQ(kind_name(pass.kind), "timed") << east_mps;
        EXPECT_NEAR(pass.time_s, 1000.05, 1e-6) << east_mps;
        // The point is measured from the middle of the line, which the car drives through here, so
        // its length is 0.
        EXPECT_NEAR(GEO_length(pass.point), 0.0, 1e-6) << east_mps;
    }
}
