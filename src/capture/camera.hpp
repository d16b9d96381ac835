// The camera as a subsystem: the capture module of the video sources, and
// the camera thread, which keeps the newest camera picture in camera_frame
// for the compositor.
#pragma once

#include "capture/capture.hpp"
#include "core/picture_slot.hpp"
#include "capture/camera_settings.hpp"
#include "core/worker.hpp"

#include <opencv2/core/mat.hpp>
#include <stop_token>

// Opens the capture module for one device while it lives: constructing it
// opens the module (up to three attempts of about 3000 ms when a camera gives
// no frame, ended early by a stop request), destroying it closes the module.
// A camera that failed to open makes every grab fail.
class Camera {
public:
    Camera(CaptureModule& capture, int width, int height, int device, std::stop_token stop = {});
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // Copies the device's newest frame into the picture's own pixels. The
    // picture must be a continuous width × height 8-bit 3-channel picture;
    // any other is left untouched (no_frame), as is the picture when the
    // grab fails. info, when given, tells which frame it was and when it
    // arrived.
    CaptureGrab grab(cv::Mat& picture, FrameInfo* info = nullptr);

    // Waits up to `wait` for a frame newer than the `seen`-th (see
    // CaptureModule::wait_newer).
    std::uint64_t wait_newer(std::uint64_t seen, std::chrono::milliseconds wait, std::stop_token stop) const
    {
        return capture_.wait_newer(device, seen, wait, stop);
    }

    CaptureResult open_result() const { return open_result_; }

    // The module opened and the device is one of its devices: frames can come.
    bool delivers() const;

    // Closes the module and opens it again, the sources looked for afresh
    // (a camera that was missing may be there now).
    void reopen(std::stop_token stop);

    const int width;
    const int height;
    const int device;

private:
    CaptureModule& capture_;
    CaptureResult open_result_;
};

class CameraFeed {
public:
    CameraFeed(const CameraSettings& settings, PictureSlot<cv::Mat>& camera_frame);
    CameraFeed(const CameraFeed&) = delete;
    CameraFeed& operator=(const CameraFeed&) = delete;

    // Starts the camera thread: it opens the camera of CAMERA_0_DEVICE at
    // CAMERA_0_SIZE_X × CAMERA_0_SIZE_Y, publishes a black picture, then
    // each new frame of the camera in camera_frame, two pictures filled in
    // turn, each with the time its frame arrived, until it is stopped; then
    // it closes the camera. A frame is copied only when it is new. A camera
    // that cannot be opened at start, or a device number beyond the devices
    // found, is opened again about once a second (one message on standard
    // error says so, another when it opens). The pictures outlive the
    // thread (camera_frame refers to the last one).
    void start();

    // Ends the camera thread and waits for it.
    void stop();

    // The thread is in its loop.
    bool running() const { return worker_.running(); }

    const CaptureModule& capture() const { return capture_; }

private:
    void run(std::stop_token stop);

    const CameraSettings settings_;
    PictureSlot<cv::Mat>& camera_frame_;
    PicturePair<cv::Mat> images_;
    bool have_images_ = false;
    CaptureModule capture_;
    Worker worker_;  // last: the thread ends before the members above go
};

// The camera thread's name (as top -H shows it).
inline constexpr const char* CAMERA_THREAD_NAME = "kantrel-camera";
