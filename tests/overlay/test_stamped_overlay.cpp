// The overlay laid from stamps against the overlay drawn by the library,
// frame by frame, on varied backgrounds and values: the same pixels.
#include "core/laptimer.hpp"
#include "core/statistics.hpp"
#include "overlay/compositor.hpp"
#include "overlay_fixture.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <opencv2/imgproc.hpp>

namespace {

constexpr int W = 640;
constexpr int H = 480;

cv::Mat background(int kind)
{
    cv::Mat picture(H, W, CV_8UC3);
    switch (kind) {
    case 0: picture.setTo(cv::Scalar::all(0)); break;
    case 1: picture.setTo(cv::Scalar::all(255)); break;
    case 2:
        for (int y = 0; y < H; ++y)
            picture.row(y).setTo(cv::Scalar(y * 255 / H, 255 - y * 255 / H, (y * 7) % 256));
        break;
    default: {
        cv::RNG rng(kind);
        rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
    }
    }
    return picture;
}

// Every meter, half of them gauges and half readouts, two of them at the
// picture's border, the gear, the lap timer and the banner, in a palette
// whose banner colours lie outside 0..255.
std::map<std::string, std::string> everything()
{
    auto keys = distinct_palette();
    const char* stems[] = {"RPM", "THROTTLE", "VEHICLE", "BOOST", "COOLANT", "INTAKEAIR", "BATTERY", "MAF", "AFR", "FUEL"};
    for (int i = 0; i < 10; ++i) {
        std::string stem = std::string("METER_") + stems[i];
        keys[stem + "_USE"] = "1";
        keys[stem + "_TYPE"] = i % 2 ? "0" : "1";
        keys[stem + "_CIRCLE_X"] = std::to_string(60 + (i % 5) * 120);
        keys[stem + "_CIRCLE_Y"] = std::to_string(70 + (i / 5) * 150);
        keys[stem + "_CIRCLE_SIZE"] = "50";
        keys[stem + "_CIRCLE_FONT"] = i < 5 ? "0.45" : "0.35";
    }
    keys["METER_FUEL_CIRCLE_X"] = "600";   // a readout running off the right edge
    keys["METER_RPM_CIRCLE_X"] = "20";     // a dial cut by the left edge
    keys.insert({{"MISSION_USE", "1"}, {"MISSION_FONT", "2.0"}, {"MISSION_X", "560"}, {"MISSION_Y", "420"},
                 {"LAPTIME_USE", "1"}, {"LAPTIME_TOTAL_FONT", "0.8"}, {"LAPTIME_TOTAL_X", "20"},
                 {"LAPTIME_TOTAL_Y", "380"}, {"LAPTIME_LAP_FONT", "0.5"}, {"LAPTIME_LAP_X", "20"},
                 {"LAPTIME_LAP_Y", "420"}, {"SCREEN_SIZE_X", std::to_string(W)},
                 {"SCREEN_SIZE_Y", std::to_string(H)}, {"VIEWER_SIZE_X", "0"}, {"CAMERA_0_FLIP", "0"},
                 {"METER_FONT_RED", "300"}, {"METER_FONT_BLUE", "-20"}});
    return keys;
}

struct Drawing {
    Drawing(const OverlaySettings& settings, OverlayDrawing how, Statistics& statistics)
        : compositor(settings, {&camera, statistics, lap_timer}, {screen_frame, viewer}, how)
    {
        compositor.setup();
    }
    cv::Mat& compose(const cv::Mat& camera, std::uint32_t total_ms, std::uint32_t last_ms, const LocalTime& now)
    {
        this->camera.show(camera);
        cv::Mat& picture = compositor.state().screen_images.to_fill();
        compositor.background(picture);
        compositor.overlay(picture, two_lap_lines(total_ms, last_ms), LapDelta{}, now);
        return picture;
    }
    HandedCamera camera;
    PictureSlot<cv::Mat> screen_frame;
    LapTimer lap_timer;
    ViewerOutbox viewer;
    Compositor compositor;
};

}  // namespace

TEST(StampedOverlay, LaysWhatTheLibraryDraws)
{
    const OverlaySettings settings = overlay_settings(everything());
    Statistics statistics;
    statistics.reset();
    Drawing stamped(settings, OverlayDrawing::stamped_at_once, statistics);
    Drawing direct(settings, OverlayDrawing::direct, statistics);

    for (int frame = 0; frame < 40; ++frame) {
        // Values that change now and then (as ECU samples do between
        // frames), negative, large and not a number; a lap timer that runs
        // for a while; a banner that turns its second.
        if (frame % 6 == 0) {
            EcuSample sample;
            for (std::size_t c = 0; c < CHANNEL_COUNT; ++c)
                sample.values[c] = (frame * 37 + static_cast<int>(c) * 11) % 100 * (c == 0 ? 90.0 : 0.7) - 3;
            if (frame == 18)
                sample.values[1] = std::numeric_limits<double>::quiet_NaN();
            if (frame == 24)
                sample.values[2] = 123456789.0;
            sample.gear = static_cast<std::uint8_t>(frame / 6 % 7);
            statistics.store(sample);
        }
        const std::uint32_t total_ms = frame < 20 ? 0 : 83000 + static_cast<std::uint32_t>(frame) * 33;
        const LocalTime now{2026, 12, 16, 23, 52, 14 + frame / 15};
        const cv::Mat camera = background(frame % 5);
        cv::Mat difference;
        cv::absdiff(stamped.compose(camera, total_ms, 83456, now), direct.compose(camera, total_ms, 83456, now),
                    difference);
        ASSERT_EQ(cv::countNonZero(difference.reshape(1)), 0) << "frame " << frame;
    }
    // Nothing was left to the library: what the border cuts was drawn
    // piece by piece.
    const StampedPen::Counts counts = stamped.compositor.stamped_pen()->counts();
    EXPECT_GT(counts.laid, 40u * 40u);
    EXPECT_EQ(counts.drawn, 0u);
    const StampAtlas::Counts atlas = stamped.compositor.stamped_pen()->atlas().counts();
    std::printf("stamps %zu, %zu bytes, unstampable %zu\n", atlas.stamps, atlas.bytes, atlas.unstampable);
}
