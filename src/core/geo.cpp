#include "core/geo.hpp"

#include <cmath>

double GEO_length(Vec2 a) { return std::hypot(a.x, a.y); }

Vec2 GEO_course_direction(double course_deg)
{
    return {std::sin(course_deg * GEO_DEGREE), std::cos(course_deg * GEO_DEGREE)};
}

LocalFrame::LocalFrame(GeoPoint origin)
    : origin_(origin), metres_per_degree_lat_(GEO_EARTH_RADIUS_M * GEO_DEGREE),
      metres_per_degree_lon_(GEO_EARTH_RADIUS_M * GEO_DEGREE * std::cos(origin.lat * GEO_DEGREE))
{
}

double GEO_wrap_lon(double lon)
{
    return std::remainder(lon, 360.0);  // exact, unlike a loop of additions
}

Vec2 LocalFrame::to_local(GeoPoint point) const
{
    // The shorter way round across the antimeridian.
    const double dlon = GEO_wrap_lon(point.lon - origin_.lon);
    return {dlon * metres_per_degree_lon_, (point.lat - origin_.lat) * metres_per_degree_lat_};
}

GeoPoint LocalFrame::to_geo(Vec2 local) const
{
    return {origin_.lat + local.y / metres_per_degree_lat_,
            GEO_wrap_lon(origin_.lon + local.x / metres_per_degree_lon_)};
}

GeoPoint GEO_midpoint(GeoPoint a, GeoPoint b)
{
    return {(a.lat + b.lat) / 2, GEO_wrap_lon(a.lon + GEO_wrap_lon(b.lon - a.lon) / 2)};
}

double GEO_distance_m(GeoPoint a, GeoPoint b)
{
    LocalFrame frame(GEO_midpoint(a, b));
    return GEO_length(frame.to_local(a) - frame.to_local(b));
}
