#include "overlay/compositor.hpp"

#include "core/app.hpp"
#include "core/config.hpp"
#include "core/laptimer.hpp"
#include "core/viewer_outbox.hpp"
#include "overlay/gauge.hpp"
#include "overlay/laptime_draw.hpp"
#include "overlay/mission.hpp"
#include "overlay/readout.hpp"

#include <cstdio>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

ScreenState screen_state;
std::atomic<std::uint32_t> screen_frames_published{0};
std::atomic<std::uint32_t> screen_passes{0};

#define METER_KEYS(stem)                                                                     \
    "METER_" stem "_USE", "METER_" stem "_TYPE", "METER_" stem "_CIRCLE_X",                  \
        "METER_" stem "_CIRCLE_Y", "METER_" stem "_CIRCLE_SIZE", "METER_" stem "_CIRCLE_FONT"

const SCREEN_meter_row SCREEN_meter_table[SCREEN_METER_COUNT] = {
    {METER_KEYS("RPM"), "rpm", 0, 10000, &SSM_stat_record::rpm},
    {METER_KEYS("THROTTLE"), "Throttle", 0, 100, &SSM_stat_record::throttle},
    {METER_KEYS("VEHICLE"), "km/h", 0, 255, &SSM_stat_record::vehicle},
    {METER_KEYS("BOOST"), "kg/cm2", -1.0, 1.5, &SSM_stat_record::boost},
    {METER_KEYS("COOLANT"), "Coolant", 0, 150, &SSM_stat_record::coolant},
    {METER_KEYS("INTAKEAIR"), "IntakeAir", 0, 80, &SSM_stat_record::intakeair},
    {METER_KEYS("BATTERY"), "Battery", 10, 16, &SSM_stat_record::battery},
    {METER_KEYS("MAF"), "MAF", 0, 660, &SSM_stat_record::maf},
    {METER_KEYS("AFR"), "AFR", 0, 30, &SSM_stat_record::afr},
    {METER_KEYS("FUEL"), "FUEL", 0, 30, &SSM_stat_record::fuel},
};

#undef METER_KEYS

namespace {

// The pacing wait polls the tick counter at this step: fine enough for a
// frame interval of tens of milliseconds, cheap enough to leave the core to
// the other threads.
constexpr std::uint32_t PACING_POLL_MS = 1;

// Banner placement: 3 pixels from the left edge, baseline 5 pixels above
// the bottom edge.
constexpr int BANNER_X = 3;
constexpr int BANNER_BOTTOM_GAP = 5;

// Each palette component is its configuration value modulo 256.
std::uint8_t component(const char* key) { return static_cast<std::uint8_t>(CFG_integer(key)); }

METER_rgb palette_entry(const char* red, const char* green, const char* blue)
{
    return METER_rgb{component(red), component(green), component(blue)};
}

void create_picture(cv::Mat& picture, int width, int height)
{
    picture.release();
    if (width <= 0 || height <= 0)
        return;
    try {
        picture.create(height, width, CV_8UC3);
        picture.setTo(cv::Scalar::all(0));
    } catch (const cv::Exception&) {
        picture.release();  // too large for memory: treated as no picture
    }
}

void draw_meter(ScreenState& state, int index, cv::Mat& picture)
{
    const SCREEN_meter_row& row = SCREEN_meter_table[index];
    if (CFG_integer(row.use_key) <= 0)
        return;
    METER_info& meter = state.meters[index];
    STAT_triple triple = STAT_copy(row.channel);
    meter.min = triple.min;
    meter.value = triple.value;
    meter.max = triple.max;
    if (CFG_integer(row.type_key) == 0)
        METER_text(picture, meter, state.colors);
    else
        METER_circle(picture, meter, state.colors);
}

void draw_banner(const ScreenState& state, cv::Mat& picture, const LocalTime& now)
{
    char text[128];
    SCREEN_banner_text(text, sizeof text, now);
    // The banner takes its colour keys as plain integers, read every frame.
    cv::Scalar edge(CFG_integer("METER_FONT_EDGE_BLUE"), CFG_integer("METER_FONT_EDGE_GREEN"),
                    CFG_integer("METER_FONT_EDGE_RED"), 0);
    cv::Scalar color(CFG_integer("METER_FONT_BLUE"), CFG_integer("METER_FONT_GREEN"),
                     CFG_integer("METER_FONT_RED"), 0);
    cv::Point origin(BANNER_X, CFG_integer("SCREEN_SIZE_Y") - BANNER_BOTTOM_GAP);
    OVERLAY_outlined_text(picture, text, origin, state.banner_font_edge, edge, state.banner_font,
                          color);
}

void show_in_viewer(ScreenState& state)
{
    if (!viewer_enabled || state.viewer_image.empty())
        return;
    bool resized = false;
    {
        auto published = screen_frame.read();
        if (published && !published->empty()) {
            try {
                cv::resize(*published, state.viewer_image, state.viewer_image.size(), 0, 0,
                           cv::INTER_LINEAR);
                resized = true;
            } catch (const cv::Exception&) {
            }
        }
    }
    // The main thread shows it; the compositor never waits on the window.
    if (resized)
        viewer_outbox.post(state.viewer_image);
}

void wait_for_frame_interval(std::uint32_t frame_tick)
{
    for (;;) {
        // Read at every check, so a changed interval takes effect at once.
        // A negative interval counts as 0: no wait.
        int interval_ms = CFG_integer("VIEWER_FPS");
        if (interval_ms <= 0)
            return;
        std::uint32_t elapsed_ms = tick_ms() - frame_tick;
        if (elapsed_ms >= static_cast<std::uint32_t>(interval_ms))
            return;
        sleep_ms(PACING_POLL_MS);
    }
}

}  // namespace

