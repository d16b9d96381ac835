// The split and predicted lines on a composed frame: where they stand by
// default (below the delta line, one line apart), their text and colour
// against the library's own drawing, when they are left out, and how long a
// split stays.
#include "core/laptimer.hpp"
#include "core/statistics.hpp"
#include "overlay/compositor.hpp"
#include "overlay/laptime_split_draw.hpp"
#include "overlay_fixture.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

// T at 100, L at 120: B, delta, split and P default to 140, 160, 180, 200.
std::map<std::string, std::string> lap_keys()
{
    return {{"LAPTIME_USE", "1"},        {"LAPTIME_TOTAL_FONT", "0.5"}, {"LAPTIME_TOTAL_X", "20"},
            {"LAPTIME_TOTAL_Y", "100"},  {"LAPTIME_LAP_FONT", "0.5"},   {"LAPTIME_LAP_X", "20"},
            {"LAPTIME_LAP_Y", "120"},    {"MISSION_USE", "0"}};
}
const cv::Rect SPLIT_LINE(15, 164, 300, 21);
const cv::Rect PREDICT_LINE(15, 185, 300, 21);

// One frame's overlay on black.
cv::Mat composed(const OverlaySettings& settings, const LapTimerView& view, const LapDelta& delta, bool predict_shown)
{
    Statistics statistics;
    LapTimer lap_timer;
    PictureSlot<cv::Mat> screen_frame;
    ViewerOutbox viewer;
    OverlaySettings shown = settings;
    shown.lap_predict_shown = predict_shown;
    Compositor compositor(shown, CompositorInputs{nullptr, statistics, lap_timer}, {screen_frame, viewer},
                          OverlayDrawing::direct);
    compositor.setup();
    cv::Mat picture = compositor.state().screen_images.to_fill();
    compositor.background(picture);
    compositor.overlay(picture, view, delta, LocalTime{2009, 3, 15, 14, 3, 7});
    return picture.clone();
}

// A text in a style drawn by the library alone, within `area` of a black
// picture.
cv::Mat library_text(const cv::Rect& area, const std::string& text, const TextStyle& style, const MeterColors& colors)
{
    cv::Mat picture(area.size(), CV_8UC3, cv::Scalar::all(0));
    TextStyle moved = style;
    moved.origin -= area.tl();
    OVERLAY_styled_text(picture, text.c_str(), moved, colors);
    return picture;
}

}  // namespace

TEST(SplitLines, TextColourAndPlaceOnAComposedFrame)
{
    const OverlaySettings settings = overlay_settings(lap_keys());
    EXPECT_EQ(settings.lap_split.y, 180);
    EXPECT_EQ(settings.lap_predict.y, 200);
    const MeterColors colors = distinct_colors();
    const TextStyle split_style = LAPTIME_style(settings.lap_split);
    const TextStyle predict_style = LAPTIME_style(settings.lap_predict);

    LapTimerView view{true, 200000, 1, 83456, true, 81540, LapRef{1, 1}};
    struct Case {
        const char* legend;
        LapSplit split;
        bool running;
        const char* split_text;  // nullptr: nothing in the split line
        MeterRgb split_color;
    } cases[] = {
        {"ahead: green", {true, 2, -214, 0}, true, "S2 -0.214", LAPTIME_AHEAD_COLOR},
        {"behind: red", {true, 1, 105, 0}, true, "S1 +0.105", LAPTIME_BEHIND_COLOR},
        {"level: the text colour", {true, 3, 0, 0}, true, "S3 +0.000", colors.font},
        {"no split", {false, 2, -214, 0}, true, nullptr, {}},
        {"the timer stopped", {true, 2, -214, 0}, false, nullptr, {}},
    };
    for (const Case& c : cases) {
        view.running = c.running;
        const cv::Mat picture = composed(settings, view, LapDelta{false, 0, {}, c.split}, false);
        cv::Mat expected(SPLIT_LINE.size(), CV_8UC3, cv::Scalar::all(0));
        if (c.split_text != nullptr) {
            MeterColors signed_colors = colors;
            signed_colors.font = c.split_color;
            expected = library_text(SPLIT_LINE, c.split_text, split_style, signed_colors);
            EXPECT_GT(cv::countNonZero(expected.reshape(1)), 100) << c.legend;
        }
        EXPECT_EQ(cv::norm(picture(SPLIT_LINE), expected, cv::NORM_INF), 0) << c.legend;
        EXPECT_EQ(cv::countNonZero(picture(PREDICT_LINE).reshape(1)), 0) << c.legend << ": no P without a delta";
    }

    // The predicted lap: the best lap plus the delta, where it is shown and
    // the delta is against the best lap B shows.
    view.running = true;
    const LapDelta delta{true, -300, LapRef{1, 1}, {}};
    EXPECT_EQ(cv::norm(composed(settings, view, delta, true)(PREDICT_LINE),
                       library_text(PREDICT_LINE, "P : 00:01:21.240", predict_style, colors), cv::NORM_INF),
              0);
    EXPECT_EQ(cv::countNonZero(composed(settings, view, delta, false)(PREDICT_LINE).reshape(1)), 0)
        << "not asked for";
    EXPECT_EQ(cv::countNonZero(composed(settings, view, LapDelta{true, -300, LapRef{1, 2}, {}}, true)(PREDICT_LINE).reshape(1)),
              0)
        << "against a lap that is not the best shown";
}

TEST(SplitLines, TheirKeysMoveThem)
{
    std::map<std::string, std::string> keys = lap_keys();
    keys["LAPTIME_SPLIT_X"] = "40";
    keys["LAPTIME_SPLIT_Y"] = "60";
    keys["LAPTIME_SPLIT_FONT"] = "0.7";
    keys["LAPTIME_PREDICT_Y"] = "30";
    const OverlaySettings settings = overlay_settings(keys);
    EXPECT_EQ(settings.lap_split.x, 40);
    EXPECT_EQ(settings.lap_split.y, 60);
    EXPECT_DOUBLE_EQ(settings.lap_split.font_scale, 0.7);
    EXPECT_EQ(settings.lap_predict.x, 20) << "the rest as the default";
    EXPECT_EQ(settings.lap_predict.y, 30);
    EXPECT_TRUE(settings.lap_predict_shown) << "one of its keys given";
    EXPECT_FALSE(overlay_settings(lap_keys()).lap_predict_shown);
}

TEST(SplitLines, ASplitStaysFiveSeconds)
{
    struct {
        std::uint32_t tick, now;
        bool expired;
    } cases[] = {
        {1000, 1000, false},
        {1000, 5999, false},
        {1000, 6000, true},
        {0xFFFFF000u, 0x00000100u, false},  // across the tick counter's wrap: 4352 ms
        {0xFFFFF000u, 0x00001000u, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LAPTIME_split_expired(LapSplit{true, 1, 0, c.tick}, c.now), c.expired) << c.tick << " " << c.now;
    char text[32];
    EXPECT_STREQ(LAPTIME_split_text(text, sizeof text, LapSplit{true, 9, -1005, 0}), "S9 -1.005");
}
