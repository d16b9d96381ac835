// Stamps measured by the helper thread while the compositor's thread goes
// on drawing: every frame is the library's meanwhile, and once the helper
// has caught up, nothing is drawn by the library any more.
#include "overlay/stamped_pen.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <string>

namespace {

void draw_frame(OverlayPen& pen, cv::Mat& picture, int value)
{
    const MeterFont small = METER_make_font(cv::FONT_HERSHEY_SIMPLEX, 0.45, 0.45, 1);
    const MeterFont large = METER_make_font(cv::FONT_HERSHEY_DUPLEX, 1.2, 1.2, 2);
    for (int i = 0; i < 4; ++i) {
        const cv::Point centre(50 + i * 90, 60);
        pen.circle(picture, centre, 35, cv::Scalar(255, 255, 255), 2);
        pen.line(picture, centre, centre + cv::Point(20, -25 + i * 10), cv::Scalar(0, 0, 255), 2);
        pen.text(picture, std::to_string(value * (i + 1)).c_str(), centre + cv::Point(-20, 55), small,
                 cv::Scalar(0, 255, 0));
    }
    pen.text(picture, ("12:" + std::to_string(10 + value % 50)).c_str(), cv::Point(20, 190), large,
             cv::Scalar(40, 40, 40));
}

TEST(StampHelper, FramesAreTheLibrarysWhileStampsAreMeasuredAndNoneIsDrawnOnceTheyAre)
{
    StampedPen pen(StampAtlas::Measuring::in_background);
    cv::Mat background(220, 380, CV_8UC3);
    cv::RNG(3).fill(background, cv::RNG::UNIFORM, 0, 256);
    for (int frame = 0; frame < 30; ++frame) {
        pen.begin_frame();
        cv::Mat laid = background.clone();
        cv::Mat drawn = background.clone();
        draw_frame(pen, laid, frame % 10);
        draw_frame(OVERLAY_library_pen(), drawn, frame % 10);
        cv::Mat difference;
        cv::absdiff(laid, drawn, difference);
        ASSERT_EQ(cv::countNonZero(difference.reshape(1)), 0) << "frame " << frame;
    }
    pen.atlas().settle();
    pen.begin_frame();
    const std::size_t drawn_before = pen.counts().drawn;
    cv::Mat laid = background.clone();
    for (int value = 0; value < 10; ++value)
        draw_frame(pen, laid, value);
    EXPECT_EQ(pen.counts().drawn, drawn_before) << "every stamp measured";
    EXPECT_GT(pen.atlas().counts().stamps, 0u);
}

}  // namespace
