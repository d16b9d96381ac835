#include "overlay/map_draw.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace {

// Sub-pixel places for the library's anti-aliased lines: 4 bits.
constexpr int SHIFT_BITS = 4;
constexpr double SHIFT_SCALE = 1 << SHIFT_BITS;
// Strokes and the dot grow with the box: the path is 2 pixels wide in a box
// of 200, its outline a pixel each side; the dot's radius is 5.
constexpr double PATH_THICKNESS_PER_SIDE = 1.0 / 100;
constexpr double CAR_RADIUS_PER_SIDE = 1.0 / 40;
constexpr int CAR_LEAST_RADIUS = 3;
// The start/finish line is drawn at least this share of the box long,
// across the path: a real line (some 20 m) would be a dot on a long track.
constexpr double LINE_LEAST_LENGTH_PER_SIDE = 1.0 / 14;

cv::Point shifted(cv::Point2d point)
{
    return {static_cast<int>(std::lround(point.x * SHIFT_SCALE)), static_cast<int>(std::lround(point.y * SHIFT_SCALE))};
}

// A path's points in sub-pixels, one at least a pixel from the one before
// (and the last): a thousand points a lap would mostly be segments shorter
// than a pixel, each costing the library a whole stroke's set-up.
std::vector<cv::Point> pixel_points(const std::vector<Vec2>& path, const MapFit& fit, const cv::Rect& box)
{
    std::vector<cv::Point> points;
    points.reserve(path.size());
    cv::Point2d kept;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const cv::Point2d place = MAP_place(fit, box, path[i]);
        if (i == 0 || i + 1 == path.size() || cv::norm(place - kept) >= 1.0) {
            points.push_back(shifted(place));
            kept = place;
        }
    }
    return points;
}

// A stroke's coverage, 0 to 255.
void stroke(cv::Mat& coverage, const std::vector<cv::Point>& points, int thickness)
{
    const std::vector<std::vector<cv::Point>> lines{points};
    cv::polylines(coverage, lines, false, cv::Scalar(255), thickness, cv::LINE_AA, SHIFT_BITS);
}

// A disc into the sprite: its colour into the colour, full coverage into
// the coverage. Drawn on black, the library's blend leaves the colour
// premultiplied by the same coverage it leaves in `alpha`.
void disc(MapSprite& sprite, cv::Point centre, int radius, const MeterRgb& color)
{
    cv::circle(sprite.colour, centre, radius, METER_scalar(color), cv::FILLED, cv::LINE_AA);
    cv::circle(sprite.alpha, centre, radius, cv::Scalar(255), cv::FILLED, cv::LINE_AA);
}

}  // namespace

MapFit MAP_fit(const std::vector<Vec2>& points, int size)
{
    MapFit fit;
    if (points.size() < 2 || size <= 0)
        return fit;
    Vec2 low = points.front(), high = points.front();
    for (const Vec2& point : points) {
        low = {std::min(low.x, point.x), std::min(low.y, point.y)};
        high = {std::max(high.x, point.x), std::max(high.y, point.y)};
    }
    const double span_m = std::max(high.x - low.x, high.y - low.y);
    if (!(span_m >= MAP_LEAST_SPAN_M))
        return fit;
    fit.valid = true;
    fit.centre_m = 0.5 * (low + high);
    fit.px_per_m = size * (1 - 2 * MAP_MARGIN_FRACTION) / span_m;
    return fit;
}

cv::Point2d MAP_place(const MapFit& fit, const cv::Rect& box, Vec2 place)
{
    const Vec2 off = place - fit.centre_m;
    return {box.x + box.width / 2.0 + off.x * fit.px_per_m, box.y + box.height / 2.0 - off.y * fit.px_per_m};
}

void MapSprite::clear(int width, int height)
{
    colour.create(height, width, CV_8UC3);
    colour.setTo(cv::Scalar::all(0));
    alpha.create(height, width, CV_8UC1);
    alpha.setTo(cv::Scalar::all(0));
    touched.clear();
}

void MapSprite::find_touched()
{
    touched.clear();
    if (!alpha.empty())
        cv::findNonZero(alpha, touched);
}

void MapSprite::lay(cv::Mat& picture, cv::Point at, const cv::Rect& clip) const
{
    const cv::Rect inside = clip & cv::Rect(0, 0, picture.cols, picture.rows);
    for (const cv::Point& pixel : touched) {
        const cv::Point to = at + pixel;
        if (!inside.contains(to))
            continue;
        const int keep = 255 - alpha.at<std::uint8_t>(pixel);
        const cv::Vec3b& add = colour.at<cv::Vec3b>(pixel);
        cv::Vec3b& out = picture.at<cv::Vec3b>(to);
        for (int channel = 0; channel < 3; ++channel)
            out[channel] = cv::saturate_cast<std::uint8_t>((out[channel] * keep + 127) / 255 + add[channel]);
    }
}