const char* SCREEN_banner_text(char* out, std::size_t out_size, const LocalTime& now)
{
    std::snprintf(out, out_size, "%s : Date %04d/%02d/%02d %02d:%02d:%02d", BANNER, now.year,
                  now.month, now.day, now.hour, now.minute, now.second);
    return out;
}

void SCREEN_setup(ScreenState& state)
{
    state.flip_mode = static_cast<std::uint8_t>(CFG_integer("CAMERA_0_FLIP"));

    // Two scales when the screen is not 4:3; drawn at their mean.
    double banner_x = CFG_real("SCREEN_SIZE_X") * 0.4 / 640;
    double banner_y = CFG_real("SCREEN_SIZE_Y") * 0.4 / 480;
    state.banner_font = METER_make_font(cv::FONT_HERSHEY_DUPLEX, banner_x, banner_y, 1);
    state.banner_font_edge = METER_make_font(cv::FONT_HERSHEY_DUPLEX, banner_x, banner_y, 2);

    METER_colors& colors = state.colors;
    colors.font = palette_entry("METER_FONT_RED", "METER_FONT_GREEN", "METER_FONT_BLUE");
    colors.font_edge =
        palette_entry("METER_FONT_EDGE_RED", "METER_FONT_EDGE_GREEN", "METER_FONT_EDGE_BLUE");
    colors.circle = palette_entry("METER_CIRCLE_RED", "METER_CIRCLE_GREEN", "METER_CIRCLE_BLUE");
    colors.circle_edge = palette_entry("METER_CIRCLE_EDGE_RED", "METER_CIRCLE_EDGE_GREEN",
                                       "METER_CIRCLE_EDGE_BLUE");
    colors.circle_value = palette_entry("METER_CIRCLE_VALUE_RED", "METER_CIRCLE_VALUE_GREEN",
                                        "METER_CIRCLE_VALUE_BLUE");
    colors.circle_min = palette_entry("METER_CIRCLE_MIN_RED", "METER_CIRCLE_MIN_GREEN",
                                      "METER_CIRCLE_MIN_BLUE");
    colors.circle_max = palette_entry("METER_CIRCLE_MAX_RED", "METER_CIRCLE_MAX_GREEN",
                                      "METER_CIRCLE_MAX_BLUE");

    for (int i = 0; i < SCREEN_METER_COUNT; ++i) {
        const SCREEN_meter_row& row = SCREEN_meter_table[i];
        METER_info& meter = state.meters[i];
        std::snprintf(meter.label, sizeof meter.label, "%s", row.label);
        meter.scale_low = row.scale_low;
        meter.scale_high = row.scale_high;
        meter.x = CFG_integer(row.x_key);
        meter.y = CFG_integer(row.y_key);
        // A negative size would be a radius of some four billion pixels:
        // the dial collapses onto its centre instead.
        int size = CFG_integer(row.size_key);
        meter.size = size > 0 ? static_cast<std::uint32_t>(size) : 0;
        double scale = CFG_real(row.font_key);
        meter.font = METER_make_font(cv::FONT_HERSHEY_DUPLEX, scale, scale, 1);
        meter.font_edge = METER_make_font(cv::FONT_HERSHEY_DUPLEX, scale, scale, 2);
    }

    screen_frame.publish(nullptr);
    state.screen_images.next = 0;
    int width = CFG_integer("SCREEN_SIZE_X");
    int height = CFG_integer("SCREEN_SIZE_Y");
    create_picture(state.screen_images.images[0], width, height);
    create_picture(state.screen_images.images[1], width, height);
    create_picture(state.viewer_image, CFG_integer("VIEWER_SIZE_X"),
                   CFG_integer("VIEWER_SIZE_Y"));
}

