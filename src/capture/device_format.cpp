/*
 * Asks for size and rate, then trusts only what the capture reports back, not what set returns;
 * that report decides whether a second round in MJPG follows and which result comes out.
 */
#include "capture/device_format.hpp"

#include <opencv2/videoio.hpp>

namespace {

bool has_size(const cv::VideoCapture& capture, int width, int height)
{
    return static_cast<int>(capture.get(cv::CAP_PROP_FRAME_WIDTH)) == width &&
           static_cast<int>(capture.get(cv::CAP_PROP_FRAME_HEIGHT)) == height;
}

void ask_size_and_rate(cv::VideoCapture& capture, const GrabberSettings& settings)
{
    capture.set(cv::CAP_PROP_FRAME_WIDTH, settings.width);
    capture.set(cv::CAP_PROP_FRAME_HEIGHT, settings.height);
    capture.set(cv::CAP_PROP_FPS, settings.fps);
}

}  // namespace

CaptureResult CAP_configure_device(cv::VideoCapture& capture, const GrabberSettings& settings)
{
    ask_size_and_rate(capture, settings);
    // Half a frame of slack lets 29.97 pass for 30 (30.47 >= 30), while 25 gives 25.5 and leads to
    // MJPG.
    bool full_rate = capture.get(cv::CAP_PROP_FPS) + 0.5 >= settings.fps;
    if (!has_size(capture, settings.width, settings.height) || !full_rate) {
        capture.set(cv::CAP_PROP_FOURCC, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'));
        ask_size_and_rate(capture, settings);
    }
    // Tested before the size comparison, so a scanned device reporting zero gives no_picture_size,
    // not size_refused.
    if (capture.get(cv::CAP_PROP_FRAME_WIDTH) <= 0 || capture.get(cv::CAP_PROP_FRAME_HEIGHT) <= 0)
        return CaptureResult::no_picture_size;
    // A node named in the environment may give another size: its frames are
    // resized like those of any other named source.
    if (settings.source.kind == SourceKind::scanned_device &&
        !has_size(capture, settings.width, settings.height))
        return CaptureResult::size_refused;
    // A rate still below the one asked does not fail the opening.
    return CaptureResult::opened;
}

