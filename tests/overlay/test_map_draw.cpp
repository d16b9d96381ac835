// The track map on composed pictures: a square path whose places are known,
// the car on it, the box cut by the picture's edge, the path rendered again
// only when it changes; and a configuration without the map composing the
// very picture it composed before.
#include "core/statistics.hpp"
#include "core/track_map.hpp"
#include "overlay/compositor.hpp"
#include "overlay_fixture.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

// A square of 100 m, its corner at the origin, with the line across its
// south side.
std::shared_ptr<const MapPath> square_path()
{
    auto path = std::make_shared<MapPath>();
    path->points = {{0, 0}, {50, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
    path->line_set = true;
    path->line_a = {50, -5};
    path->line_b = {50, 5};
    return path;
}

class MapPictures : public ::testing::Test {
protected:
    cv::Mat compose(const std::map<std::string, std::string>& keys, const TrackMap* map,
                    OverlayDrawing drawing = OverlayDrawing::direct)
    {
        compositor_.emplace(overlay_settings(keys), CompositorInputs{&camera_, statistics_, lap_timer_, nullptr, map},
                            CompositorOutputs{screen_frame_, viewer_}, drawing);
        compositor_->setup();
        return frame();
    }

    cv::Mat frame()
    {
        cv::Mat& picture = compositor_->state().screen_images.to_fill();
        compositor_->background(picture);
        compositor_->overlay(picture, two_lap_lines(1234, 0), LapDelta{}, LocalTime{2009, 3, 15, 14, 3, 7});
        return picture.clone();
    }

    cv::Mat background_{240, 320, CV_8UC3, cv::Scalar(30, 80, 30)};
    StillPicture camera_{background_};
    Statistics statistics_;
    LapTimer lap_timer_;
    PictureSlot<cv::Mat> screen_frame_;
    ViewerOutbox viewer_{false};
    std::optional<Compositor> compositor_;
};

// The box at (10, 10), 200 pixels: the square's 100 m span 160 pixels
// (a tenth of the side is left at each end), so 1.6 pixels a metre about
// the box's middle (110, 110), north up.
cv::Point2d square_place(double x_m, double y_m) { return {110 + (x_m - 50) * 1.6, 110 - (y_m - 50) * 1.6}; }

const std::map<std::string, std::string> SQUARE_BOX = {
    {"MAP_USE", "1"}, {"MAP_X", "10"}, {"MAP_Y", "10"}, {"MAP_SIZE", "200"}, {"LAPTIME_USE", "1"}};

}  // namespace

TEST_F(MapPictures, WithoutTheMapThePictureIsAsBefore)
{
    TrackMap map;
    map.set_path(square_path());
    map.set_car({100, 50});
    statistics_.reset();
    const std::map<std::string, std::string> meters = {{"LAPTIME_USE", "1"}, {"METER_RPM_USE", "1"},
                                                       {"METER_RPM_TYPE", "1"}, {"METER_RPM_CIRCLE_X", "120"},
                                                       {"METER_RPM_CIRCLE_Y", "110"}, {"METER_RPM_CIRCLE_SIZE", "60"}};
    const cv::Mat before = compose(meters, nullptr);
    struct Case {
        const char* legend;
        std::map<std::string, std::string> keys;
        const TrackMap* map;
    } cases[] = {
        {"no MAP_ keys, the record fed", {}, &map},
        {"MAP_USE 0 with a box", {{"MAP_USE", "0"}, {"MAP_X", "10"}, {"MAP_SIZE", "200"}}, &map},
        {"MAP_USE 1, nothing shared yet", {{"MAP_USE", "1"}}, nullptr},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> keys = meters;
        keys.insert(c.keys.begin(), c.keys.end());
        TrackMap empty;
        EXPECT_EQ(cv::norm(compose(keys, c.map ? c.map : &empty), before, cv::NORM_INF), 0) << c.legend;
    }
}

TEST_F(MapPictures, TheSquareAndTheCarWhereTheyBelong)
{
    TrackMap map;
    map.set_path(square_path());
    map.set_car({100, 50});
    const cv::Mat picture = compose(SQUARE_BOX, &map);
    const cv::Vec3b path = bgr(distinct_colors().circle), car = bgr(distinct_colors().circle_value),
                    line = bgr(distinct_colors().circle_max);
    auto near_place = [&](cv::Point2d place, cv::Vec3b color, int reach) {
        const cv::Rect around(static_cast<int>(std::lround(place.x)) - reach,
                              static_cast<int>(std::lround(place.y)) - reach, 2 * reach + 1, 2 * reach + 1);
        return count_near(picture(around), color);
    };
    // Along each side, at the quarter points.
    for (auto [x, y] : {std::pair{25.0, 0.0}, {75.0, 0.0}, {100.0, 25.0}, {100.0, 75.0}, {75.0, 100.0}, {25.0, 100.0},
                        {0.0, 75.0}, {0.0, 25.0}})
        EXPECT_GT(near_place(square_place(x, y), path, 1), 0) << x << ", " << y;
    EXPECT_EQ(near_place(square_place(50, 50), path, 40), 0) << "the square's inside is clear";
    EXPECT_GT(near_place(square_place(50, 0), line, 2), 0) << "the line across the south side";
    // The dot: its middle in the value mark's colour, centred on the car.
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x)
            if (color_distance(picture.at<cv::Vec3b>(y, x), car) <= 60) {
                sx += x;
                sy += y;
                ++n;
            }
    ASSERT_GT(n, 20);
    EXPECT_LE(cv::norm(cv::Point2d(sx / n, sy / n) - square_place(100, 50)), 1.0);
    // Outside the box nothing changed.
    cv::Mat outside = picture.clone(), bare = compose({{"LAPTIME_USE", "1"}}, nullptr);
    outside(cv::Rect(10, 10, 200, 200)).setTo(cv::Scalar::all(0));
    bare(cv::Rect(10, 10, 200, 200)).setTo(cv::Scalar::all(0));
    EXPECT_EQ(cv::norm(outside, bare, cv::NORM_INF), 0);
}

