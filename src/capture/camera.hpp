// The camera object and the camera thread, which keeps the newest camera
// picture in camera_frame for the compositor.
#pragma once

#include <opencv2/core/mat.hpp>

// Wraps the capture module for one device: constructing it opens the module
// (up to three attempts of about 3000 ms when a camera gives no frame),
// destroying it closes the module. A camera that failed to open makes every
// grab fail.
class Camera {
public:
    Camera(int width, int height, int device);
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // Copies the device's newest frame into the picture's own pixels. The
    // picture must be a continuous width × height 8-bit 3-channel picture;
    // any other is left untouched (result 2), as is the picture when the
    // grab fails. Returns CAP_grab's result.
    int grab(cv::Mat& picture);

    int open_result() const { return open_result_; }

    const int width;
    const int height;
    const int device;

private:
    int open_result_;
};

// Thread entry: opens the camera of CAMERA_0_DEVICE at CAMERA_0_SIZE_X ×
// CAMERA_0_SIZE_Y and publishes its pictures in camera_frame, two pictures
// filled in turn, until camera_running is cleared; then closes the camera.
// The pictures start black and outlive the thread (camera_frame refers to
// the last one).
void THREAD_camera();

// The camera thread's name (as top -H shows it).
inline constexpr const char* CAMERA_THREAD_NAME = "kantrel-camera";
