// Composes one overlay frame from fixed engine values, lap times and a fixed
// date into a picture file, through the same set-up and drawing steps as the
// running compositor. Used for the documentation picture and to try out
// meter layouts without a car.
//
//   kantrel-render-frame CONFIG OUTPUT.png [BACKGROUND]
//
// BACKGROUND is a picture file to draw on; without it a plain road scene of
// camera size is drawn.
#include "app/settings.hpp"
#include "core/config.hpp"
#include "core/lap_line.hpp"
#include "core/track_map.hpp"
#include "overlay/compositor.hpp"

#include <cmath>
#include <cstdio>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// A sky, a horizon and a road, so the outlined texts show against light and
// dark parts as they do in real footage.
cv::Mat road_scene(int width, int height)
{
    cv::Mat scene(height, width, CV_8UC3);
    int horizon = height * 11 / 20;
    for (int row = 0; row < height; ++row) {
        cv::Scalar color;
        if (row < horizon) {
            double t = static_cast<double>(row) / horizon;
            color = cv::Scalar(235 - 60 * t, 190 - 40 * t, 120 - 30 * t);  // sky, lighter below
        } else {
            double t = static_cast<double>(row - horizon) / (height - horizon);
            color = cv::Scalar(70 + 30 * t, 95 + 30 * t, 80 + 30 * t);  // verge
        }
        scene.row(row).setTo(color);
    }
    std::vector<cv::Point> road = {{width * 9 / 20, horizon}, {width * 11 / 20, horizon},
                                   {width * 19 / 20, height}, {width / 20, height}};
    cv::fillConvexPoly(scene, road, cv::Scalar(85, 85, 90), cv::LINE_AA);
    for (int dash = 0; dash < 6; ++dash) {
        double near = static_cast<double>(dash + 1) / 6, far = near - 1.0 / 12;
        auto at = [&](double t) {
            return cv::Point(width / 2, horizon + static_cast<int>((height - horizon) * t * t));
        };
        cv::line(scene, at(far), at(near), cv::Scalar(230, 230, 230), 1 + dash, cv::LINE_AA);
    }
    return scene;
}

// A car at speed on a track day: fourth gear, boost on, the marks of a lap.
void fill_statistics(Statistics& statistics)
{
    statistics.reset();
    statistics.update([](StatRecord& record) {
        record[Channel::rpm] = {850, 5420, 7250};
        record[Channel::throttle] = {0, 68, 100};
        record[Channel::vehicle] = {0, 112, 168};
        record[Channel::boost] = {-0.65, 0.85, 1.12};
        record[Channel::coolant] = {82, 88, 94};
        record[Channel::intakeair] = {28, 34, 41};
        record[Channel::battery] = {12.4, 13.9, 14.3};
        record[Channel::maf] = {3.1, 96.4, 182.5};
        record[Channel::afr] = {11.2, 12.8, 17.6};
        record[Channel::fuel] = {0.0, 8.6, 21.0};
        record.gear = 4;
    });
}

// The map's made-up track: an oval whose first straight crosses the
// start/finish line square, the car out of the far curve.
constexpr double OVAL_STRAIGHT_M = 300;
constexpr double OVAL_RADIUS_M = 80;
constexpr double OVAL_LINE_ALONG_M = 100;  // the line this far along the first straight
constexpr int OVAL_CURVE_STEPS = 36;

