// The track map's cost: frames composed at 1280x720 (the demo's overlay
// laid from stamps, the lap timer running) without and with the map,
// alternating frame by frame in one run so both meet the same load. The
// map shows an oval of some 1200 points (a 1.2 km track at a point a
// metre), the car moving every frame, and a new path every 15th frame (the
// way driven before the first lap, shared twice a second at 30 frames a
// second: the most the map is ever rendered).
//
//   taskset -c 0 build/bench/overlay/bench_map --benchmark_repetitions=5
#include "app/settings.hpp"
#include "core/config.hpp"
#include "core/track_map.hpp"
#include "overlay/compositor.hpp"
#include "overlay/map_draw.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <opencv2/core.hpp>

namespace {

constexpr int WIDTH = 1280, HEIGHT = 720;
constexpr int RENDER_EVERY_FRAMES = 15;
constexpr int OVAL_POINTS = 1200;
constexpr int WARM_UP_FRAMES = 300;
constexpr int SETTLE_EVERY_FRAMES = 50;

OverlaySettings configure(bool map)
{
    ConfigTable table(SETTINGS_key_table());
    if (!table.load(KANTREL_SOURCE_DIR "/config/demo.cfg"))
        std::exit(1);
    std::string unknown_key;
    OverlaySettings overlay = SETTINGS_read(table, unknown_key).overlay;
    overlay.screen_width = overlay.viewer_width = WIDTH;
    overlay.screen_height = overlay.viewer_height = HEIGHT;
    overlay.screen_width_real = WIDTH;
    overlay.screen_height_real = HEIGHT;
    overlay.frame_interval_ms = 0;
    overlay.map = MapSettings{map, WIDTH - 220, 20, 200};
    return overlay;
}

// A place on an oval of 400 by 150 m, `share` of the way round.
Vec2 oval(double share)
{
    const double angle = 2 * 3.14159265358979323846 * share;
    return {200 * std::cos(angle), 75 * std::sin(angle)};
}

struct Side {
    explicit Side(bool map, StillPicture& camera, const Statistics& statistics, const LapTimer& lap_timer)
        : compositor(configure(map), {&camera, statistics, lap_timer, nullptr, &track_map}, {screen_frame, viewer})
    {
        compositor.setup();
    }
    TrackMap track_map;
    PictureSlot<cv::Mat> screen_frame;
    ViewerOutbox viewer{false};
    Compositor compositor;
    double elapsed_us = 0;
};

void BM_map_side_by_side(benchmark::State& state)
{
    cv::Mat camera_picture(480, 640, CV_8UC3);
    cv::randu(camera_picture, 0, 255);
    StillPicture camera(camera_picture);
    Statistics statistics;
    statistics.reset();
    LapTimer lap_timer;
    lap_timer.start_stop(0);
    Side without(false, camera, statistics, lap_timer), with(true, camera, statistics, lap_timer);
    int frame = 0;
    auto step = [&](bool timed) {
        lap_timer.update(static_cast<std::uint32_t>(frame) * 33);
        const double share = (frame % OVAL_POINTS) / static_cast<double>(OVAL_POINTS);
        with.track_map.set_car(oval(share));
        if (frame % RENDER_EVERY_FRAMES == 0) {
            auto path = std::make_shared<MapPath>();
            for (int i = 0; i < OVAL_POINTS; ++i)
                path->points.push_back(oval((i + frame % 7) / static_cast<double>(OVAL_POINTS)));
            with.track_map.set_path(std::move(path));
        }
        for (Side* side : {&without, &with}) {
            const auto start = std::chrono::steady_clock::now();
            side->compositor.frame();
            if (timed)
                side->elapsed_us +=
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        }
        ++frame;
    };
    for (int warm_up = 0; warm_up < WARM_UP_FRAMES; ++warm_up) {
        step(false);
        if (warm_up % SETTLE_EVERY_FRAMES == 0)
            for (Side* side : {&without, &with})
                side->compositor.stamped_pen()->atlas().settle();
    }
    for (auto _ : state)
        step(true);
    const double frames = static_cast<double>(state.iterations());
    state.counters["without_us"] = without.elapsed_us / frames;
    state.counters["with_us"] = with.elapsed_us / frames;
    state.counters["cost_ratio"] = with.elapsed_us / without.elapsed_us;
    state.counters["renderings"] = static_cast<double>(WIDGET_all<MapWidget>(with.compositor.state().widgets).front()->drawer().renderings());
}

}  // namespace

BENCHMARK(BM_map_side_by_side)->Unit(benchmark::kMicrosecond);
