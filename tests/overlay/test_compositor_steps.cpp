// The compositor's frame steps on a fixed background, one frame at a time:
// flip modes, gauge or readout by type, what is drawn without statistics,
// and which meter records are refreshed.
#include "core/laptimer.hpp"
#include "core/statistics.hpp"
#include "overlay/banner.hpp"
#include "overlay/compositor.hpp"
#include "overlay/laptime_draw.hpp"
#include "overlay/widgets.hpp"
#include "overlay_fixture.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <optional>

namespace {

// Four quadrants of a camera picture of 160 x 120: red, green / blue, white.
const cv::Vec3b RED(0, 0, 255), GREEN(0, 255, 0), BLUE(255, 0, 0), WHITE(255, 255, 255);

// Each quadrant is one flat colour and the four rectangles of 80 x 60 tile the whole 160 x 120, so
// no pixel is left unset. A probe well inside a quadrant tells which part of the camera picture
// ended up there, even after scaling to the screen size.
cv::Mat quadrant_background()
{
    cv::Mat picture(120, 160, CV_8UC3);
    picture(cv::Rect(0, 0, 80, 60)).setTo(cv::Scalar(RED));
    picture(cv::Rect(80, 0, 80, 60)).setTo(cv::Scalar(GREEN));
    picture(cv::Rect(0, 60, 80, 60)).setTo(cv::Scalar(BLUE));
    picture(cv::Rect(80, 60, 80, 60)).setTo(cv::Scalar(WHITE));
    return picture;
}

// Every meter, the gear, the lap timer off unless a case turns them on.
std::map<std::string, std::string> quiet_overlay()
{
    // Returned by value, so each case can add or replace keys in its own copy. The banner has no
    // switch here: it is still drawn at the bottom, and tests that probe pixels have to keep clear
    // of it.
    return {{"LAPTIME_USE", "0"}, {"MISSION_USE", "0"}};
}

// Owns whatever a compositor is wired to, so a test only names its configuration keys. The tests
// call background() and overlay() themselves instead of frame(), which lets them look at the
// picture between steps and hand in chosen lap times and a fixed clock.
class CompositorSteps : public ::testing::Test {
protected:
    // The camera has one frame waiting and statistics_ is reset before each test. never_reset_ is
    // left untouched on purpose, as the case without statistics depends on it.
    void SetUp() override
    {
        background_ = quadrant_background();
        camera_.show(background_);
        statistics_.reset();
    }

    // Set-up from the configuration, then one composed picture.
    cv::Mat compose(const std::map<std::string, std::string>& keys) { return compose(keys, statistics_); }

    // The middle of three overloads: keys become settings here, and the overload below does the
    // work. Tests that need settings which the keys do not give, such as the best lap and delta
    // lines, call that one directly.
    cv::Mat compose(const std::map<std::string, std::string>& keys, const Statistics& statistics)
    {
        return compose(overlay_settings(keys), statistics);
    }

    // Replaces the previous compositor, so a reference taken earlier through state() or meter()
    // dangles after this call. The cv::Mat returned is a second header on the pixels of the screen
    // image, not a copy: a later frame drawn into the same image changes it too, and a test that
    // compares frames must clone.
    cv::Mat compose(const OverlaySettings& settings, const Statistics& statistics)
    {
        compositor_.emplace(settings, CompositorInputs{&camera_, statistics, lap_timer_},
                            CompositorOutputs{screen_frame_, viewer_});
        compositor_->setup();
        // The background has to go in before the overlay, since it covers the whole picture and
        // would wipe out anything drawn earlier.
        cv::Mat& picture = state().screen_images.to_fill();
        compositor_->background(picture);
        overlay(picture);
        return picture;
    }

    // Lap times, delta and clock are constants, so two pictures composed through here can differ
    // only by settings, statistics or background.
    void overlay(cv::Mat& picture)
    {
        compositor_->overlay(picture, two_lap_lines(0, 0), LapDelta{}, LocalTime{2009, 3, 15, 14, 3, 7});
    }

    // Needs a compose() before it: until then the optional is empty and must not be dereferenced.
    ScreenState& state() { return compositor_->state(); }
    // A writable reference to the record inside the current compositor's widget, so a test can
    // plant a value there and see whether the next overlay() replaces it.
    MeterInfo& meter(Channel channel) { return meter_of(state().widgets, channel).record(); }

