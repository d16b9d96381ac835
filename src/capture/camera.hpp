// The camera as a subsystem: the capture module of the video sources, and
// the camera thread, which opens them and, while the camera is missing, opens
// them again. The compositor takes the camera's frames from its grabbing
// thread through the feed, without a copy.
#pragma once

#include "capture/capture.hpp"
#include "capture/camera_settings.hpp"
#include "core/camera_pictures.hpp"
#include "core/worker.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>

// Opens the capture module for one device while it lives: constructing it
// opens the module (up to three attempts of about 3000 ms when a camera gives
// no frame, ended early by a stop request), destroying it closes the module.
// A camera that failed to open has no frames to take.
class Camera {
public:
    Camera(CaptureModule& capture, int width, int height, int device, std::stop_token stop = {});
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // The device's newest frames; null when it does not deliver.
    std::shared_ptr<CameraPictures> pictures() const { return capture_.pictures(device); }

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

class CameraFeed final : public CameraPictures {
public:
    explicit CameraFeed(const CameraSettings& settings);
    CameraFeed(const CameraFeed&) = delete;
    CameraFeed& operator=(const CameraFeed&) = delete;

    // Starts the camera thread: it opens the camera of CAMERA_0_DEVICE at
    // CAMERA_0_SIZE_X × CAMERA_0_SIZE_Y, whose frames are then taken
    // through take_newer, until it is stopped; then it closes the camera.
    // A camera that cannot be opened at start, or a device number beyond
    // the devices found, is opened again about once a second (one message
    // on standard error says so, another when it opens).
    void start();

    // Ends the camera thread and waits for it.
    void stop();

    // The thread is in its loop.
    bool running() const { return worker_.running(); }

    const CaptureModule& capture() const { return capture_; }

    // The camera's newest frame, shared with its grabbing thread (nothing
    // before the camera delivers: the compositor composes on black). The
    // numbers go on growing when the module is opened again, so a frame of
    // the new grabbers is newer than any taken before.
    bool take_newer(CameraPicture& held) override;

private:
    void run(std::stop_token stop);
    // The camera's frames are taken from its device from now on.
    void share_device(const Camera& camera);

    const CameraSettings settings_;
    CaptureModule capture_;  // the camera thread's alone
    mutable std::mutex mutex_;
    std::shared_ptr<CameraPictures> device_;  // the device's frames, or null; under mutex_
    std::uint64_t number_base_ = 0;           // added to the device's numbers; under mutex_
    std::uint64_t handed_out_ = 0;            // the newest number taken; under mutex_
    Worker worker_;  // last: the thread ends before the members above go
};

// The camera thread's name (as top -H shows it).
inline constexpr const char* CAMERA_THREAD_NAME = "kantrel-camera";
