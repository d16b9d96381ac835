// The circular gauge: a 270-degree dial from 6 o'clock clockwise to
// 3 o'clock with the minimum, maximum and current value marks, the number
// and the label. The geometry is kept apart from the drawing so it can be
// checked without pixels.
#pragma once

#include "overlay/meter.hpp"

#include <opencv2/core/types.hpp>

// Degrees become radians with this constant, not full-precision pi, so the
// end of the scale lands slightly short of a full turn.
constexpr double GAUGE_PI = 3.1415;
// The start tick's fixed angle: 90 degrees by the same conversion.
constexpr double GAUGE_START_TICK_RAD = 1.57075;
constexpr double GAUGE_END_TICK_RAD = 0.0;
// Inner end of every radial mark, as a share of the radius.
constexpr double GAUGE_INNER_SHARE = 0.7;

// Angle in degrees of a value's mark: the value pinned to the scale, then
// scale_low at 90 and scale_high at 360. A scale whose high end is not above
// its low end, and a value that is not a number, put the mark at the start.
double GAUGE_angle_degrees(double value, double scale_low, double scale_high);
double GAUGE_radians(double degrees);

// A radial mark from the rim (distance R) to the inner point (0.7 R).
struct GaugeMark {
    cv::Point rim;
    cv::Point inner;
};

GaugeMark GAUGE_mark(std::int32_t x, std::int32_t y, std::uint32_t size, double theta);

// Text origins (left end of the baseline): the number 70 % of the radius
// left of the centre on the centre's row; the label half the radius left of
// the centre, a quarter radius (whole pixels) below it.
cv::Point GAUGE_number_origin(std::int32_t x, std::int32_t y, std::uint32_t size);
cv::Point GAUGE_label_origin(std::int32_t x, std::int32_t y, std::uint32_t size);

// Truncation toward zero, saturated to the int range so a far-off position
// stays a far-off position instead of wrapping.
int GAUGE_trunc(double position);

// The number as the gauge prints it ("%7.02f", never cut); returns `out`.
const char* GAUGE_number_text(char* out, std::size_t out_size, double value);

void METER_circle(cv::Mat& picture, const MeterInfo& meter, const MeterColors& colors,
                  OverlayPen& pen = OVERLAY_library_pen());