// A box the picture's edge cuts: what lies inside is drawn, the rest left
// out, whichever edge.
TEST_F(MapPictures, ABoxPartlyOffThePicture)
{
    TrackMap map;
    map.set_path(square_path());
    map.set_car({100, 100});
    for (auto [x, y] : {std::pair{220, 60}, {-150, -120}, {1000, 1000}}) {
        std::map<std::string, std::string> keys = SQUARE_BOX;
        keys["MAP_X"] = std::to_string(x);
        keys["MAP_Y"] = std::to_string(y);
        const cv::Mat picture = compose(keys, &map);
        const cv::Rect shown = cv::Rect(x, y, 200, 200) & cv::Rect(0, 0, 320, 240);
        const int drawn = count_near(picture, bgr(distinct_colors().circle));
        EXPECT_EQ(drawn > 0, shown.area() > 0 && x < 320) << x << ", " << y;
    }
}

// The path is rendered when its version moves, not at every frame; the car
// moves without it.
TEST_F(MapPictures, ThePathIsRenderedOnlyWhenItChanges)
{
    TrackMap map;
    map.set_path(square_path());
    map.set_car({0, 0});
    const cv::Mat first = compose(SQUARE_BOX, &map);
    map.set_car({100, 100});
    const cv::Mat moved = frame();
    frame();
    EXPECT_EQ(map_of(compositor_->state().widgets).renderings(), 1u);
    EXPECT_GT(cv::norm(first, moved, cv::NORM_INF), 0) << "the car moved";
    auto wider = std::make_shared<MapPath>(*square_path());
    wider->points.push_back({200, 0});
    map.set_path(wider);
    frame();
    frame();
    EXPECT_EQ(map_of(compositor_->state().widgets).renderings(), 2u);
    EXPECT_DOUBLE_EQ(map_of(compositor_->state().widgets).fit().px_per_m, 0.8) << "200 m across now";
}

// The stamped overlay and the library's drawing stay alike with the map.
TEST_F(MapPictures, StampedAsDrawn)
{
    TrackMap map;
    map.set_path(square_path());
    map.set_car({30, 0});
    const cv::Mat drawn = compose(SQUARE_BOX, &map);
    EXPECT_EQ(cv::norm(compose(SQUARE_BOX, &map, OverlayDrawing::stamped_at_once), drawn, cv::NORM_INF), 0);
}
