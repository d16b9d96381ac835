// The drawers on real pictures: every mark in its colour at its computed
// place, the stacking order of the dial, and outlined texts.
#include "overlay/gauge.hpp"
#include "overlay/laptime_draw.hpp"
#include "overlay/mission.hpp"
#include "overlay/readout.hpp"
#include "overlay_fixture.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

// Centre (100, 100), radius 50; the scale 0..270 puts value v at v + 90
// degrees, so 0, 90, 180 and 270 give the axis-aligned marks at 6, 9, 12 and
// 3 o'clock, whose middle pixels a thickness-2 line covers fully.
MeterInfo test_meter(double min, double value, double max)
{
    // The default case for the tests below, which change only the fields they need. The scale runs
    // from 0 to 270 whatever the minimum and maximum are, since those two only place marks and may
    // lie outside it.
    MeterInfo meter;
    meter.min = min;
    meter.value = value;
    meter.max = max;
    meter.scale_low = 0;
    meter.scale_high = 270;
    std::snprintf(meter.label, sizeof meter.label, "%s", "Throttle");
    meter.x = 100;
    meter.y = 100;
    meter.size = 50;
    meter.font = METER_make_font(cv::FONT_HERSHEY_DUPLEX, 0.6, 0.6, 1);
    // The same face and scale as the font above, one step thicker, so that it shows as an outline
    // around the thin strokes.
    meter.font_edge = METER_make_font(cv::FONT_HERSHEY_DUPLEX, 0.6, 0.6, 2);
    return meter;
}

// Finds the probe pixel through the gauge's own geometry, so it follows the mark if the rounding
// changes. For value 90 the rim is (50, 100) and the inner end (65, 100); whole-number division
// puts the middle at (57, 100).
cv::Point middle_of_mark(const MeterInfo& meter, double value)
{
    GaugeMark mark = GAUGE_mark(meter.x, meter.y, meter.size,
                                GAUGE_radians(GAUGE_angle_degrees(value, meter.scale_low,
                                                                  meter.scale_high)));
    return (mark.rim + mark.inner) / 2;
}

// Draws on black, so a pixel the gauge leaves alone reads as zero. The size is given as rows, then
// columns: 200 high and 220 wide.
cv::Mat draw_gauge(const MeterInfo& meter)
{
    cv::Mat picture(200, 220, CV_8UC3, cv::Scalar::all(0));
    METER_circle(picture, meter, distinct_colors());
    return picture;
}

}  // namespace

// Marks that share an angle cover each other, so the colour left at the probe tells which was
// drawn last. With all three at 180 the value colour must show; with the value moved away to 0,
// the maximum must show over the minimum. Together the rows fix the order minimum, maximum, value.
TEST(GaugePixels, MarksInTheirColoursAndStacking)
{
    const MeterColors colors = distinct_colors();
    struct {
        const char* legend;
        double min, value, max;
        double probe;  // the mark whose middle pixel is looked at
        MeterRgb expected;
    } cases[] = {
        {"value mark at 9 o'clock", 0, 90, 270, 90, colors.circle_value},
        {"minimum mark over the start tick", 0, 90, 270, 0, colors.circle_min},
        {"maximum mark at 3 o'clock", 0, 90, 270, 270, colors.circle_max},
        {"value over maximum over minimum", 180, 180, 180, 180, colors.circle_value},
        {"maximum over minimum", 180, 0, 180, 180, colors.circle_max},
        {"value over maximum", 0, 270, 270, 270, colors.circle_value},
        {"value over minimum", 90, 90, 270, 90, colors.circle_value},
        {"a minimum above the scale is pinned to its end", 500, 90, 100, 270, colors.circle_min},
        {"a maximum below the scale is pinned to its start", 0, 90, -5, 0, colors.circle_max},
    };
    for (const auto& c : cases) {
        MeterInfo meter = test_meter(c.min, c.value, c.max);
        cv::Mat picture = draw_gauge(meter);
        // The probe value is separate from the three marks because a pinned mark is not where its
        // number says: a minimum of 500 is looked for at 270, the end of the scale.
        cv::Point probe = middle_of_mark(meter, c.probe);
        EXPECT_EQ(picture.at<cv::Vec3b>(probe), bgr(c.expected))
            << c.legend << " at " << probe;
    }
}

// Which of the candidate colours a pixel lies closest to.
cv::Vec3b closest(cv::Vec3b pixel, std::initializer_list<cv::Vec3b> candidates)
{
    // The list must not be empty, as its first entry is read at once. On a tie the earlier
    // candidate stays. This lets a pixel that blends two colours be judged by the nearer one where
    // an exact comparison would fail.
    cv::Vec3b best = *candidates.begin();
    for (cv::Vec3b candidate : candidates)
        if (color_distance(pixel, candidate) < color_distance(pixel, best))
            best = candidate;
    return best;
}

