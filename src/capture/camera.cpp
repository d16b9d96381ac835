#include "capture/camera.hpp"

#include "core/clock.hpp"

#include <chrono>
#include <opencv2/core.hpp>

namespace {

// The camera asks every device for this rate.
constexpr double CAMERA_FPS = 30.0;

// A pass waits this long at most for the camera's next frame, so a stop or
// a camera that delivers nothing is seen at least this often.
constexpr std::chrono::milliseconds FRAME_WAIT{100};

}  // namespace

Camera::Camera(CaptureModule& capture, int width, int height, int device, std::stop_token stop)
    : width(width), height(height), device(device), capture_(capture),
      open_result_(capture.open(CAP_FORMAT_BGR24, width, height, CAMERA_FPS, stop))
{
}

Camera::~Camera() { capture_.close(); }

CaptureGrab Camera::grab(cv::Mat& picture, FrameInfo* info)
{
    if (picture.type() != CV_8UC3 || !picture.isContinuous() || picture.cols != width || picture.rows != height)
        return CaptureGrab::no_frame;
    return capture_.grab(device, std::span<std::uint8_t>(picture.data, picture.total() * picture.elemSize()), info);
}

CameraFeed::CameraFeed(const CameraSettings& settings, PictureSlot<cv::Mat>& camera_frame)
    : settings_(settings), camera_frame_(camera_frame)
{
    // Black pictures of the camera size. Without pictures there is nothing
    // to publish; the thread still runs until it is stopped, like one whose
    // camera failed.
    if (settings.width <= 0 || settings.height <= 0)
        return;
    try {
        for (cv::Mat& image : images_.images)
            image = cv::Mat::zeros(settings.height, settings.width, CV_8UC3);
        have_images_ = true;
    } catch (const cv::Exception&) {
    }
}

void CameraFeed::start()
{
    worker_.start(CAMERA_THREAD_NAME, [this](std::stop_token stop) { run(stop); });
}

void CameraFeed::stop() { worker_.stop(); }

void CameraFeed::run(std::stop_token stop)
{
    const Diagnostics& debug = settings_.debug;
    debug.print(DEBUG_THREADS, "Running THREAD_camera()...\n");
    // Black while the camera opens (which may take seconds) and until its
    // first frame, and when it never comes.
    if (have_images_) {
        camera_frame_.publish(&images_.to_fill());
        images_.advance();
    }
    Camera camera(capture_, settings_.width, settings_.height, settings_.device, stop);
    std::uint32_t pass_end_ms = CLOCK_tick_ms();
    std::uint64_t seen = 0;  // the sequence of the frame published last
    worker_.set_running(!stop.stop_requested());
    while (!stop.stop_requested()) {
        const auto waited_from = std::chrono::steady_clock::now();
        std::uint64_t newest = have_images_ ? camera.wait_newer(seen, FRAME_WAIT, stop) : 0;
        FrameInfo info{};
        if (newest > seen && camera.grab(images_.to_fill(), &info) == CaptureGrab::ok) {
            auto arrived_us = std::chrono::duration_cast<std::chrono::microseconds>(info.arrived.time_since_epoch());
            camera_frame_.publish(&images_.to_fill(), arrived_us.count());
            images_.advance();
            seen = info.sequence;
        } else if (std::chrono::steady_clock::now() - waited_from < FRAME_WAIT) {
            // Nothing to wait on (no camera, or it gave up): no spinning.
            worker_.sleep_ms(stop, static_cast<std::uint32_t>(FRAME_WAIT.count()));
        }
        debug.print(DEBUG_THREADS, "THREAD_camera() : %dms\n", static_cast<int>(CLOCK_tick_ms() - pass_end_ms));
        pass_end_ms = CLOCK_tick_ms();
    }
}
