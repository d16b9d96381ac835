// Opening one video source through the image library, for its grabbing
// thread: the backend that suits its kind, a time-out for network streams,
// and a device asked for its size and rate.
#pragma once

#include "capture/grabber.hpp"

namespace cv {
class VideoCapture;
}

// Opens the source of the settings: opened, open_failed, no_picture_size or
// size_refused. On failure the capture is released.
CaptureResult CAP_open_source(cv::VideoCapture& capture, const GrabberSettings& settings);

// Releases the capture; a failure inside the image library has no effect.
void CAP_release_quietly(cv::VideoCapture& capture);