    cv::Mat background_;
    HandedCamera camera_;
    PictureSlot<cv::Mat> screen_frame_;
    Statistics statistics_;
    Statistics never_reset_;  // no statistics yet: no ECU sample has come
    LapTimer lap_timer_;
    ViewerOutbox viewer_;
    // Declared last, hence destroyed first, while the camera, statistics, lap timer, slot and
    // outbox handed to it still exist.
    std::optional<Compositor> compositor_;
};

}  // namespace

TEST_F(CompositorSteps, FlipModes)
{
    // On a screen of 320 x 480 each quadrant covers 160 x 240. Two opposite corners are enough to
    // tell the four outcomes apart: mode 1 brings the lower left blue to the top left and the
    // upper right green to the bottom right, mode 2 does the reverse, mode 3 swaps red and white.
    struct {
        const char* legend;
        const char* flip;
        cv::Vec3b top_left, bottom_right;
    } cases[] = {
        {"0 leaves the picture", "0", RED, WHITE},
        {"1 turns it upside down", "1", BLUE, GREEN},
        {"2 mirrors it left to right", "2", GREEN, BLUE},
        {"3 does both", "3", WHITE, RED},
        {"4 leaves the picture", "4", RED, WHITE},
        {"-1 leaves the picture", "-1", RED, WHITE},
        {"257 is 1 in 8 bits", "257", BLUE, GREEN},
    };
    for (const auto& c : cases) {
        auto keys = quiet_overlay();
        keys["CAMERA_0_FLIP"] = c.flip;
        keys["SCREEN_SIZE_Y"] = "480";  // banner out of the probed corners
        cv::Mat picture = compose(keys);
        ASSERT_EQ(picture.size(), cv::Size(320, 480)) << c.legend;
        // at() takes the row first: (10, 10) lies in the upper left quadrant, (400, 310) is y 400,
        // x 310 in the lower right one.
        EXPECT_EQ(picture.at<cv::Vec3b>(10, 10), c.top_left) << c.legend;
        EXPECT_EQ(picture.at<cv::Vec3b>(400, 310), c.bottom_right) << c.legend;
    }
}

TEST_F(CompositorSteps, TypeChoosesGaugeOrReadout)
{
    // A gauge centred on (80, 170) passes through (80, 130), in the blue
    // quadrant; a readout with its origin there writes its label on row 170
    // beyond x 170, where the gauge's own texts never reach.
    const cv::Vec3b circle = bgr(distinct_colors().circle);
    // Only 0 selects the readout; any other number tried here, negative ones included, gives a
    // gauge.
    struct {
        const char* legend;
        const char* type;
        bool gauge;
    } cases[] = {
        {"0 is a readout", "0", false},
        {"1 is a gauge", "1", true},
        {"2 is a gauge", "2", true},
        {"-1 is a gauge", "-1", true},
    };
    for (const auto& c : cases) {
        auto keys = quiet_overlay();
        keys.insert({{"METER_THROTTLE_USE", "1"}, {"METER_THROTTLE_TYPE", c.type},
                     {"METER_THROTTLE_CIRCLE_X", "80"}, {"METER_THROTTLE_CIRCLE_Y", "170"},
                     {"METER_THROTTLE_CIRCLE_SIZE", "40"}, {"METER_THROTTLE_CIRCLE_FONT", "0.5"}});
        cv::Mat picture = compose(keys);
        // The patch spans x 77 to 83 and y 127 to 132, around the top of the circle at 170 - 40 =
        // 130. Comparing the outcome with c.gauge tests both directions: a readout must leave no
        // pixel of the circle colour there.
        EXPECT_EQ(count_near(picture(cv::Rect(77, 127, 7, 6)), circle, 80) > 0, c.gauge)
            << c.legend;
        // The strip spans x 170 to 269 and y 155 to 170, just above the text's baseline. More than
        // 20 pixels are asked for, so a few stray ones do not pass for a label.
        EXPECT_EQ(count_near(picture(cv::Rect(170, 155, 100, 16)), bgr(distinct_colors().font)) > 20,
                  !c.gauge)
            << c.legend;
    }
}

