// The screen compositor: once per frame it copies the newest camera picture
// into a picture of screen size, draws the meters, the gear, the lap timer
// and the banner, publishes the result for the recorder and hands a copy of
// viewer size to the main thread, which shows it in the window.
#pragma once

#include "core/live_state.hpp"
#include "core/picture_slot.hpp"
#include "core/platform.hpp"
#include "overlay/meter.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <opencv2/core/mat.hpp>

constexpr int SCREEN_METER_COUNT = 10;

// One row of the meter table: its keys, its fixed label and scale, and the
// channel of the statistics record it shows. Rows are in drawing order.
struct SCREEN_meter_row {
    const char* use_key;
    const char* type_key;
    const char* x_key;
    const char* y_key;
    const char* size_key;
    const char* font_key;
    const char* label;
    double scale_low;
    double scale_high;
    STAT_triple SSM_stat_record::*channel;
};

extern const SCREEN_meter_row SCREEN_meter_table[SCREEN_METER_COUNT];

// The gear indicator is drawn after this many meters (after the vehicle
// speed, before the boost).
constexpr int SCREEN_GEAR_AFTER_METERS = 3;

// Everything the compositor keeps for its whole life.
struct ScreenState {
    std::uint8_t flip_mode = 0;
    METER_font banner_font;
    METER_font banner_font_edge;
    METER_colors colors;
    METER_info meters[SCREEN_METER_COUNT];
    PicturePair<cv::Mat> screen_images;  // to_fill() is the picture being composed
    cv::Mat viewer_image;
    std::uint32_t frame_tick = 0;
};

// The program's compositor state. Its pictures outlive the thread, so the
// last published picture stays valid after shutdown.
extern ScreenState screen_state;

// Frames published and loop passes made since the program started (a pass
// publishes nothing while there is no screen picture); they let tests and
// tools wait for frames without looking at the clock.
extern std::atomic<std::uint32_t> screen_frames_published;
extern std::atomic<std::uint32_t> screen_passes;

// Reads the start-time settings, builds the fonts, the palette and the meter
// records, clears screen_frame and creates the pictures (black). A picture
// size of 0 or less leaves that picture empty: nothing is composed (screen)
// or nothing is shown (viewer), and the loop goes on.
void SCREEN_setup(ScreenState& state);

// Frame step 1: the newest camera picture, resized and flipped, into
// `picture`; untouched while there is no camera picture.
void SCREEN_background(ScreenState& state, cv::Mat& picture);

// Frame steps 2 to 4: meters and gear (only while there are statistics), lap
// timer and banner.
void SCREEN_overlay(ScreenState& state, cv::Mat& picture, std::uint32_t lap_total_ms,
                    std::uint32_t lap_last_ms, const LocalTime& now);

// The banner line; returns `out`.
const char* SCREEN_banner_text(char* out, std::size_t out_size, const LocalTime& now);

// One whole frame: compose, publish, viewer, pacing and the DEBUG line.
void SCREEN_frame(ScreenState& state);

// Thread entry: set-up, then frames until screen_running is cleared.
void THREAD_screen();
