// What the compositor takes for a frame: the camera frame behind it, whose
// number and arrival time go on with the composed picture, and one sample of
// the statistics for every meter and the gear while the ECU thread stores
// others.
#include "core/clock.hpp"
#include "core/laptimer.hpp"
#include "core/statistics.hpp"
#include "core/viewer_outbox.hpp"
#include "overlay/compositor.hpp"
#include "overlay_fixture.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <thread>
#include <utility>
#include <vector>

// Each composed picture carries the number and the arrival time of the
// camera frame behind it, so the recorder tells a repeat from a new frame;
// without a camera, number 0 and the moment it was composed.
TEST(CompositorInputs, TheComposedPictureCarriesItsCameraFrame)
{
    const cv::Vec3b GREY(90, 90, 90), TEAL(128, 128, 0), OLIVE(0, 128, 128);
    struct Step {
        const char* legend;
        std::vector<std::pair<cv::Vec3b, std::int64_t>> frames_shown;  // colour and arrival
        std::uint64_t number;
        std::int64_t stamp_us;
        cv::Vec3b colour;
    };
    const Step steps[] = {
        {"the first frame", {{GREY, 5000}}, 1, 5000, GREY},
        {"no new frame: the same one again", {}, 1, 5000, GREY},
        {"a new frame", {{TEAL, 7000}}, 2, 7000, TEAL},
        {"two new frames: the newer", {{GREY, 8000}, {OLIVE, 9000}}, 4, 9000, OLIVE},
    };
    const std::map<std::string, std::string> keys = {{"LAPTIME_USE", "0"}, {"MISSION_USE", "0"},
                                                     {"VIEWER_FPS", "0"}};
    Statistics never_reset;  // no meters: nothing drawn where the pixel is looked at
    LapTimer lap_timer;
    PictureSlot<cv::Mat> screen_frame;
    ViewerOutbox viewer;
    HandedCamera camera;
    Compositor compositor(overlay_settings(keys), {&camera, never_reset, lap_timer}, {screen_frame, viewer},
                          OverlayDrawing::direct);
    compositor.setup();
    std::vector<cv::Mat> pictures;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.legend);
        for (const auto& [colour, arrived_us] : step.frames_shown) {
            pictures.emplace_back(120, 160, CV_8UC3, cv::Scalar(colour));
            camera.show(pictures.back(), arrived_us);
        }
        compositor.frame();
        auto published = screen_frame.read();
        ASSERT_TRUE(published);
        EXPECT_EQ(published.number(), step.number);
        EXPECT_EQ(published.stamp_us(), step.stamp_us);
        EXPECT_EQ(published->at<cv::Vec3b>(60, 160), step.colour);
    }

    Compositor without(overlay_settings(keys), {nullptr, never_reset, lap_timer}, {screen_frame, viewer},
                       OverlayDrawing::direct);
    without.setup();
    const std::int64_t before_us = CLOCK_monotonic_us();
    without.frame();
    auto published = screen_frame.read();
    ASSERT_TRUE(published);
    EXPECT_EQ(published.number(), 0u) << "no camera frame";
    EXPECT_GE(published.stamp_us(), before_us) << "the moment it was composed";
    EXPECT_EQ(published->at<cv::Vec3b>(60, 160), cv::Vec3b(0, 0, 0)) << "black";
}

// The ECU thread stores two samples in turn as fast as it can while frames
// are composed: every frame must be the picture of one of them, never the
// engine speed of one with the vehicle speed or the gear of the other.
TEST(CompositorInputs, EveryFrameShowsOneSampleWhileSamplesAreStored)
{
    const std::map<std::string, std::string> keys = {
        {"METER_RPM_USE", "1"},          {"METER_RPM_TYPE", "0"},          {"METER_RPM_CIRCLE_FONT", "0.6"},
        {"METER_RPM_CIRCLE_X", "10"},    {"METER_RPM_CIRCLE_Y", "40"},     {"METER_VEHICLE_USE", "1"},
        {"METER_VEHICLE_TYPE", "0"},     {"METER_VEHICLE_CIRCLE_FONT", "0.6"}, {"METER_VEHICLE_CIRCLE_X", "10"},
        {"METER_VEHICLE_CIRCLE_Y", "80"}, {"MISSION_USE", "1"},            {"MISSION_FONT", "1.0"},
        {"MISSION_X", "200"},            {"MISSION_Y", "100"},             {"LAPTIME_USE", "0"},
        {"VIEWER_FPS", "0"}};
    EcuSample first, second;
    first[Channel::rpm] = 1111;
    first[Channel::vehicle] = 11;
    first.gear = 1;
    second[Channel::rpm] = 6666;
    second[Channel::vehicle] = 66;
    second.gear = 6;
    HandedCamera camera;
    camera.show(cv::Mat(120, 160, CV_8UC3, cv::Scalar(90, 60, 30)));
    LapTimer lap_timer;
    PictureSlot<cv::Mat> screen_frame;
    ViewerOutbox viewer(false);
    const LocalTime now{2009, 3, 15, 14, 3, 7};

    auto composed = [&](const Statistics& statistics) {
        Compositor compositor(overlay_settings(keys), {&camera, statistics, lap_timer}, {screen_frame, viewer},
                              OverlayDrawing::direct);
        compositor.setup();
        cv::Mat& picture = compositor.state().screen_images.to_fill();
        compositor.background(picture);
        compositor.overlay(picture, LapTimerView{}, LapDelta{}, now);
        return picture.clone();
    };
    auto same = [](const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF) == 0.0; };
    // Both stored, the one to show last: the marks of a gauge span both.
    Statistics only_first, only_second;
    only_first.reset();
    only_first.store(second);
    only_first.store(first);
    only_second.reset();
    only_second.store(first);
    only_second.store(second);
    const cv::Mat shows_first = composed(only_first), shows_second = composed(only_second);
    ASSERT_FALSE(same(shows_first, shows_second)) << "the two samples look different";

    Statistics statistics;
    statistics.reset();
    statistics.store(second);
    statistics.store(first);
    std::atomic<bool> storing{true};
    std::thread ecu([&] {
        while (storing.load()) {
            statistics.store(second);
            statistics.store(first);
        }
    });
    Compositor compositor(overlay_settings(keys), {&camera, statistics, lap_timer}, {screen_frame, viewer},
                          OverlayDrawing::direct);
    compositor.setup();
    cv::Mat& picture = compositor.state().screen_images.to_fill();
    int of_first = 0, of_second = 0, mixed = 0;
    for (int frame = 0; frame < 300; ++frame) {
        compositor.background(picture);
        compositor.overlay(picture, LapTimerView{}, LapDelta{}, now);
        if (same(picture, shows_first))
            ++of_first;
        else if (same(picture, shows_second))
            ++of_second;
        else
            ++mixed;
    }
    storing = false;
    ecu.join();
    EXPECT_EQ(mixed, 0) << "frames that mix two samples (" << of_first << " of the first, " << of_second
                        << " of the second)";
}