TEST_F(CompositorSteps, WithoutStatisticsOnlyLapTimerAndBanner)
{
    // Both cases use these same keys, with the gauge and the gear switched on, so what is missing
    // in the second picture is missing because of the statistics and not because of a switch.
    auto keys = std::map<std::string, std::string>{
        {"LAPTIME_USE", "1"}, {"LAPTIME_TOTAL_FONT", "0.5"}, {"LAPTIME_TOTAL_X", "170"},
        {"LAPTIME_TOTAL_Y", "150"}, {"LAPTIME_LAP_FONT", "0.5"}, {"LAPTIME_LAP_X", "170"},
        {"LAPTIME_LAP_Y", "180"}, {"MISSION_USE", "1"}, {"MISSION_FONT", "1.0"},
        {"MISSION_X", "20"}, {"MISSION_Y", "150"}, {"METER_RPM_USE", "1"},
        {"METER_RPM_TYPE", "1"}, {"METER_RPM_CIRCLE_X", "80"}, {"METER_RPM_CIRCLE_Y", "60"},
        {"METER_RPM_CIRCLE_SIZE", "40"}, {"METER_RPM_CIRCLE_FONT", "0.4"}};
    const cv::Vec3b font = bgr(distinct_colors().font);
    const cv::Vec3b circle = bgr(distinct_colors().circle);
    struct {
        const char* legend;
        bool statistics;
    } cases[] = {{"with statistics everything is drawn", true},
                 {"without statistics no meter and no gear", false}};
    for (const auto& c : cases) {
        // Both operands are lvalues of one type, so the conditional passes on the object itself
        // and makes no copy of the statistics.
        cv::Mat picture = compose(keys, c.statistics ? statistics_ : never_reset_);
        // The four probed areas do not overlap, so one widget cannot stand in for another: the
        // gauge of radius 40 around (80, 60) fits in y 10 to 109, the gear area starts at y 110,
        // the lap timer's at x 165 and the banner's at y 220.
        EXPECT_EQ(count_near(picture(cv::Rect(30, 10, 100, 100)), circle) > 0, c.statistics)
            << c.legend << ": rpm gauge";
        EXPECT_EQ(count_near(picture(cv::Rect(15, 110, 40, 45)), font) > 0, c.statistics)
            << c.legend << ": gear";
        EXPECT_GT(count_near(picture(cv::Rect(165, 130, 155, 55)), font), 0)
            << c.legend << ": lap timer";
        EXPECT_GT(count_near(picture(cv::Rect(0, 220, 320, 20)), font), 0)
            << c.legend << ": banner";
    }
}

TEST_F(CompositorSteps, OnlyUsedMetersAreRefreshed)
{
    // Both channels get a value, so the unused meter has something it could copy. The first sample
    // after a reset becomes value, minimum and maximum at once, which is why 88 is expected three
    // times below.
    statistics_.update([](StatRecord& record) {
        STAT_store(record[Channel::coolant], 88);
        STAT_store(record[Channel::afr], 14.7);
    });
    auto keys = quiet_overlay();
    keys["METER_COOLANT_USE"] = "1";
    // A negative switch counts as off, as 0 does.
    keys["METER_AFR_USE"] = "-1";
    compose(keys);
    // These references stay good through the second overlay() because that call keeps the same
    // compositor; another compose() would invalidate them.
    const MeterInfo& coolant = meter(Channel::coolant);
    const MeterInfo& afr = meter(Channel::afr);
    EXPECT_EQ(coolant.value, 88);
    EXPECT_EQ(coolant.min, 88) << "the reset minimum lay above the sample";
    EXPECT_EQ(coolant.max, 88);

    // The record of an unused meter keeps what it had: only a used meter
    // copies its channel.
    MeterInfo& record = meter(Channel::afr);
    // A marker no sample here has: the channel holds 14.7, so a refresh of this record would
    // overwrite -123 and show up.
    record.value = -123;
    cv::Mat& picture = state().screen_images.to_fill();
    overlay(picture);
    EXPECT_EQ(afr.value, -123);
    EXPECT_EQ(coolant.value, 88);
}

