// The track map: in a square box, the path (the best lap's, or the way
// driven so far) north up and true to shape, scaled to fit the box with a
// margin, the start/finish line across it and the car as a dot at its
// latest place.
//
// Cheap: the path is rendered once into a sprite of the box's size (its
// colour premultiplied, its coverage, the pixels it touches) whenever its
// version moves, and each frame only lays that sprite and the dot's onto
// the picture. Colours from the palette: the path in the dial's colour
// (METER_CIRCLE) outlined in the dial's outline colour (METER_CIRCLE_EDGE),
// the line in the maximum mark's (METER_CIRCLE_MAX), the car in the value
// mark's (METER_CIRCLE_VALUE), outlined like the path.
#pragma once

#include "core/track_map.hpp"
#include "overlay/map_settings.hpp"
#include "overlay/meter.hpp"
#include "overlay/widget.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <vector>

// The path's extremes east and north, centred in the box, the longer of the
// two spanning the box less this fraction of its side on each side.
inline constexpr double MAP_MARGIN_FRACTION = 0.1;
// A path spanning less than this (a car standing) is not drawn yet.
inline constexpr double MAP_LEAST_SPAN_M = 1.0;

// How places in metres land in the box.
struct MapFit {
    bool valid = false;
    Vec2 centre_m;          // the middle of the path's extremes
    double px_per_m = 0;
};

MapFit MAP_fit(const std::vector<Vec2>& points, int size);

// Where a place lands on the picture (pixel centres at whole numbers),
// north up.
cv::Point2d MAP_place(const MapFit& fit, const cv::Rect& box, Vec2 place);

// What a drawing does to the pixels it touches, laid onto any picture:
// colour premultiplied by coverage, the coverage (0 to 255), and the pixels
// with any coverage.
struct MapSprite {
    cv::Mat colour;  // CV_8UC3
    cv::Mat alpha;   // CV_8UC1
    std::vector<cv::Point> touched;

    void clear(int width, int height);
    void find_touched();
    // Laid with its top-left corner at `at`, only within `clip`.
    void lay(cv::Mat& picture, cv::Point at, const cv::Rect& clip) const;
};

class MapDrawer {
public:
    // The box and the dot, once.
    void setup(const MapSettings& settings, const MeterColors& colors);
    // One frame: the path's sprite rendered again if its version moved,
    // then laid, then the car.
    void draw(cv::Mat& picture, const TrackMapView& view);

    const MapFit& fit() const { return fit_; }
    const cv::Rect& box() const { return box_; }
    // Renderings of the path since the start (each new version once).
    std::uint64_t renderings() const { return renderings_; }

private:
    void render(const MapPath& path);

    cv::Rect box_;
    MeterColors colors_;
    int path_thickness_ = 1;
    int car_radius_ = 1;
    std::uint64_t version_ = 0;
    std::uint64_t renderings_ = 0;
    MapFit fit_;
    MapSprite path_;
    std::array<cv::Mat, 4> layers_;  // the path's outline and middle, the line's outline and middle
    MapSprite car_;
};

// The track map as a widget (with MAP_USE 1), drawn from the frame's copy
// of the track map's record.
class MapWidget final : public OverlayWidget {
public:
    MapWidget(const MapSettings& settings, const MeterColors& colors) { drawer_.setup(settings, colors); }

    void draw(cv::Mat& picture, const FrameInputs& in, OverlayPen&) override { drawer_.draw(picture, in.map); }

    const MapDrawer& drawer() const { return drawer_; }

private:
    MapDrawer drawer_;
};

std::unique_ptr<OverlayWidget> MAP_widget(const WidgetKit& kit);