// The brightest pixel of a small area: the middle of a thin stroke.
cv::Vec3b brightest(const cv::Mat& picture, cv::Rect area)
{
    // Starting from black means that an empty or wholly black area gives black. Brightness is the
    // plain sum of the channels, added as int, so 255 three times does not overflow. The area must
    // lie inside the picture.
    cv::Vec3b best(0, 0, 0);
    for (int row = area.y; row < area.y + area.height; ++row)
        for (int col = area.x; col < area.x + area.width; ++col) {
            cv::Vec3b pixel = picture.at<cv::Vec3b>(row, col);
            if (pixel[0] + pixel[1] + pixel[2] > best[0] + best[1] + best[2])
                best = pixel;
        }
    return best;
}

// With minimum, value and maximum all 0, the three marks gather at 6 o'clock and leave the two
// places looked at here free.
TEST(GaugePixels, DialFaceOverItsEdge)
{
    // At 12 o'clock, which carries no mark, and along the end tick at
    // 3 o'clock, the thin face stroke lies on the thick edge stroke.
    cv::Mat picture = draw_gauge(test_meter(0, 0, 0));
    const MeterColors colors = distinct_colors();
    // Black is a candidate too, so an area where nothing was drawn is classed as black and fails,
    // instead of being forced to the face or the edge colour.
    const cv::Vec3b face = bgr(colors.circle), edge = bgr(colors.circle_edge), black(0, 0, 0);
    // Columns 99 to 101 and rows 47 to 52 straddle the top of the circle at row 50. The next area,
    // columns 140 to 144 and rows 98 to 101, lies across the end tick, which runs from x 135 to
    // 150 on row 100. Taking the brightest pixel relies on the face colour having a larger channel
    // sum than the edge colour.
    EXPECT_EQ(closest(brightest(picture, cv::Rect(99, 47, 3, 6)), {face, edge, black}), face);
    EXPECT_EQ(closest(brightest(picture, cv::Rect(140, 98, 5, 4)), {face, edge, black}), face);
    EXPECT_GT(count_near(picture, edge, 20), 0) << "the edge shows beside the face";
    // Here the row comes first: the pixel is at x 30, y 150, about 86 pixels from the centre and
    // so well beyond the radius of 50.
    EXPECT_EQ(picture.at<cv::Vec3b>(150, 30), black) << "outside the dial";
}

// Compares three pictures: the finished gauge, the dial without visible texts, and the text
// strokes alone. A pixel is judged only where the last two both have something, and there the
// gauge must show the text colour.
TEST(GaugePixels, TextsLieOverTheDialAndMarks)
{
    // Where the thin strokes of the number and label (nearly) cover a pixel
    // that the dial also covers, the finished gauge shows the text colour:
    // the texts come last, thin font after outline.
    // Strokes thicker than the program's, so that whole pixels are covered.
    MeterInfo meter = test_meter(270, 270, 270);  // marks at 3 o'clock, under the number
    meter.font = METER_make_font(cv::FONT_HERSHEY_DUPLEX, 1.4, 1.4, 3);
    meter.font_edge = METER_make_font(cv::FONT_HERSHEY_DUPLEX, 1.4, 1.4, 5);
    cv::Mat gauge = draw_gauge(meter);

    MeterInfo without_texts = meter;
    // The label is an array inside the struct, so emptying it in the copy leaves the original for
    // the drawing of the texts below. The number comes from the value and cannot be emptied this
    // way, so its colours are made black instead.
    without_texts.label[0] = '\0';
    MeterColors no_text_colors = distinct_colors();
    no_text_colors.font = no_text_colors.font_edge = {0, 0, 0};
    cv::Mat dial(200, 220, CV_8UC3, cv::Scalar::all(0));
    METER_circle(dial, without_texts, no_text_colors);

    // One channel is enough, as it holds only how far a stroke covers each pixel, 255 being full.
    // Only the thin font is drawn into it; with the outline included, pixels that rightly show the
    // outline colour would be tested as text.
    cv::Mat texts(200, 220, CV_8UC1, cv::Scalar::all(0));
    char number[OVERLAY_NUMBER_CHARS];
    OVERLAY_text(texts, GAUGE_number_text(number, sizeof number, meter.value),
                 GAUGE_number_origin(meter.x, meter.y, meter.size), meter.font, cv::Scalar(255));
    OVERLAY_text(texts, meter.label, GAUGE_label_origin(meter.x, meter.y, meter.size), meter.font,
                 cv::Scalar(255));

    const MeterColors colors = distinct_colors();
    const cv::Vec3b text = bgr(colors.font);
    int overlaps = 0;
    for (int row = 0; row < texts.rows; ++row)
        for (int col = 0; col < texts.cols; ++col) {
            cv::Vec3b below = dial.at<cv::Vec3b>(row, col);
            // Faintly covered pixels are passed over on both sides, because a blend there says
            // nothing about which stroke lies on top.
            if (texts.at<std::uint8_t>(row, col) < 250 || std::max({below[0], below[1], below[2]}) < 200)
                continue;
            ++overlaps;
            // The minimum and maximum colours are not candidates, since both marks lie under the
            // value mark at 270.
            EXPECT_EQ(closest(gauge.at<cv::Vec3b>(row, col),
                              {text, bgr(colors.circle), bgr(colors.circle_edge),
                               bgr(colors.circle_value), bgr(colors.font_edge)}),
                      text)
                << "at (" << col << ", " << row << ")";
        }
    EXPECT_GT(overlaps, 5) << "the texts must cross the dial for this test to mean anything";
}

