#include "capture/camera.hpp"

#include "capture/capture.hpp"
#include "core/config.hpp"
#include "core/live_state.hpp"
#include "core/platform.hpp"

#include <cstdio>
#include <opencv2/core.hpp>
#include <pthread.h>

namespace {

// The camera asks every device for this rate.
constexpr double CAMERA_FPS = 30.0;

// One pass of the thread ends with this sleep, so it never spins while
// frames are copied as fast as they come.
constexpr std::uint32_t PASS_SLEEP_MS = 1;

// The thread's two pictures; camera_frame refers to one of them even after
// the thread has ended, so they live as long as the program.
PicturePair<cv::Mat> camera_images;

// Black pictures of the camera size; false when the size is no picture size.
bool create_images(int width, int height)
{
    try {
        for (cv::Mat& image : camera_images.images)
            image = cv::Mat::zeros(height, width, CV_8UC3);
        camera_images.next = 0;
        return true;
    } catch (const cv::Exception&) {
        return false;
    }
}

}  // namespace

Camera::Camera(int width, int height, int device)
    : width(width), height(height), device(device),
      open_result_(CAP_open(CAP_FORMAT_BGR24, width, height, CAMERA_FPS))
{
}

Camera::~Camera() { CAP_close(); }

int Camera::grab(cv::Mat& picture)
{
    if (picture.type() != CV_8UC3 || !picture.isContinuous() || picture.cols != width || picture.rows != height)
        return CAP_GRAB_NO_FRAME;
    return CAP_grab(device, std::span<std::uint8_t>(picture.data, picture.total() * picture.elemSize()));
}

void THREAD_camera()
{
    pthread_setname_np(pthread_self(), CAMERA_THREAD_NAME);
    if (CFG_integer("DEBUG") > 0)
        std::fprintf(stderr, "Running THREAD_camera()...\n");
    int width = CFG_integer("CAMERA_0_SIZE_X");
    int height = CFG_integer("CAMERA_0_SIZE_Y");
    // Without pictures there is nothing to publish; the thread still runs
    // until it is stopped, like one whose camera failed.
    bool have_images = width > 0 && height > 0 && create_images(width, height);

    Camera camera(width, height, CFG_integer("CAMERA_0_DEVICE"));

    std::uint32_t pass_end_ms = tick_ms();
    if (!shutdown_started)
        camera_running = true;
    while (camera_running) {
        if (have_images) {
            camera.grab(camera_images.to_fill());
            camera_frame.publish(&camera_images.to_fill());
            camera_images.advance();
        }
        sleep_ms(PASS_SLEEP_MS);
        if (CFG_integer("DEBUG") > 0)
            std::fprintf(stderr, "THREAD_camera() : %dms\n", static_cast<int>(tick_ms() - pass_end_ms));
        pass_end_ms = tick_ms();
    }
}
