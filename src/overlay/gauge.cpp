/*
 * Draws a round meter: a dial with marks for the minimum, maximum and current value, and the
 * number and label as text. The geometry functions hold no state: a value becomes an angle, the
 * angle a point on the rim and one further in, and coordinates are cut to whole pixels last.
 * METER_circle draws the results through the pen it is given, in an order that matters because
 * later strokes cover earlier ones.
 */
#include "overlay/gauge.hpp"

#include <climits>
#include <cmath>
#include <cstdio>
#include <opencv2/imgproc.hpp>

// Spreads the scale over 270 degrees from 90: on a scale of 0 to 200, 50 gives 157.5. Picture rows
// grow downward, so 90 points straight down and larger angles turn clockwise, ending at 360 on the
// right.
double GAUGE_angle_degrees(double value, double scale_low, double scale_high)
{
    // Written as a negation so that a NaN limit is caught along with an empty or reversed scale,
    // before the division.
    if (!(scale_high > scale_low) || std::isnan(value))
        return 90.0;
    double v = value;
    if (v > scale_high)
        v = scale_high;
    if (v < scale_low)
        v = scale_low;
    return (v - scale_low) * 270.0 / (scale_high - scale_low) + 90.0;
}

double GAUGE_radians(double degrees) { return degrees * 2.0 * GAUGE_PI / 360.0; }

// Converting a NaN or an out-of-range double to int is undefined in C++, so those cases are
// answered before the cast.
int GAUGE_trunc(double position)
{
    if (std::isnan(position))
        return 0;
    if (position >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (position <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(position);  // truncates toward zero
}

// With the centre at (100, 100), size 50 and theta 0, the rim point is (150, 100).
GaugeMark GAUGE_mark(std::int32_t x, std::int32_t y, std::uint32_t size, double theta)
{
    double radius = static_cast<double>(size);
    double inner = radius * GAUGE_INNER_SHARE;
    double c = std::cos(theta);
    double s = std::sin(theta);
    return GaugeMark{
        cv::Point(GAUGE_trunc(x + c * radius), GAUGE_trunc(y + s * radius)),
        cv::Point(GAUGE_trunc(x + c * inner), GAUGE_trunc(y + s * inner)),
    };
}

cv::Point GAUGE_number_origin(std::int32_t x, std::int32_t y, std::uint32_t size)
{
    return cv::Point(GAUGE_trunc(x - static_cast<double>(size) * GAUGE_INNER_SHARE), y);
}

cv::Point GAUGE_label_origin(std::int32_t x, std::int32_t y, std::uint32_t size)
{
    // Widened first: a 32-bit sum with the unsigned size would wrap for a negative y. For y 100
    // and size 50 the row is 112.
    long long row = static_cast<long long>(y) + size / 4;
    return cv::Point(GAUGE_trunc(x - static_cast<double>(size) * 0.5),
                     GAUGE_trunc(static_cast<double>(row)));
}

const char* GAUGE_number_text(char* out, std::size_t out_size, double value)
{
    // Padded to at least seven characters, so 12.5 and 112.5 keep their decimal points in the same
    // place.
    std::snprintf(out, out_size, "%7.02f", value);
    return out;
}

namespace {

int radius_pixels(std::uint32_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

void radial_line(cv::Mat& picture, OverlayPen& pen, const GaugeMark& mark, const cv::Scalar& color, int thickness)
{
    pen.line(picture, mark.rim, mark.inner, color, thickness);
}

// A value off the scale gets its mark at the nearer end.
GaugeMark value_mark(const MeterInfo& meter, double value)
{
    double degrees = GAUGE_angle_degrees(value, meter.scale_low, meter.scale_high);
    return GAUGE_mark(meter.x, meter.y, meter.size, GAUGE_radians(degrees));
}

}  // namespace

void METER_circle(cv::Mat& picture, const MeterInfo& meter, const MeterColors& colors, OverlayPen& pen)
{
    const cv::Point centre(meter.x, meter.y);
    const int radius = radius_pixels(meter.size);
    const GaugeMark end_tick = GAUGE_mark(meter.x, meter.y, meter.size, GAUGE_END_TICK_RAD);
    const GaugeMark start_tick = GAUGE_mark(meter.x, meter.y, meter.size, GAUGE_START_TICK_RAD);

    // Border pass, then the face over it, so the dial's line gets an edge.
    const cv::Scalar edge = METER_scalar(colors.circle_edge);
    // Two pixels wide, so the one-pixel face drawn over it leaves some of the edge colour showing.
    pen.circle(picture, centre, radius, edge, 2);
    radial_line(picture, pen, end_tick, edge, 2);
    radial_line(picture, pen, start_tick, edge, 2);
    const cv::Scalar face = METER_scalar(colors.circle);
    pen.circle(picture, centre, radius, face, 1);
    radial_line(picture, pen, end_tick, face, 1);
    radial_line(picture, pen, start_tick, face, 1);

    // Value over maximum over minimum where they meet.
    radial_line(picture, pen, value_mark(meter, meter.min), METER_scalar(colors.circle_min), 2);
    radial_line(picture, pen, value_mark(meter, meter.max), METER_scalar(colors.circle_max), 2);
    radial_line(picture, pen, value_mark(meter, meter.value), METER_scalar(colors.circle_value), 2);

    // The number shows the value as it is, not pinned to the scale.
    char number[OVERLAY_NUMBER_CHARS];
    GAUGE_number_text(number, sizeof number, meter.value);
    const cv::Scalar edge_text = METER_scalar(colors.font_edge);
    const cv::Scalar text = METER_scalar(colors.font);
    OVERLAY_outlined_text(picture, number, GAUGE_number_origin(meter.x, meter.y, meter.size),
                          meter.font_edge, edge_text, meter.font, text, pen);
    OVERLAY_outlined_text(picture, meter.label, GAUGE_label_origin(meter.x, meter.y, meter.size),
                          meter.font_edge, edge_text, meter.font, text, pen);
}
