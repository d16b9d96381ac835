#include "capture/camera.hpp"

#include "core/clock.hpp"

#include <chrono>
#include <cstdio>
#include <opencv2/core.hpp>

namespace {

// The camera asks every device for this rate.
constexpr double CAMERA_FPS = 30.0;

// A pass waits this long at most for the camera's next frame, so a stop or
// a camera that delivers nothing is seen at least this often.
constexpr std::chrono::milliseconds FRAME_WAIT{100};

// A camera that is not there when the thread starts (a USB camera that
// enumerates a second after the program, a file or stream not there yet) is
// tried again this often, like a camera lost while running.
constexpr std::chrono::milliseconds OPEN_RETRY_INTERVAL{1000};

// What a result of opening means, for the message.
const char* open_failure_text(CaptureResult result)
{
    switch (result) {
    case CaptureResult::no_v4l2: return "no V4L2 capture in the image library";
    case CaptureResult::folder_unreadable: return "/dev cannot be read";
    case CaptureResult::no_device: return "no video device";
    case CaptureResult::query_failed: return "a video device cannot be asked what it is";
    case CaptureResult::open_failed: return "a source cannot be opened";
    case CaptureResult::no_usable_device: return "no video device captures";
    case CaptureResult::no_picture_size: return "a device reports no picture size";
    case CaptureResult::size_refused: return "a device refuses the size";
    case CaptureResult::no_memory: return "no memory for the frames";
    case CaptureResult::stream_failed: return "a grabbing thread cannot be started";
    case CaptureResult::no_first_frame: return "no first frame";
    case CaptureResult::opened:
    case CaptureResult::already_open:
    case CaptureResult::format_refused: break;
    }
    return "cannot be opened";
}

}  // namespace

Camera::Camera(CaptureModule& capture, int width, int height, int device, std::stop_token stop)
    : width(width), height(height), device(device), capture_(capture),
      open_result_(capture.open(CAP_FORMAT_BGR24, width, height, CAMERA_FPS, stop))
{
}

void Camera::reopen(std::stop_token stop)
{
    capture_.close();
    open_result_ = capture_.open(CAP_FORMAT_BGR24, width, height, CAMERA_FPS, stop);
}

Camera::~Camera() { capture_.close(); }

bool Camera::delivers() const
{
    return open_result_ == CaptureResult::opened && capture_.check(device) == CaptureCheck::ok;
}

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
    auto next_attempt = std::chrono::steady_clock::now() + OPEN_RETRY_INTERVAL;
    bool reported_missing = false;
    std::uint32_t pass_end_ms = CLOCK_tick_ms();
    std::uint64_t seen = 0;  // the sequence of the frame published last
    worker_.set_running(!stop.stop_requested());
    while (!stop.stop_requested()) {
        if (!camera.delivers() && have_images_ && settings_.device >= 0) {
            // Missing at start (or the device number beyond the devices
            // found): opened again about once a second until it is there.
            if (!reported_missing && !stop.stop_requested()) {
                CaptureResult result = camera.open_result();
                if (result == CaptureResult::opened)
                    std::fprintf(stderr, "Camera: no camera %d among the %d found; trying again about once a second\n",
                                 settings_.device, capture_.count());
                else
                    std::fprintf(stderr, "Camera: can't open the cameras (%d: %s); trying again about once a second\n",
                                 CAP_code(result), open_failure_text(result));
                reported_missing = true;
            }
            auto now = std::chrono::steady_clock::now();
            if (now >= next_attempt) {
                camera.reopen(stop);
                next_attempt = std::chrono::steady_clock::now() + OPEN_RETRY_INTERVAL;
                seen = 0;  // a new opening counts its frames from 1
                if (camera.delivers())
                    std::fprintf(stderr, "Camera: camera %d open\n", settings_.device);
            }
        }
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
