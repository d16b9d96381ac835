#include "capture/source_open.hpp"

#include "capture/device_format.hpp"

#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

namespace {

// Opening and reading a network stream give up after 3000 ms, the same
// limit as a device's first frame, so a camera that went away is noticed
// and retried instead of blocking the grabber.
constexpr int NETWORK_TIMEOUT_MS = 3000;

// Files and streams are opened by these backends of the image library, in
// its own order. Not by "any backend": that also tries the still-camera
// backend (libgphoto2), which scans the USB bus for some 150 ms and keeps
// about 200 KB every time it fails, so a file or stream that stays away
// for a while would make the memory grow at every attempt to reopen it.
constexpr int STREAM_BACKENDS[] = {cv::CAP_FFMPEG, cv::CAP_GSTREAMER, cv::CAP_IMAGES, cv::CAP_OPENCV_MJPEG};

bool is_device(SourceKind kind)
{
    return kind == SourceKind::scanned_device || kind == SourceKind::device_path;
}

bool open_stream(cv::VideoCapture& capture, const std::string& location, const std::vector<int>& parameters)
{
    for (int backend : STREAM_BACKENDS) {
        try {
            if (capture.open(location, backend, parameters) && capture.isOpened())
                return true;
        } catch (const cv::Exception&) {
        }
        CAP_release_quietly(capture);
    }
    return false;
}

}  // namespace

void CAP_release_quietly(cv::VideoCapture& capture)
{
    try {
        capture.release();
    } catch (const cv::Exception&) {
    }
}

CaptureResult CAP_open_source(cv::VideoCapture& capture, const GrabberSettings& settings)
{
    const CaptureSource& source = settings.source;
    try {
        bool opened = false;
        switch (source.kind) {
        case SourceKind::scanned_device:
        case SourceKind::device_path:
            opened = capture.open(source.location, cv::CAP_V4L2);
            break;
        case SourceKind::pipeline:
            opened = capture.open(CAP_pipeline_opened(source.location), cv::CAP_GSTREAMER);
            break;
        case SourceKind::video_file:
            opened = open_stream(capture, source.location, {});
            break;
        case SourceKind::other:
            opened = open_stream(capture, source.location,
                                 {cv::CAP_PROP_OPEN_TIMEOUT_MSEC, NETWORK_TIMEOUT_MS,
                                  cv::CAP_PROP_READ_TIMEOUT_MSEC, NETWORK_TIMEOUT_MS});
            break;
        }
        if (!opened || !capture.isOpened()) {
            CAP_release_quietly(capture);
            return CaptureResult::open_failed;
        }
        if (is_device(source.kind)) {
            CaptureResult configured = CAP_configure_device(capture, settings);
            if (configured != CaptureResult::opened)
                CAP_release_quietly(capture);
            return configured;
        }
        return CaptureResult::opened;
    } catch (const cv::Exception&) {
        CAP_release_quietly(capture);
        return CaptureResult::open_failed;
    }
}