TEST_F(CompositorSteps, SetUpReadsTheTable)
{
    auto keys = quiet_overlay();
    // Values chosen at the edges of what set-up accepts: negative coordinates are kept as they
    // are, a negative size becomes 0, and colours wrap to 8 bits, 256 to 0 and 300 to 300 - 256 =
    // 44. Label and scale ends have no key here; the values expected for them belong to the
    // channel.
    keys.insert({{"METER_BOOST_CIRCLE_X", "-7"}, {"METER_BOOST_CIRCLE_Y", "33"},
                 {"METER_BOOST_CIRCLE_SIZE", "-20"}, {"METER_BOOST_CIRCLE_FONT", "0.75"},
                 {"METER_FONT_RED", "256"}, {"METER_FONT_GREEN", "300"},
                 {"SCREEN_SIZE_X", "1280"}, {"SCREEN_SIZE_Y", "720"}});
    compose(keys);
    const MeterInfo& boost = meter(Channel::boost);
    EXPECT_STREQ(boost.label, "kg/cm2");
    EXPECT_EQ(boost.scale_low, -1.0);
    EXPECT_EQ(boost.scale_high, 1.5);
    EXPECT_EQ(boost.x, -7);
    EXPECT_EQ(boost.y, 33);
    EXPECT_EQ(boost.size, 0u) << "a negative size collapses the dial";
    EXPECT_EQ(boost.font.scale(), 0.75);
    // The edge is drawn thicker than the text, 2 against 1, so that it shows around the letters.
    EXPECT_EQ(boost.font.thickness, 1);
    EXPECT_EQ(boost.font_edge.thickness, 2);
    EXPECT_EQ(state().colors.font.red, 0) << "256 kept in 8 bits";
    EXPECT_EQ(state().colors.font.green, 44) << "300 kept in 8 bits";
    const std::vector<BannerWidget*> banners = WIDGET_all<BannerWidget>(state().widgets);
    ASSERT_EQ(banners.size(), 1u);
    EXPECT_DOUBLE_EQ(banners[0]->font().scale_x, 0.8);
    EXPECT_DOUBLE_EQ(banners[0]->font().scale_y, 0.6);
    // The banner's font is stretched, 0.8 wide and 0.6 high; its single scale is the value half
    // way between, 0.7.
    EXPECT_DOUBLE_EQ(banners[0]->font().scale(), 0.7);
    EXPECT_EQ(state().screen_images.images[0].size(), cv::Size(1280, 720));
    EXPECT_EQ(state().screen_images.images[1].size(), cv::Size(1280, 720));
    // The two screen images must have pixels of their own. With a shared buffer, composing the
    // next frame would write into the picture already published.
    EXPECT_NE(state().screen_images.images[0].data, state().screen_images.images[1].data);
}

TEST_F(CompositorSteps, BannerAtTheBottomInItsOwnColours)
{
    // The banner takes the colour keys as they are: 300 is drawn saturated,
    // not as 300 modulo 256 like the palette.
    auto keys = quiet_overlay();
    keys.insert({{"METER_FONT_RED", "300"}, {"METER_FONT_GREEN", "0"}, {"METER_FONT_BLUE", "77"}});
    cv::Mat picture = compose(keys);
    // In blue, green, red order: 77 and 0 as configured, and 300 saturated to 255. With the
    // palette's wrapping red would be 44 instead. The upper left quadrant of the background is
    // pure red as well, so the blue of 77 is what sets the banner apart from it.
    const cv::Vec3b banner_color(77, 0, 255);
    EXPECT_EQ(state().colors.font.red, 44) << "the palette keeps 8 bits";
    EXPECT_GT(count_near(picture(cv::Rect(3, 225, 317, 11)), banner_color), 20);
    // The rows above 220 must be free of the colour, which shows that the banner stays in the
    // bottom strip.
    EXPECT_EQ(count_near(picture(cv::Rect(0, 0, 320, 220)), banner_color), 0);
}

