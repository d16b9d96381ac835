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

Vec2 LocalFrame::to_local(GeoPoint point) const
{
    double dlon = point.lon - origin_.lon;
    // The shorter way round across the antimeridian.
    if (dlon > 180)
        dlon -= 360;
    else if (dlon < -180)
        dlon += 360;
    return {dlon * metres_per_degree_lon_, (point.lat - origin_.lat) * metres_per_degree_lat_};
}

GeoPoint LocalFrame::to_geo(Vec2 local) const
{
    return {origin_.lat + local.y / metres_per_degree_lat_, origin_.lon + local.x / metres_per_degree_lon_};
}

double GEO_distance_m(GeoPoint a, GeoPoint b)
{
    LocalFrame frame(GeoPoint{(a.lat + b.lat) / 2, (a.lon + b.lon) / 2});
    return GEO_length(frame.to_local(a) - frame.to_local(b));
}
