// Asking a capture node for the picture size and frame rate.
#pragma once

#include "capture/grabber.hpp"

namespace cv {
class VideoCapture;
}

// Asks the open capture for the size and rate of the settings. Most USB
// cameras give large pictures, or the full rate, only as MJPEG, which the
// image library decodes; their uncompressed format is tried first. Returns
// opened; no_picture_size when the device reports no picture size;
// size_refused when a scanned device gives another size (a node named in
// the environment may: its frames are resized like those of any other
// named source).
CaptureResult CAP_configure_device(cv::VideoCapture& capture, const GrabberSettings& settings);