void fill_track_map(TrackMap& map, const GpsSettings& gps)
{
    auto path = std::make_shared<MapPath>();
    Vec2 across{0, 1};  // the line's direction; without a line the track runs east
    if (gps.line_set) {
        const LapLine line(gps.line_a, gps.line_b);
        path->line_set = true;
        path->line_a = line.a();
        path->line_b = line.b();
        across = (1 / GEO_length(line.b() - line.a())) * (line.b() - line.a());
    }
    const Vec2 along{across.y, -across.x};
    auto at = [&](double u, double v) { return u * along + v * across; };
    const double start = -OVAL_LINE_ALONG_M, end = OVAL_STRAIGHT_M - OVAL_LINE_ALONG_M;
    constexpr double PI = 3.14159265358979323846;
    for (int i = 0; i <= OVAL_CURVE_STEPS; ++i) {
        const double angle = -PI / 2 + PI * i / OVAL_CURVE_STEPS;
        path->points.push_back(at(end + OVAL_RADIUS_M * std::cos(angle), OVAL_RADIUS_M + OVAL_RADIUS_M * std::sin(angle)));
    }
    for (int i = 0; i <= OVAL_CURVE_STEPS; ++i) {
        const double angle = PI / 2 + PI * i / OVAL_CURVE_STEPS;
        path->points.push_back(at(start + OVAL_RADIUS_M * std::cos(angle), OVAL_RADIUS_M + OVAL_RADIUS_M * std::sin(angle)));
    }
    path->points.push_back(path->points.front());
    map.set_path(std::move(path));
    map.set_car(at(end + OVAL_RADIUS_M * std::cos(PI / 4), OVAL_RADIUS_M + OVAL_RADIUS_M * std::sin(PI / 4)));
}

constexpr std::uint32_t LAP_TOTAL_MS = 12 * 60000 + 34567;  // 00:12:34.567
constexpr std::uint32_t LAP_LAST_MS = 83456;                // 00:01:23.456
constexpr std::uint32_t LAP_BEST_MS = 81540;                // 00:01:21.540
constexpr std::int32_t LAP_DELTA_MS = -127;                 // ahead of the best lap
constexpr LapSplit LAP_SPLIT{true, 2, -214, 0};              // with sectors: S2, ahead
constexpr LocalTime FIXED_TIME{2009, 3, 15, 14, 3, 7};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage : %s CONFIG OUTPUT.png [BACKGROUND]\n", argv[0]);
        return 2;
    }
    // A configuration file as the program reads it.
    ConfigTable table(SETTINGS_key_table());
    if (!table.load(argv[1]))
        return 1;
    std::string unknown_key;
    const Settings settings = SETTINGS_read(table, unknown_key);

    cv::Mat background;
    if (argc >= 4) {
        background = cv::imread(argv[3], cv::IMREAD_COLOR);
        if (background.empty()) {
            std::fprintf(stderr, "%s: can't read the picture\n", argv[3]);
            return 1;
        }
    } else {
        int width = settings.camera.width, height = settings.camera.height;
        background = road_scene(width > 0 ? width : 640, height > 0 ? height : 480);
    }
    StillPicture camera(background);
    PictureSlot<cv::Mat> screen_frame;
    Statistics statistics;
    fill_statistics(statistics);
    LapTimer lap_timer;
    ViewerOutbox viewer;

    TrackMap track_map;
    if (settings.overlay.map.use)
        fill_track_map(track_map, settings.gps);

    // Drawn by the library: the reference the stamped overlay matches.
    Compositor compositor(settings.overlay, {&camera, statistics, lap_timer, nullptr, &track_map},
                          {screen_frame, viewer}, OverlayDrawing::direct);
    compositor.setup();
    cv::Mat& picture = compositor.state().screen_images.to_fill();
    if (picture.empty()) {
        std::fprintf(stderr, "SCREEN_SIZE_X and SCREEN_SIZE_Y must be above 0\n");
        return 1;
    }
    compositor.background(picture);
    // A lap has been timed: the best lap shows, and with GPS the delta to it.
    LapTimerView lap_view;
    lap_view.running = true;
    lap_view.total_ms = LAP_TOTAL_MS;
    lap_view.laps_completed = 9;
    lap_view.last_lap_ms = LAP_LAST_MS;
    lap_view.best_lap_ms = LAP_BEST_MS;
    lap_view.best_lap = LapRef{1, 1};
    LapDelta delta;
    delta.valid = settings.gps.use;
    delta.delta_ms = LAP_DELTA_MS;
    delta.reference = lap_view.best_lap;
    if (settings.gps.sectors_on())
        delta.split = LAP_SPLIT;
    compositor.overlay(picture, lap_view, delta, FIXED_TIME);
    try {
        if (!cv::imwrite(argv[2], picture)) {
            std::fprintf(stderr, "%s: can't write the picture\n", argv[2]);
            return 1;
        }
    } catch (const cv::Exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[2], error.what());
        return 1;
    }
    return 0;
}
