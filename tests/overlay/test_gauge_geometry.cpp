// Where the gauge puts its marks and texts, and what every overlay text
// reads: pure functions, checked without pixels.
#include "core/clock.hpp"
#include "overlay/banner.hpp"
#include "overlay/gauge.hpp"
#include "overlay/laptime_draw.hpp"
#include "overlay/mission.hpp"
#include "overlay/readout.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Runs the whole chain from value to pixels: pin to the scale, degrees, radians, then the two ends
// of the mark. Value 50 of 0..100 gives 225 degrees and a rim at (64, 64).
GaugeMark mark_of(double value, double low, double high, int x = 100, int y = 100,
                  unsigned size = 50)
{
    return GAUGE_mark(x, y, size, GAUGE_radians(GAUGE_angle_degrees(value, low, high)));
}

}  // namespace

// The scale covers 270 degrees from 90, which is 6 o'clock, and turns clockwise because rows grow
// downward. The angle is 90 + 270 * (value - low) / (high - low): 12 on 10..16 gives 90 + 270 * 2
// / 6 = 180. A flat scale would divide by zero, so it has a fixed answer, as do a reversed scale
// and a value that is not a number.
TEST(GaugeGeometry, AnglesOfTheScale)
{
    struct {
        const char* legend;
        double value, low, high, degrees;
    } cases[] = {
        {"middle of 0..100", 50, 0, 100, 225},
        {"start of the scale", 0, 0, 100, 90},
        {"below the scale is pinned to the start", -20, 0, 100, 90},
        {"end of the scale", 100, 0, 100, 360},
        {"above the scale is pinned to the end", 150, 0, 100, 360},
        {"boost scale: 0", 0, -1.0, 1.5, 198},
        {"boost scale: 0.5", 0.5, -1.0, 1.5, 252},
        {"battery scale: 10", 10, 10, 16, 90},
        {"battery scale: 12", 12, 10, 16, 180},
        {"battery scale: 13", 13, 10, 16, 225},
        {"battery scale: 14", 14, 10, 16, 270},
        {"battery scale: 16", 16, 10, 16, 360},
        {"a scale below zero follows the same rule", -7.5, -10, -5, 225},
        {"flat scale: every mark at the start", 5, 3, 3, 90},
        {"reversed scale: every mark at the start", 5, 10, 0, 90},
        {"not a number: mark at the start", NaN, 0, 100, 90},
        {"infinity is pinned to the end", std::numeric_limits<double>::infinity(), 0, 100, 360},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(GAUGE_angle_degrees(c.value, c.low, c.high), c.degrees, 1e-9) << c.legend;
}

// The finished coordinate is cut, not the offset from the centre. At 225 degrees the rim is at 100
// - 35.36 = 64.64, which gives 64; cutting the offset first would give 65. The inner end lies at
// 0.7 of the radius. Value 0 ends on row 149 because its angle falls just short of the quarter
// turn, leaving the sum slightly below 150.
TEST(GaugeGeometry, MarksTruncateTowardZero)
{
    struct {
        const char* legend;
        GaugeMark got;
        cv::Point rim, inner;
    } cases[] = {
        {"value 50 of 0..100", mark_of(50, 0, 100), {64, 64}, {75, 75}},
        {"value 0: just above row 150, as the start tick", mark_of(0, 0, 100), {100, 149},
         {100, 134}},
        {"value below the scale", mark_of(-1, 0, 100), {100, 149}, {100, 134}},
        {"value 100: one row above the end tick", mark_of(100, 0, 100), {149, 99}, {134, 99}},
        {"value above the scale", mark_of(1e6, 0, 100), {149, 99}, {134, 99}},
        {"end tick at angle 0", GAUGE_mark(100, 100, 50, GAUGE_END_TICK_RAD), {150, 100},
         {135, 100}},
        {"start tick at 1.57075 rad", GAUGE_mark(100, 100, 50, GAUGE_START_TICK_RAD), {100, 149},
         {100, 134}},
        {"left of x = 0 truncates up, not down", GAUGE_mark(10, 10, 51, GAUGE_radians(180)),
         {-40, 10}, {-25, 10}},
        {"size 0 collapses onto the centre", GAUGE_mark(7, 9, 0, 1.0), {7, 9}, {7, 9}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got.rim, c.rim) << c.legend;
        EXPECT_EQ(c.got.inner, c.inner) << c.legend;
    }
}

// The number starts 0.7 R left of the centre and the label 0.5 R, with the label R / 4 lower. For
// size 51 at (10, 20), 10 - 35.7 = -25.7 becomes -25, and 51 / 4 is cut to 12 before it is added,
// giving row 32. The size is unsigned, so the last row checks that a negative centre stays
// negative: -10 + 2 = -8.
TEST(GaugeGeometry, TextOrigins)
{
    struct {
        const char* legend;
        int x, y;
        unsigned size;
        cv::Point number, label;
    } cases[] = {
        {"centre (100, 100), size 50", 100, 100, 50, {65, 100}, {75, 112}},
        {"near the left edge: toward zero, and R / 4 in whole pixels", 10, 20, 51, {-25, 20},
         {-15, 32}},
        {"size 0: both at the centre", 40, 30, 0, {40, 30}, {40, 30}},
        {"negative centre row", 100, -10, 8, {94, -10}, {96, -8}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GAUGE_number_origin(c.x, c.y, c.size), c.number) << c.legend;
        EXPECT_EQ(GAUGE_label_origin(c.x, c.y, c.size), c.label) << c.legend;
    }
}

// Converting a double that does not fit into an int is undefined in C++, so the limits and the
// not-a-number case need answers of their own. Values that fit simply lose their fraction.
TEST(GaugeGeometry, FarPositionsSaturateInsteadOfWrapping)
{
    EXPECT_EQ(GAUGE_trunc(1e12), std::numeric_limits<int>::max());
    EXPECT_EQ(GAUGE_trunc(-1e12), std::numeric_limits<int>::min());
    EXPECT_EQ(GAUGE_trunc(-25.7), -25);
    EXPECT_EQ(GAUGE_trunc(NaN), 0);
}

TEST(OverlayTexts, NumbersAndReadouts)
{
    // Every row writes into this one buffer. That works because each result is copied into a
    // std::string before the next row is built; kept as pointers, all would read the last text.
    char buffer[OVERLAY_NUMBER_CHARS + METER_LABEL_CHARS];
    // Numbers have two decimals and are padded with spaces to at least seven characters: 12.5
    // becomes two spaces and 12.50, while 10000.00 needs eight and simply grows. The largest
    // double has 309 digits before the point, so with the point and two decimals it takes 312
    // characters.
    struct {
        const char* legend;
        std::string got, expected;
    } cases[] = {
        {"readout fills seven characters", READOUT_text(buffer, sizeof buffer, 3456.25, "rpm"),
         "3456.25 rpm"},
        {"readout pads on the left", READOUT_text(buffer, sizeof buffer, 12.5, "Coolant"),
         "  12.50 Coolant"},
        {"negative readout", READOUT_text(buffer, sizeof buffer, -0.35, "kg/cm2"),
         "  -0.35 kg/cm2"},
        {"wide readout is not cut", READOUT_text(buffer, sizeof buffer, 10000, "rpm"),
         "10000.00 rpm"},
        {"readout rounds to the hundredth", READOUT_text(buffer, sizeof buffer, 13.456, "Battery"),
         "  13.46 Battery"},
        {"gauge number: the unpinned value", GAUGE_number_text(buffer, sizeof buffer, 150),
         " 150.00"},
        {"gauge number wider than seven", GAUGE_number_text(buffer, sizeof buffer, 123456.789),
         "123456.79"},
        {"the largest number is printed whole",
         std::to_string(std::string(GAUGE_number_text(buffer, sizeof buffer,
                                                      std::numeric_limits<double>::max()))
                            .size()),
         "312"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.legend;
}

// Times are in milliseconds, split into hours, minutes, seconds and a three-digit rest; the hours
// have at least two digits and no upper wrap. For 4294967295, 1193 hours leave 167295 ms, which is
// 2 minutes and 47.295 seconds. Gear 0 is the only one here that reads as a letter.
TEST(OverlayTexts, LapTimesGearAndBanner)
{
    // Shared by all rows, as in the test above, and large enough for the banner, the longest text
    // here.
    char buffer[160];
    struct {
        const char* legend;
        std::string got, expected;
    } cases[] = {
        {"before the first start", LAPTIME_text(buffer, sizeof buffer, 'T', 0),
         "T : 00:00:00.000"},
        {"one second", LAPTIME_text(buffer, sizeof buffer, 'T', 1000), "T : 00:00:01.000"},
        {"one minute", LAPTIME_text(buffer, sizeof buffer, 'T', 60000), "T : 00:01:00.000"},
        {"one hour", LAPTIME_text(buffer, sizeof buffer, 'T', 3600000), "T : 01:00:00.000"},
        {"a lap of 1:23.456", LAPTIME_text(buffer, sizeof buffer, 'L', 83456),
         "L : 00:01:23.456"},
        {"hours do not wrap at 24", LAPTIME_text(buffer, sizeof buffer, 'T', 25 * 3600000u),
         "T : 25:00:00.000"},
        {"100 hours show three digits", LAPTIME_text(buffer, sizeof buffer, 'T', 360000000u),
         "T : 100:00:00.000"},
        {"the longest 32-bit time", LAPTIME_text(buffer, sizeof buffer, 'L', 4294967295u),
         "L : 1193:02:47.295"},
        {"no gear", MISSION_text(buffer, sizeof buffer, 0), "N"},
        {"first gear", MISSION_text(buffer, sizeof buffer, 1), "1"},
        {"sixth gear", MISSION_text(buffer, sizeof buffer, 6), "6"},
        {"two digits", MISSION_text(buffer, sizeof buffer, 10), "10"},
        {"three digits", MISSION_text(buffer, sizeof buffer, 255), "255"},
        {"banner with the date and time",
         BANNER_text(buffer, sizeof buffer, LocalTime{2009, 3, 15, 14, 3, 7}),
         "Kantrel Version 1.3.0 Alpha build 2009/03/15 : Date 2009/03/15 14:03:07"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.legend;
}