TEST_F(CompositorSteps, GearAndLapTimerSwitches)
{
    // Gear "N" left at (20, 150), the lap timer's lines right of x 170.
    struct {
        const char* legend;
        const char* mission_use;
        const char* laptime_use;
        bool gear, lap_timer;
    } cases[] = {
        {"both on", "1", "1", true, true},
        {"gear 0 hides the gear", "0", "2", false, true},
        {"gear -1 hides the gear", "-1", "1", false, true},
        {"lap timer 0 hides both of its lines", "1", "0", true, false},
        {"lap timer -3 hides both of its lines", "5", "-3", true, false},
    };
    const cv::Vec3b font = bgr(distinct_colors().font);
    for (const auto& c : cases) {
        cv::Mat picture = compose({{"MISSION_USE", c.mission_use}, {"MISSION_FONT", "1.0"},
                                   {"MISSION_X", "20"}, {"MISSION_Y", "150"},
                                   {"LAPTIME_USE", c.laptime_use}, {"LAPTIME_TOTAL_FONT", "0.5"},
                                   {"LAPTIME_TOTAL_X", "170"}, {"LAPTIME_TOTAL_Y", "150"},
                                   {"LAPTIME_LAP_FONT", "0.5"}, {"LAPTIME_LAP_X", "170"},
                                   {"LAPTIME_LAP_Y", "180"}});
        EXPECT_EQ(count_near(picture(cv::Rect(15, 110, 40, 45)), font) > 0, c.gear) << c.legend;
        EXPECT_EQ(count_near(picture(cv::Rect(165, 130, 155, 55)), font) > 0, c.lap_timer)
            << c.legend;
    }
}

