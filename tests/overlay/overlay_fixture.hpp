// Pictures and configurations shared by the overlay tests.
#pragma once

#include "../core/config_fixture.hpp"
#include "core/camera_pictures.hpp"
#include "core/laptimer.hpp"
#include "overlay/map_draw.hpp"
#include "overlay/meter.hpp"
#include "overlay/meter_widget.hpp"
#include "overlay/overlay_settings.hpp"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>

// A camera whose frames the test hands in, each a new frame numbered from 1
// (its pixels shared with the test's picture, as a grabber's are).
class HandedCamera final : public CameraPictures {
public:
    void show(const cv::Mat& picture, std::int64_t arrived_us = 0)
    {
        std::lock_guard lock(mutex_);
        newest_ = {std::make_shared<const cv::Mat>(picture), newest_.number + 1, arrived_us};
    }

    bool take_newer(CameraPicture& held) override
    {
        std::lock_guard lock(mutex_);
        if (newest_.number <= held.number)
            return false;
        held = newest_;
        return true;
    }

private:
    mutable std::mutex mutex_;
    CameraPicture newest_;
};

// A palette whose seven colours are all different from each other, from
// black and from white, so every pixel tells which step drew it.
inline const std::map<std::string, std::string>& distinct_palette()
{
    static const std::map<std::string, std::string> keys = {
        {"METER_FONT_RED", "250"},        {"METER_FONT_GREEN", "250"},
        {"METER_FONT_BLUE", "10"},        {"METER_FONT_EDGE_RED", "10"},
        {"METER_FONT_EDGE_GREEN", "10"},  {"METER_FONT_EDGE_BLUE", "120"},
        {"METER_CIRCLE_RED", "200"},      {"METER_CIRCLE_GREEN", "200"},
        {"METER_CIRCLE_BLUE", "200"},     {"METER_CIRCLE_EDGE_RED", "60"},
        {"METER_CIRCLE_EDGE_GREEN", "60"}, {"METER_CIRCLE_EDGE_BLUE", "60"},
        {"METER_CIRCLE_VALUE_RED", "255"}, {"METER_CIRCLE_VALUE_GREEN", "0"},
        {"METER_CIRCLE_VALUE_BLUE", "0"},  {"METER_CIRCLE_MIN_RED", "0"},
        {"METER_CIRCLE_MIN_GREEN", "0"},   {"METER_CIRCLE_MIN_BLUE", "255"},
        {"METER_CIRCLE_MAX_RED", "0"},     {"METER_CIRCLE_MAX_GREEN", "255"},
        {"METER_CIRCLE_MAX_BLUE", "0"},
    };
    return keys;
}

inline MeterColors distinct_colors()
{
    MeterColors colors;
    colors.font = {250, 250, 10};
    colors.font_edge = {10, 10, 120};
    colors.circle = {200, 200, 200};
    colors.circle_edge = {60, 60, 60};
    colors.circle_value = {255, 0, 0};
    colors.circle_min = {0, 0, 255};
    colors.circle_max = {0, 255, 0};
    return colors;
}

// The overlay's settings of a complete configuration: the distinct palette,
// a 320x240 screen and viewer, then the given keys over them. CAMERA_0_FLIP
// is the camera's key, whose value the entry hands to the overlay.
inline OverlaySettings overlay_settings(const std::map<std::string, std::string>& overrides = {})
{
    std::map<std::string, std::string> keys = distinct_palette();
    keys["SCREEN_SIZE_X"] = "320";
    keys["SCREEN_SIZE_Y"] = "240";
    keys["VIEWER_SIZE_X"] = "320";
    keys["VIEWER_SIZE_Y"] = "240";
    for (const auto& [key, value] : overrides)
        keys[key] = value;
    int flip = 0;
    if (auto found = keys.find("CAMERA_0_FLIP"); found != keys.end()) {
        flip = CFG_to_integer(found->second.c_str());
        keys.erase(found);
    }
    OverlaySettings settings = read_settings(OVERLAY_key_table(), OVERLAY_read_settings, keys);
    settings.camera_flip = flip;
    return settings;
}

// The meter widget of a channel (every channel has one).
inline MeterWidget& meter_of(const WidgetList& widgets, Channel channel)
{
    for (MeterWidget* meter : WIDGET_all<MeterWidget>(widgets))
        if (meter->channel() == channel)
            return *meter;
    std::abort();
}

// The track map's drawer (with MAP_USE 1).
inline const MapDrawer& map_of(const WidgetList& widgets)
{
    const std::vector<MapWidget*> maps = WIDGET_all<MapWidget>(widgets);
    if (maps.size() != 1)
        std::abort();
    return maps.front()->drawer();
}

// The lap timer as its T and L lines show it before any lap has a time.
inline LapTimerView two_lap_lines(std::uint32_t total_ms, std::uint32_t last_lap_ms)
{
    LapTimerView view;
    view.total_ms = total_ms;
    view.last_lap_ms = last_lap_ms;
    return view;
}

inline cv::Vec3b bgr(const MeterRgb& color) { return cv::Vec3b(color.blue, color.green, color.red); }

// Number of pixels of exactly this colour.
inline int count_color(const cv::Mat& picture, cv::Vec3b color)
{
    int count = 0;
    for (int row = 0; row < picture.rows; ++row)
        for (int col = 0; col < picture.cols; ++col)
            count += picture.at<cv::Vec3b>(row, col) == color;
    return count;
}

// Anti-aliased strokes blend into what lies below, so a pixel is told by the
// colour it lies closest to (sum of the channel differences).
inline int color_distance(cv::Vec3b a, cv::Vec3b b)
{
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// Number of pixels within `tolerance` of this colour.
inline int count_near(const cv::Mat& picture, cv::Vec3b color, int tolerance = 60)
{
    int count = 0;
    for (int row = 0; row < picture.rows; ++row)
        for (int col = 0; col < picture.cols; ++col)
            count += color_distance(picture.at<cv::Vec3b>(row, col), color) <= tolerance;
    return count;
}