void SCREEN_background(ScreenState& state, cv::Mat& picture)
{
    auto camera = camera_frame.read();
    // Only a colour picture is copied in: anything else would make the
    // resize reallocate the screen picture.
    if (!camera || camera->empty() || camera->type() != CV_8UC3 || picture.empty())
        return;
    try {
        cv::resize(*camera, picture, picture.size(), 0, 0, cv::INTER_LINEAR);
        switch (state.flip_mode) {
        case 1: cv::flip(picture, picture, 0); break;   // upside down
        case 2: cv::flip(picture, picture, 1); break;   // mirrored
        case 3: cv::flip(picture, picture, -1); break;  // both
        default: break;
        }
    } catch (const cv::Exception&) {
    }
}

void SCREEN_overlay(ScreenState& state, cv::Mat& picture, std::uint32_t lap_total_ms,
                    std::uint32_t lap_last_ms, const LocalTime& now)
{
    if (live_stat.load() != nullptr) {
        for (int i = 0; i < SCREEN_METER_COUNT; ++i) {
            if (i == SCREEN_GEAR_AFTER_METERS && CFG_integer("MISSION_USE") > 0)
                MISSION_draw(picture, STAT_copy_gear(), state.colors);
            draw_meter(state, i, picture);
        }
    }
    if (CFG_integer("LAPTIME_USE") > 0)
        LAPTIME_draw(picture, lap_total_ms, lap_last_ms, state.colors);
    draw_banner(state, picture, now);
}

void SCREEN_frame(ScreenState& state)
{
    cv::Mat& picture = state.screen_images.to_fill();
    if (!picture.empty()) {
        SCREEN_background(state, picture);
        SCREEN_overlay(state, picture, LAPTIME_total_ms(), laptime_last_lap.load(), local_time_now());
        screen_frame.publish(&picture);
        state.screen_images.advance();
        ++screen_frames_published;
    }
    show_in_viewer(state);
    wait_for_frame_interval(state.frame_tick);
    if (CFG_integer("DEBUG") > 0)
        std::fprintf(stderr, "THREAD_screen() : %dms\n",
                     static_cast<int>(tick_ms() - state.frame_tick));
    state.frame_tick = tick_ms();
    ++screen_passes;
}

void THREAD_screen()
{
    if (CFG_integer("DEBUG") > 0)
        std::fprintf(stderr, "Running THREAD_screen()...\n");
    SCREEN_setup(screen_state);
    screen_state.frame_tick = tick_ms();
    screen_running = true;
    while (screen_running)
        SCREEN_frame(screen_state);
}