// A camera that stalls leaves its last picture with the compositor, one
// that has not delivered yet (opening, or missing) or is not used leaves
// none; either way each composed picture starts from a clean background (the
// camera's picture, or black), never from the picture composed before, whose
// overlay would show through.
TEST_F(CompositorSteps, EveryPictureStartsFromACleanBackground)
{
    const std::map<std::string, std::string> keys = {{"MISSION_USE", "1"}, {"MISSION_FONT", "1.0"},
                                                     {"MISSION_X", "20"}, {"MISSION_Y", "150"},
                                                     {"LAPTIME_USE", "0"}};
    // No show() is called on it, so it stands for a camera that is configured but has no picture
    // to give.
    HandedCamera before_its_first_frame;
    const struct {
        const char* legend;
        CameraPictures* camera;
        bool delivered;
    } cases[] = {
        {"a camera that stalled", &camera_, true},
        {"a camera before its first frame", &before_its_first_frame, false},
        {"no camera", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        Compositor compositor(overlay_settings(keys), CompositorInputs{c.camera, statistics_, lap_timer_},
                              CompositorOutputs{screen_frame_, viewer_});
        compositor.setup();
        // One image is filled for all four gears, without asking for the next one. The former
        // gear's figure is therefore still in it when background() runs, and would remain visible
        // if that step left any pixel alone.
        cv::Mat& picture = compositor.state().screen_images.to_fill();
        EcuSample sample;
        // Each round stores another gear, so the figure drawn differs from the one before it and a
        // leftover cannot hide under an identical figure.
        for (std::uint8_t gear : {1, 2, 3, 4}) {
            sample[Channel::rpm] = 1000.0 * gear;
            sample.gear = gear;
            statistics_.store(sample);
            compositor.background(picture);
            compositor.overlay(picture, two_lap_lines(0, 0), LapDelta{}, LocalTime{2009, 3, 15, 14, 3, 7});

            // The expected picture is built in fresh memory, where nothing older can show through:
            // black, or the camera picture stretched to the screen size. The same compositor then
            // overlays it with the same sample, so the two can differ only in their background.
            cv::Mat clean(picture.size(), CV_8UC3, cv::Scalar::all(0));
            if (c.delivered)
                cv::resize(background_, clean, clean.size(), 0, 0, cv::INTER_LINEAR);
            compositor.overlay(clean, two_lap_lines(0, 0), LapDelta{}, LocalTime{2009, 3, 15, 14, 3, 7});
            cv::Mat difference;
            cv::absdiff(picture, clean, difference);
            // countNonZero accepts a single channel, so reshape(1) presents the three colour
            // channels as one wider row of values. The gear is cast because a uint8_t would be
            // printed as a character.
            ASSERT_EQ(cv::countNonZero(difference.reshape(1)), 0) << "gear " << int(gear);
        }
    }
}

// The sign cannot come from the whole seconds: -127 / 1000 is 0 in integer division, which would
// lose the minus. Zero counts as positive, milliseconds are padded (-1005 gives .005), and 65000
// stays 65 seconds without turning into minutes.
TEST(LapTimerDelta, TextAlwaysSignedWithThreeDecimals)
{
    char text[32];
    EXPECT_STREQ(LAPTIME_delta_text(text, sizeof text, 412), "+0.412");
    EXPECT_STREQ(LAPTIME_delta_text(text, sizeof text, -127), "-0.127");
    EXPECT_STREQ(LAPTIME_delta_text(text, sizeof text, 0), "+0.000");
    EXPECT_STREQ(LAPTIME_delta_text(text, sizeof text, -1005), "-1.005");
    EXPECT_STREQ(LAPTIME_delta_text(text, sizeof text, 65000), "+65.000");
}

TEST_F(CompositorSteps, BestLapAndDeltaLinesOnAComposedFrame)
{
    // The four lines in the white quarter of the picture, one below the other.
    const std::map<std::string, std::string> keys = {
        {"LAPTIME_USE", "1"},        {"LAPTIME_TOTAL_FONT", "0.5"}, {"LAPTIME_TOTAL_X", "170"},
        {"LAPTIME_TOTAL_Y", "150"},  {"LAPTIME_LAP_FONT", "0.5"},   {"LAPTIME_LAP_X", "170"},
        {"LAPTIME_LAP_Y", "175"},    {"MISSION_USE", "0"}};
    // With L at y 175 the B line's baseline is 200 and the delta's 225. The two strips cover y 182
    // to 203 and 207 to 228, so neither catches the other's text.
    const cv::Rect best_line(165, 182, 155, 22);   // the B line, defaulting 25 px below L
    const cv::Rect delta_line(165, 207, 155, 22);  // the delta, 25 px further
    const cv::Vec3b font = bgr(distinct_colors().font);
    const cv::Vec3b ahead = bgr(LAPTIME_AHEAD_COLOR), behind = bgr(LAPTIME_BEHIND_COLOR);

    compose(keys);  // set-up
    // Clones the picture because the next call may draw into the same image, while the tests below
    // keep several frames for comparison. It reaches the compositor through the fixture, so after
    // another compose() it draws with the new settings.
    auto frame = [&](const LapTimerView& view, const LapDelta& delta) {
        cv::Mat& picture = state().screen_images.to_fill();
        compositor_->background(picture);
        compositor_->overlay(picture, view, delta, LocalTime{2009, 3, 15, 14, 3, 7});
        return picture.clone();
    };
    LapTimerView view;
    view.running = true;
    view.total_ms = 200000;
    view.laps_completed = 1;
    view.last_lap_ms = 83456;

    // No lap timed yet: the frame is the one of the two lines alone.
    cv::Mat before = frame(LapTimerView{true, 5000, 0, 0, true, 0, {}}, LapDelta{});
    cv::Mat& reference = state().screen_images.to_fill();
    compositor_->background(reference);
    compositor_->overlay(reference, two_lap_lines(5000, 0), LapDelta{}, LocalTime{2009, 3, 15, 14, 3, 7});
    EXPECT_EQ(cv::norm(before, reference, cv::NORM_INF), 0) << "nothing new before a lap has a time";
    EXPECT_EQ(count_near(before(best_line), font), 0);

    // A configuration that asks for neither line (no GPS, none of their
    // keys): a best lap and a delta change nothing.
    view.best_lap_ms = 81540;
    // Session first, then lap, as the cases further down show: {1, 2} is another lap of the same
    // session and {0, 1} the same lap number of an earlier one.
    view.best_lap = LapRef{1, 1};
    // Best lap and delta are both present on the left side and absent on the right, yet the frames
    // must match to the last pixel. Each frame is a clone, so it does not matter which argument is
    // evaluated first.
    EXPECT_EQ(cv::norm(frame(view, LapDelta{true, -127, LapRef{1, 1}, {}}), frame(LapTimerView{true, 200000, 1, 83456, true, 0, {}},
                                                                        LapDelta{}),
                       cv::NORM_INF),
              0)
        << "the T and L lines only";

    // Asked for (as GPS or their keys do): the B line in the text colour;
    // no delta without GPS.
    OverlaySettings asked = overlay_settings(keys);
    // Set by hand, because these keys ask for neither line. The compose() that follows builds a
    // new compositor, since the widgets are made at set-up.
    asked.lap_best_shown = true;
    asked.lap_delta_shown = true;
    compose(asked, statistics_);
    cv::Mat best_only = frame(view, LapDelta{});
    EXPECT_GT(count_near(best_only(best_line), font), 30) << "B : 00:01:21.540";
    // The sum is 0 only if the strip has no pixel in the text colour, in green or in red, so a
    // delta in any of its possible colours would be noticed.
    EXPECT_EQ(count_near(best_only(delta_line), font) + count_near(best_only(delta_line), ahead, 40) +
                  count_near(best_only(delta_line), behind, 40),
              0);

    // A delta is drawn only if the timer runs and the delta's reference is the best lap in the
    // view, session and lap both. The last three cases each break one of these conditions and
    // expect neither colour. A negative delta means ahead: -127 is 0.127 s faster.
    struct Case {
        const char* legend;
        LapDelta delta;
        bool running;
        int ahead_pixels_min, behind_pixels_min;  // -1: none at all
    } cases[] = {
        {"ahead: green", {true, -127, LapRef{1, 1}, {}}, true, 20, -1},
        {"behind: red", {true, 412, LapRef{1, 1}, {}}, true, -1, 20},
        {"against a lap that is not the best shown: no delta", {true, -127, LapRef{1, 2}, {}}, true, -1, -1},
        {"against the same lap of an earlier session: no delta", {true, -127, LapRef{0, 1}, {}}, true, -1, -1},
        {"the timer stopped: no delta", {true, -127, LapRef{1, 1}, {}}, false, -1, -1},
    };
    for (const Case& c : cases) {
        view.running = c.running;
        cv::Mat picture = frame(view, c.delta);
        const int green = count_near(picture(delta_line), ahead, 40);
        const int red = count_near(picture(delta_line), behind, 40);
        if (c.ahead_pixels_min < 0)
            EXPECT_EQ(green, 0) << c.legend;
        else
            EXPECT_GE(green, c.ahead_pixels_min) << c.legend;
        if (c.behind_pixels_min < 0)
            EXPECT_EQ(red, 0) << c.legend;
        else
            EXPECT_GE(red, c.behind_pixels_min) << c.legend;
        EXPECT_GT(count_near(picture(best_line), font), 30) << c.legend << ": the B line stays";
        // The other lines are where they were.
        EXPECT_EQ(cv::norm(picture(cv::Rect(0, 0, 320, 180)), best_only(cv::Rect(0, 0, 320, 180)), cv::NORM_INF),
                  0)
            << c.legend;
    }
}

TEST_F(CompositorSteps, AnUntimedLastLapShowsNoTime)
{
    const std::map<std::string, std::string> keys = {
        {"LAPTIME_USE", "1"},       {"LAPTIME_TOTAL_FONT", "0.5"}, {"LAPTIME_TOTAL_X", "170"},
        {"LAPTIME_TOTAL_Y", "150"}, {"LAPTIME_LAP_FONT", "0.5"},   {"LAPTIME_LAP_X", "170"},
        {"LAPTIME_LAP_Y", "175"}};
    compose(keys);
    // Two laps are completed, but the last has no valid time: its 0 comes with the flag false. The
    // best lap is there to show that a known best time is not put in its place.
    LapTimerView view{true, 200000, 2, 0, false, 81540, LapRef{1, 1}};
    cv::Mat& picture = state().screen_images.to_fill();
    compositor_->background(picture);
    compositor_->overlay(picture, view, LapDelta{}, LocalTime{2009, 3, 15, 14, 3, 7});
    // The reference: the library's own drawing of the text in the L line's style.
    cv::Mat reference = picture.clone();
    compositor_->background(reference);
    compositor_->overlay(reference, two_lap_lines(view.total_ms, 0), LapDelta{}, LocalTime{2009, 3, 15, 14, 3, 7});
    const cv::Rect lap_line(165, 157, 155, 22);
    EXPECT_GT(cv::norm(picture(lap_line), reference(lap_line), cv::NORM_INF), 0) << "not 00:00:00.000";
    // The L line's strip lies wholly in the white quadrant, so a plain white patch of the same 155
    // x 22 is the right ground for the expected text.
    cv::Mat expected(22, 155, CV_8UC3, cv::Scalar(255, 255, 255));
    TextStyle style = LAPTIME_style(overlay_settings(keys).lap_last);
    // Moves the origin from screen to patch coordinates: (170, 175) becomes (5, 18). Without it
    // the text would fall outside the small patch.
    style.origin -= cv::Point(165, 157);
    OVERLAY_styled_text(expected, LAPTIME_UNTIMED_TEXT, style, state().colors);
    EXPECT_EQ(cv::norm(picture(lap_line), expected, cv::NORM_INF), 0) << "L : --:--:--.---";
}

// Where widgets overlap the later one shows: the list keeps the meters in the
// channel table's order with the gear right after the vehicle speed, then
// the map, the lap timer's lines (T/L/B, split, P, delta) and the banner last;
// a widget its switch leaves out is not in the list at all.
TEST(WidgetRows, DrawingOrder)
{
    // A letter per widget: m meter, g gear, M map, l a lap timer line, b banner.
    auto kinds = [](const WidgetList& widgets) {
        std::string letters;
        // A widget that is none of the three types asked for is written as '?'. Gear and lap timer
        // lines both come out that way and are told apart by position: the gear among the meters,
        // the lines just before the banner.
        for (const auto& widget : widgets) {
            const OverlayWidget* w = widget.get();
            if (dynamic_cast<const MeterWidget*>(w) != nullptr)
                letters += 'm';
            else if (dynamic_cast<const MapWidget*>(w) != nullptr)
                letters += 'M';
            else if (dynamic_cast<const BannerWidget*>(w) != nullptr)
                letters += 'b';
            else
                letters += '?';
        }
        return letters;
    };
    // Meters are in the list even with nothing switched on, one per channel; whether one is used
    // matters later, when it is drawn. T, L and B share one widget, so switching on the lap timer
    // adds two marks, that one and the split, and P and delta add one each.
    struct {
        const char* legend;
        std::map<std::string, std::string> keys;
        bool best, delta, predict;
        const char* expected;
    } cases[] = {
        {"all off", {{"MISSION_USE", "0"}, {"LAPTIME_USE", "0"}}, false, false, false, "mmmmmmmmmmb"},
        {"the gear after the vehicle speed", {{"MISSION_USE", "1"}, {"LAPTIME_USE", "0"}}, false, false, false,
         "mmm?mmmmmmmb"},
        {"T/L/B and the split", {{"MISSION_USE", "0"}, {"LAPTIME_USE", "1"}}, false, false, false, "mmmmmmmmmm??b"},
        {"every line", {{"MISSION_USE", "0"}, {"LAPTIME_USE", "1"}}, true, true, true, "mmmmmmmmmm????b"},
        {"the map before the lap timer",
         {{"MISSION_USE", "1"}, {"LAPTIME_USE", "1"}, {"MAP_USE", "1"}}, true, true, true, "mmm?mmmmmmmM????b"},
    };
    for (const auto& c : cases) {
        OverlaySettings settings = overlay_settings(c.keys);
        // Set after the keys are read, so the case alone decides about these three lines.
        settings.lap_best_shown = c.best;
        settings.lap_delta_shown = c.delta;
        settings.lap_predict_shown = c.predict;
        // Settings and palette are declared before the list and so outlive the widgets made from
        // them.
        const MeterColors colors = OVERLAY_palette(settings);
        const WidgetList widgets = WIDGETS_make(WidgetKit{settings, colors});
        EXPECT_EQ(kinds(widgets), c.expected) << c.legend;
        std::vector<Channel> order;
        for (const MeterWidget* meter : WIDGET_all<MeterWidget>(widgets))
            order.push_back(meter->channel());
        // Stops the test on a wrong count, as the loop below indexes order up to CHANNEL_COUNT.
        ASSERT_EQ(order.size(), CHANNEL_COUNT) << c.legend;
        for (std::size_t i = 0; i < CHANNEL_COUNT; ++i)
            EXPECT_EQ(order[i], CHANNELS[i].channel) << c.legend;
    }
}
