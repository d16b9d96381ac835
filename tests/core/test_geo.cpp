// Distances and midpoints on the earth as a table of cases, the
// antimeridian (±180°) among them: a line or a path across it is as long
// there as anywhere else.
#include "core/geo.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Metres per degree along a meridian.
constexpr double DEGREE_M = GEO_EARTH_RADIUS_M * GEO_DEGREE;

}  // namespace

TEST(Geo, DistancesTheShorterWayRound)
{
    struct Case {
        const char* legend;
        GeoPoint a, b;
        double distance_m;
    } cases[] = {
        {"north along a meridian", {48.0, 11.0}, {48.001, 11.0}, 0.001 * DEGREE_M},
        {"east on the equator", {0.0, 11.0}, {0.0, 11.001}, 0.001 * DEGREE_M},
        {"across the antimeridian, west to east", {0.0, 179.9999}, {0.0, -179.9999}, 0.0002 * DEGREE_M},
        {"across the antimeridian, east to west", {0.0, -179.9999}, {0.0, 179.9999}, 0.0002 * DEGREE_M},
        {"from 180 to -180: one place", {10.0, 180.0}, {10.0, -180.0}, 0.0},
        {"24 m across it, away from the equator", {-16.5, 179.99989}, {-16.5, -179.99989},
         0.00022 * DEGREE_M * std::cos(16.5 * GEO_DEGREE)},
        {"diagonal across it", {0.0, 179.9999}, {0.0001, -179.9999}, std::hypot(0.0001, 0.0002) * DEGREE_M},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(GEO_distance_m(c.a, c.b), c.distance_m, 1e-3) << c.legend;
        EXPECT_NEAR(GEO_distance_m(c.b, c.a), c.distance_m, 1e-3) << c.legend << " (reversed)";
    }
}

TEST(Geo, MidpointsAndLongitudes)
{
    struct Case {
        const char* legend;
        GeoPoint a, b;
        GeoPoint middle;
    } cases[] = {
        {"ordinary", {48.0, 11.0}, {48.002, 11.002}, {48.001, 11.001}},
        {"across the antimeridian, at 180", {0.0, 179.9998}, {0.0, -179.9998}, {0.0, 180.0}},
        {"across it, east of the middle", {0.0, 179.9998}, {0.0, -179.9996}, {0.0, -179.9999}},
        {"across it, west of the middle", {0.0, 179.9996}, {0.0, -179.9998}, {0.0, 179.9999}},
    };
    for (const Case& c : cases) {
        const GeoPoint middle = GEO_midpoint(c.a, c.b);
        EXPECT_NEAR(middle.lat, c.middle.lat, 1e-9) << c.legend;
        // 180 and -180 are one longitude.
        EXPECT_NEAR(GEO_wrap_lon(middle.lon - c.middle.lon), 0.0, 1e-9) << c.legend;
        EXPECT_LE(std::fabs(middle.lon), 180.0) << c.legend;
    }
    // A frame about a place near the antimeridian gives back places in -180 to 180.
    const LocalFrame frame(GeoPoint{0.0, 179.9999});
    const GeoPoint east = frame.to_geo({50.0, 0.0});
    EXPECT_NEAR(east.lon, 179.9999 + 50.0 / DEGREE_M - 360.0, 1e-9);
    EXPECT_NEAR(frame.to_local(east).x, 50.0, 1e-6);
}
