// The track map's record between the GPS thread and the compositor's (also
// under ThreadSanitizer): a new path and the car's place stored while the
// compositor draws frames from copies of the record.
#include "core/clock.hpp"
#include "core/statistics.hpp"
#include "core/track_map.hpp"
#include "overlay/compositor.hpp"
#include "overlay_fixture.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

// A path of `points` points along a circle of 100 m.
std::shared_ptr<const MapPath> circle_path(std::uint64_t points)
{
    auto path = std::make_shared<MapPath>();
    for (std::uint64_t i = 0; i < points; ++i) {
        const double angle = 0.1 * static_cast<double>(i);
        path->points.push_back({100 * std::cos(angle), 100 * std::sin(angle)});
    }
    return path;
}

}  // namespace

// Each copy holds the path stored with its version, never another's.
TEST(TrackMapRecord, EachCopyIsOneStoredState)
{
    TrackMap map;
    constexpr std::uint64_t PATHS = 2000;
    std::jthread gps([&map] {
        for (std::uint64_t version = 1; version <= PATHS; ++version) {
            map.set_path(circle_path(version % 64 + 2));
            map.set_car({static_cast<double>(version), 0});
        }
    });
    std::uint64_t last_version = 0;
    while (last_version < PATHS) {
        const TrackMapView view = map.view();
        if (view.version == 0)
            continue;
        ASSERT_TRUE(view.path);
        ASSERT_GE(view.version, last_version);
        EXPECT_EQ(view.path->points.size(), view.version % 64 + 2) << "the path of version " << view.version;
        last_version = view.version;
    }
}

// The compositor's thread draws the map while the record changes under it.
TEST(TrackMapRecord, FramesComposedWhilePathsAndPlacesChange)
{
    HandedCamera camera;
    camera.show(cv::Mat(120, 160, CV_8UC3, cv::Scalar(40, 40, 40)));
    Statistics statistics;
    LapTimer lap_timer;
    PictureSlot<cv::Mat> screen_frame;
    ViewerOutbox viewer(false);
    TrackMap map;
    Compositor compositor(overlay_settings({{"MAP_USE", "1"}, {"MAP_SIZE", "100"}, {"VIEWER_FPS", "0"}}),
                          CompositorInputs{&camera, statistics, lap_timer, nullptr, &map},
                          CompositorOutputs{screen_frame, viewer});
    compositor.start();
    for (std::uint64_t step = 1; step <= 300; ++step) {
        if (step % 10 == 0)
            map.set_path(circle_path(step));
        map.set_car({100 * std::cos(0.1 * step), 100 * std::sin(0.1 * step)});
        if (step % 50 == 0)
            map.clear_car();
        CLOCK_sleep_ms(1);
    }
    const std::uint32_t frames = compositor.frames_published();
    for (int waited_ms = 0; compositor.frames_published() < frames + 2 && waited_ms < 20000; ++waited_ms)
        CLOCK_sleep_ms(1);
    compositor.stop();
    EXPECT_GE(compositor.frames_published(), frames + 2);
    EXPECT_GE(map_of(compositor.state().widgets).renderings(), 1u);
}