TEST(TextPixels, OutlinedInBothColoursAtTheirOrigins)
{
    const MeterColors colors = distinct_colors();
    // Static, so that the lambdas below can use it without capturing it. A lambda with a capture
    // would not convert to the plain function pointer in the table.
    static const OverlaySettings settings =
        overlay_settings({{"MISSION_FONT", "2.0"}, {"MISSION_X", "20"}, {"MISSION_Y", "80"},
                          {"LAPTIME_TOTAL_FONT", "0.8"}, {"LAPTIME_TOTAL_X", "10"},
                          {"LAPTIME_TOTAL_Y", "40"}, {"LAPTIME_LAP_FONT", "0.8"},
                          {"LAPTIME_LAP_X", "10"}, {"LAPTIME_LAP_Y", "90"}});
    MeterInfo readout = test_meter(0, 3456.25, 0);
    readout.x = 10;
    readout.y = 60;

    struct {
        const char* legend;
        void (*draw)(cv::Mat&, const MeterInfo&, const MeterColors&);
        cv::Rect where;  // the text's box: origin at its lower left
    } cases[] = {
        {"readout", [](cv::Mat& p, const MeterInfo& m, const MeterColors& c) { METER_text(p, m, c); },
         cv::Rect(10, 40, 160, 22)},
        {"gear",
         [](cv::Mat& p, const MeterInfo&, const MeterColors& c) {
             MISSION_draw(p, 4, MISSION_style(settings.gear), c);
         },
         cv::Rect(20, 30, 40, 52)},
        {"lap timer", [](cv::Mat& p, const MeterInfo&, const MeterColors& c) {
             LapTimerStyles styles{LAPTIME_style(settings.lap_total), LAPTIME_style(settings.lap_last), {}};
             LAPTIME_draw(p, two_lap_lines(83456, 1000), styles, c);
         },
         cv::Rect(10, 15, 240, 80)},
    };
    for (const auto& c : cases) {
        cv::Mat picture(120, 260, CV_8UC3, cv::Scalar::all(0));
        c.draw(picture, readout, colors);
        // A view of the same pixels, not a copy. The box must fit within the 260 by 120 picture,
        // or taking it fails.
        cv::Mat inside = picture(c.where);
        EXPECT_GT(count_near(inside, bgr(colors.font)), 20) << c.legend << ": text colour";
        EXPECT_GT(count_near(inside, bgr(colors.font_edge)), 20) << c.legend << ": outline";
        // Only the text colour is held to the box; the outline, being wider, may reach past it.
        int outside = count_near(picture, bgr(colors.font)) - count_near(inside, bgr(colors.font));
        EXPECT_EQ(outside, 0) << c.legend << ": text outside its place";
    }
}

TEST(TextPixels, GearScaleSizesTheCharacter)
{
    auto height_at = [](const char* scale) {
        OverlaySettings settings = overlay_settings({{"MISSION_FONT", scale}, {"MISSION_X", "10"}, {"MISSION_Y", "100"}});
        cv::Mat picture(120, 120, CV_8UC3, cv::Scalar::all(0));
        MISSION_draw(picture, 1, MISSION_style(settings.gear), distinct_colors());
        cv::Mat mask;
        // Equal lower and upper bounds keep only pixels of exactly the text colour, so the outline
        // and blended rims do not add to the measured height.
        cv::inRange(picture, bgr(distinct_colors().font), bgr(distinct_colors().font), mask);
        return cv::boundingRect(mask).height;
    };
    int single = height_at("1.0");
    int twice = height_at("2.0");
    // The margin of 3 pixels allows for rounding to whole pixels: a single height of 20 would
    // accept 37 to 43.
    EXPECT_NEAR(twice, 2 * single, 3) << "single " << single << ", twice " << twice;
}
