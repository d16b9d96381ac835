#include "capture/camera.hpp"

#include "core/clock.hpp"

#include <chrono>
#include <cstdio>
#include <opencv2/core.hpp>

namespace {

// The camera asks every device for this rate.
constexpr double CAMERA_FPS = 30.0;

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

CameraFeed::CameraFeed(const CameraSettings& settings) : settings_(settings) {}

void CameraFeed::start()
{
    worker_.start(CAMERA_THREAD_NAME, [this](std::stop_token stop) { run(stop); });
}

void CameraFeed::stop() { worker_.stop(); }

bool CameraFeed::take_newer(CameraPicture& held)
{
    std::shared_ptr<CameraPictures> device;
    std::uint64_t base = 0;
    {
        std::lock_guard lock(mutex_);
        device = device_;
        base = number_base_;
    }
    if (!device)
        return false;
    // The device counts its frames from 1; a picture of an earlier opening
    // (numbered at or below the base) is older than any of them.
    CameraPicture newer;
    newer.number = held.number > base ? held.number - base : 0;
    if (!device->take_newer(newer))
        return false;
    newer.number += base;
    {
        std::lock_guard lock(mutex_);
        // The module was opened again meanwhile: its numbers start afresh
        // from what was handed out, so this frame is not handed out.
        if (device_ != device)
            return false;
        handed_out_ = newer.number;
    }
    held = std::move(newer);
    return true;
}

void CameraFeed::share_device(const Camera& camera)
{
    std::shared_ptr<CameraPictures> device = camera.pictures();
    std::lock_guard lock(mutex_);
    device_ = std::move(device);
    number_base_ = handed_out_;
}

void CameraFeed::run(std::stop_token stop)
{
    const Diagnostics& debug = settings_.debug;
    debug.print(DEBUG_THREADS, "Running THREAD_camera()...\n");
    // Until the camera delivers (opening may take seconds) nothing is taken
    // and the compositor composes on black.
    Camera camera(capture_, settings_.width, settings_.height, settings_.device, stop);
    share_device(camera);
    const bool can_retry = settings_.width > 0 && settings_.height > 0 && settings_.device >= 0;
    auto next_attempt = std::chrono::steady_clock::now() + OPEN_RETRY_INTERVAL;
    bool reported_missing = false;
    std::uint32_t pass_end_ms = CLOCK_tick_ms();
    worker_.set_running(!stop.stop_requested());
    while (!stop.stop_requested()) {
        // The frames need nothing of this thread: a pass only looks after a
        // missing camera, about once a second.
        std::chrono::milliseconds wait = OPEN_RETRY_INTERVAL;
        if (!camera.delivers() && can_retry) {
            // Missing at start (or the device number beyond the devices
            // found): opened again about once a second until it is there.
            if (!reported_missing) {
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
                share_device(camera);
                if (camera.delivers())
                    std::fprintf(stderr, "Camera: camera %d open\n", settings_.device);
            }
            wait = std::chrono::ceil<std::chrono::milliseconds>(next_attempt - std::chrono::steady_clock::now());
        }
        if (wait.count() > 0)
            worker_.sleep_ms(stop, static_cast<std::uint32_t>(wait.count()));
        debug.print(DEBUG_THREADS, "THREAD_camera() : %dms\n", static_cast<int>(CLOCK_tick_ms() - pass_end_ms));
        pass_end_ms = CLOCK_tick_ms();
    }
    // The grabbers end with the module; what the compositor holds stays.
    std::shared_ptr<CameraPictures> device;
    std::lock_guard lock(mutex_);
    std::swap(device, device_);
}
