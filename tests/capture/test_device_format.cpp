// Asking a capture node for size and rate, against a made-up camera (no
// video device can be plugged in here) that behaves like a V4L2 driver: it
// snaps a size it does not offer to the nearest one it does, and caps the
// rate at what the format gives at that size.
#include "capture/device_format.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>
#include <vector>

namespace {

const int YUYV = cv::VideoWriter::fourcc('Y', 'U', 'Y', 'V');
const int MJPG = cv::VideoWriter::fourcc('M', 'J', 'P', 'G');

struct Mode {
    int fourcc, width, height;
    double max_fps;
};

class MadeUpCamera : public cv::VideoCapture {
public:
    explicit MadeUpCamera(std::vector<Mode> modes) : modes_(std::move(modes)) { pick(); }

    bool set(int property, double value) override
    {
        switch (property) {
        case cv::CAP_PROP_FRAME_WIDTH: asked_width_ = static_cast<int>(value); break;
        case cv::CAP_PROP_FRAME_HEIGHT: asked_height_ = static_cast<int>(value); break;
        case cv::CAP_PROP_FPS: asked_fps_ = value; break;
        case cv::CAP_PROP_FOURCC: {
            bool offered = false;
            for (const Mode& mode : modes_)
                offered = offered || mode.fourcc == static_cast<int>(value);
            if (!offered)
                return false;
            fourcc_ = static_cast<int>(value);
            break;
        }
        default: return false;
        }
        pick();
        return true;
    }

    double get(int property) const override
    {
        switch (property) {
        case cv::CAP_PROP_FRAME_WIDTH: return current_.width;
        case cv::CAP_PROP_FRAME_HEIGHT: return current_.height;
        case cv::CAP_PROP_FPS: return std::min(asked_fps_, current_.max_fps);
        case cv::CAP_PROP_FOURCC: return current_.fourcc;
        default: return 0.0;
        }
    }

private:
    // The mode of the current format nearest to the size asked for.
    void pick()
    {
        double best = INFINITY;
        for (const Mode& mode : modes_) {
            if (mode.fourcc != fourcc_)
                continue;
            double distance = std::abs(mode.width - asked_width_) + std::abs(mode.height - asked_height_);
            if (distance < best) {
                best = distance;
                current_ = mode;
            }
        }
    }

    std::vector<Mode> modes_;
    int fourcc_ = YUYV;
    int asked_width_ = 0, asked_height_ = 0;
    double asked_fps_ = 30.0;
    Mode current_{YUYV, 0, 0, 0.0};
};

// A common USB camera: uncompressed up to 640 x 480 at the full rate, and
// 1280 x 720 only at 10 frames per second; MJPEG at both at 30.
const std::vector<Mode> USB_CAMERA = {
    {YUYV, 640, 480, 30.0}, {YUYV, 1280, 720, 10.0}, {MJPG, 640, 480, 30.0}, {MJPG, 1280, 720, 30.0}};

TEST(DeviceFormat, SizeAndRateOfACommonUsbCamera)
{
    struct Case {
        const char* legend;
        std::vector<Mode> modes;
        SourceKind kind;
        int width, height;
        int result;
        int fourcc;  // the format the camera is left in
    };
    const Case cases[] = {
        {"640 x 480: uncompressed gives the full rate", USB_CAMERA, SourceKind::scanned_device, 640, 480, 0, YUYV},
        {"1280 x 720: MJPEG for the full rate", USB_CAMERA, SourceKind::scanned_device, 1280, 720, 0, MJPG},
        {"a size the camera does not offer is refused", USB_CAMERA, SourceKind::scanned_device, 1920, 1080, 11, MJPG},
        {"named in the environment, another size is taken", USB_CAMERA, SourceKind::device_path, 1920, 1080, 0, MJPG},
        {"no MJPEG: the slower uncompressed rate is kept",
         {{YUYV, 640, 480, 30.0}, {YUYV, 1280, 720, 10.0}}, SourceKind::scanned_device, 1280, 720, 0, YUYV},
        {"a device that reports no size", {{YUYV, 0, 0, 30.0}}, SourceKind::scanned_device, 640, 480, 10, YUYV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        MadeUpCamera camera(c.modes);
        GrabberSettings settings{{c.kind, "/dev/video0"}, c.width, c.height, 30.0};
        EXPECT_EQ(CAP_code(CAP_configure_device(camera, settings)), c.result);
        EXPECT_EQ(static_cast<int>(camera.get(cv::CAP_PROP_FOURCC)), c.fourcc);
        if (c.result == 0 && c.kind == SourceKind::scanned_device) {
            EXPECT_EQ(camera.get(cv::CAP_PROP_FRAME_WIDTH), c.width);
            EXPECT_EQ(camera.get(cv::CAP_PROP_FRAME_HEIGHT), c.height);
        }
    }
}

}  // namespace