void MapDrawer::setup(const MapSettings& settings, const MeterColors& colors)
{
    box_ = cv::Rect(settings.x, settings.y, settings.size, settings.size);
    colors_ = colors;
    path_thickness_ = std::max(1, static_cast<int>(std::lround(settings.size * PATH_THICKNESS_PER_SIDE)));
    car_radius_ = std::max(CAR_LEAST_RADIUS, static_cast<int>(std::lround(settings.size * CAR_RADIUS_PER_SIDE)));
    const int side = 2 * (car_radius_ + 2) + 1;
    car_.clear(side, side);
    const cv::Point centre(car_radius_ + 2, car_radius_ + 2);
    disc(car_, centre, car_radius_ + 1, colors_.circle_edge);
    disc(car_, centre, car_radius_, colors_.circle_value);
    car_.find_touched();
    version_ = 0;
    fit_ = MapFit{};
    path_.clear(0, 0);
}

void MapDrawer::render(const MapPath& path)
{
    ++renderings_;
    fit_ = MAP_fit(path.points, box_.width);
    path_.clear(box_.width, box_.height);
    if (!fit_.valid)
        return;
    // Each stroke's coverage alone, one channel each; the sprite is their
    // blend in drawing order, made only where they touch.
    for (cv::Mat& layer : layers_) {
        layer.create(box_.height, box_.width, CV_8UC1);
        layer.setTo(cv::Scalar::all(0));
    }
    const cv::Rect origin(0, 0, box_.width, box_.height);
    const std::vector<cv::Point> points = pixel_points(path.points, fit_, origin);
    stroke(layers_[0], points, path_thickness_ + 2);
    stroke(layers_[1], points, path_thickness_);
    if (path.line_set) {
        const Vec2 middle = 0.5 * (path.line_a + path.line_b);
        const Vec2 along = path.line_b - path.line_a;
        const double length_m = GEO_length(along);
        if (length_m > 0) {
            const double half_m =
                std::max(length_m, box_.width * LINE_LEAST_LENGTH_PER_SIDE / fit_.px_per_m) / 2;
            const Vec2 reach = (half_m / length_m) * along;
            const std::vector<cv::Point> line{shifted(MAP_place(fit_, origin, middle - reach)),
                                              shifted(MAP_place(fit_, origin, middle + reach))};
            stroke(layers_[2], line, path_thickness_ + 2);
            stroke(layers_[3], line, path_thickness_);
        }
    }
    // The outlines hold every pixel the strokes touch.
    cv::bitwise_or(layers_[0], layers_[2], path_.alpha);
    path_.find_touched();
    const std::array<MeterRgb, 4> colours = {colors_.circle_edge, colors_.circle, colors_.circle_edge,
                                             colors_.circle_max};
    for (const cv::Point& pixel : path_.touched) {
        int blue = 0, green = 0, red = 0, alpha = 0;
        for (std::size_t layer = 0; layer < layers_.size(); ++layer) {
            const int cover = layers_[layer].at<std::uint8_t>(pixel);
            const int keep = 255 - cover;
            blue = (colours[layer].blue * cover + blue * keep + 127) / 255;
            green = (colours[layer].green * cover + green * keep + 127) / 255;
            red = (colours[layer].red * cover + red * keep + 127) / 255;
            alpha = (255 * cover + alpha * keep + 127) / 255;
        }
        path_.colour.at<cv::Vec3b>(pixel) = cv::Vec3b(static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(green),
                                                      static_cast<std::uint8_t>(red));
        path_.alpha.at<std::uint8_t>(pixel) = static_cast<std::uint8_t>(alpha);
    }
}

void MapDrawer::draw(cv::Mat& picture, const TrackMapView& view)
{
    if (box_.width <= 0)
        return;
    if (view.version != version_) {
        version_ = view.version;
        if (view.path)
            render(*view.path);
        else
            fit_ = MapFit{};
    }
    if (!fit_.valid)
        return;
    path_.lay(picture, box_.tl(), box_);
    if (!view.car_valid)
        return;
    const cv::Point2d car = MAP_place(fit_, box_, view.car);
    const cv::Point at(static_cast<int>(std::lround(car.x)) - (car_radius_ + 2),
                       static_cast<int>(std::lround(car.y)) - (car_radius_ + 2));
    car_.lay(picture, at, box_);
}

std::unique_ptr<OverlayWidget> MAP_widget(const WidgetKit& kit)
{
    if (!kit.settings.map.use)
        return nullptr;
    return std::make_unique<MapWidget>(kit.settings.map, kit.colors);
}
