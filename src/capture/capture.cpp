#include "capture/capture.hpp"

#include <limits>
#include <memory>
#include <optional>
#include <opencv2/videoio/registry.hpp>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A device that has not delivered a frame 3000 ms after it was opened is
// taken as stuck; opening starts again, three attempts in all, so a camera
// that is slow to wake gets a second and third chance before the module
// gives up.
constexpr std::chrono::milliseconds FIRST_FRAME_LIMIT{3000};
constexpr int OPEN_ATTEMPTS = 3;

// Opening itself gets its own, longer limit: a network camera, or the first
// GStreamer pipeline of the process (which loads the plugins), can take
// several seconds to open without being stuck. A source still opening after
// this counts as one that gave no frame.
constexpr std::chrono::milliseconds OPENING_LIMIT{10000};

// A grabbing thread ends within one frame time of being asked; one that is
// still busy after this (stuck in a source that never answers) is left to
// end by itself.
constexpr std::chrono::milliseconds GRABBER_STOP_WAIT{500};

const char* const DEVICE_FOLDER = "/dev";

// Stops every grabber, all at once so their stops overlap.
void release_grabbers(std::vector<std::unique_ptr<Grabber>>& grabbers)
{
    for (auto& grabber : grabbers)
        grabber->request_stop();
    Clock::time_point deadline = Clock::now() + GRABBER_STOP_WAIT;
    for (auto& grabber : grabbers)
        grabber->wait_ended(deadline);
    grabbers.clear();
}

enum class FirstFrame { arrived, open_failed, timed_out, stopped };

FirstFrame wait_first_frame(const Grabber& grabber, std::stop_token stop)
{
    grabber.wait_opened(Clock::now() + OPENING_LIMIT, stop);
    std::optional<CaptureResult> outcome = grabber.open_outcome();
    if (outcome && *outcome != CaptureResult::opened)
        return FirstFrame::open_failed;
    if (stop.stop_requested())
        return FirstFrame::stopped;
    if (!outcome)
        return FirstFrame::timed_out;  // still opening
    // The first-frame limit counts from the moment the source is open.
    if (grabber.wait_first_frame(Clock::now() + FIRST_FRAME_LIMIT, stop))
        return FirstFrame::arrived;
    return stop.stop_requested() ? FirstFrame::stopped : FirstFrame::timed_out;
}

// The sources to open: the named ones, or else the capture nodes.
CaptureResult find_sources(std::vector<CaptureSource>& sources)
{
    sources = CAP_sources_from_environment();
    if (!sources.empty())
        return CaptureResult::opened;
    DeviceScan scan = CAP_scan_devices(DEVICE_FOLDER, CAP_query_v4l2_node);
    if (scan.result != CaptureResult::opened)
        return scan.result;
    if (!cv::videoio_registry::hasBackend(cv::CAP_V4L2))
        return CaptureResult::no_v4l2;
    sources = std::move(scan.devices);
    return CaptureResult::opened;
}

// One attempt: opened with every grabber delivering, empty when a first
// frame did not come in time, or the failure.
std::optional<CaptureResult> open_attempt(const std::vector<CaptureSource>& sources, int width,
                                          int height, double fps, std::stop_token stop,
                                          std::vector<std::unique_ptr<Grabber>>& grabbers)
{
    for (const CaptureSource& source : sources) {
        GrabberSettings settings{source, width, height, fps, static_cast<int>(grabbers.size())};
        auto grabber = std::make_unique<Grabber>(settings);
        CaptureResult started = grabber->start();
        if (started != CaptureResult::opened)
            return started;
        grabbers.push_back(std::move(grabber));
    }
    for (const auto& grabber : grabbers) {
        switch (wait_first_frame(*grabber, stop)) {
        case FirstFrame::arrived:
            break;
        case FirstFrame::open_failed:
            return *grabber->open_outcome();
        case FirstFrame::stopped:
            return CaptureResult::no_first_frame;
        case FirstFrame::timed_out:
            return std::nullopt;
        }
    }
    return CaptureResult::opened;
}

}  // namespace

CaptureResult CaptureModule::open(std::uint32_t pixel_format, int width, int height, double fps,
                                  std::stop_token stop)
{
    if (opened_)
        return CaptureResult::already_open;
    std::vector<CaptureSource> sources;
    CaptureResult found = find_sources(sources);
    if (found != CaptureResult::opened)
        return found;
    if (pixel_format != CAP_FORMAT_BGR24)
        return CaptureResult::format_refused;
    if (width <= 0 || height <= 0)
        return CaptureResult::size_refused;
    // frame_size reports a frame's bytes as an int.
    if (static_cast<std::int64_t>(width) * height * 3 > std::numeric_limits<int>::max())
        return CaptureResult::no_memory;

    for (int attempt = 1;; ++attempt) {
        std::vector<std::unique_ptr<Grabber>> grabbers;
        std::optional<CaptureResult> result = open_attempt(sources, width, height, fps, stop, grabbers);
        if (result == CaptureResult::opened) {
            opened_ = true;
            width_ = width;
            height_ = height;
            grabbers_ = std::move(grabbers);
            return CaptureResult::opened;
        }
        release_grabbers(grabbers);
        if (result)
            return *result;
        if (attempt == OPEN_ATTEMPTS || stop.stop_requested())
            return CaptureResult::no_first_frame;
    }
}

CaptureCheck CaptureModule::check(int index) const
{
    if (!opened_)
        return CaptureCheck::closed;
    if (index < 0 || index >= static_cast<int>(grabbers_.size()))
        return CaptureCheck::no_device;
    return CaptureCheck::ok;
}

int CaptureModule::frame_size(int index) const
{
    if (check(index) != CaptureCheck::ok)
        return 0;
    return width_ * height_ * 3;
}

CaptureGrab CaptureModule::grab(int index, std::span<std::uint8_t> destination, FrameInfo* info) const
{
    if (check(index) != CaptureCheck::ok)
        return CaptureGrab::check_failed;
    if (!grabbers_[index]->copy_newest(destination, info))
        return CaptureGrab::no_frame;
    return CaptureGrab::ok;
}

std::shared_ptr<CameraPictures> CaptureModule::pictures(int index) const
{
    if (check(index) != CaptureCheck::ok)
        return nullptr;
    return grabbers_[index]->pictures();
}

std::uint64_t CaptureModule::wait_newer(int index, std::uint64_t seen, std::chrono::milliseconds wait,
                                        std::stop_token stop) const
{
    if (check(index) != CaptureCheck::ok)
        return 0;
    return grabbers_[index]->wait_newer(seen, Clock::now() + wait, stop);
}

CaptureClose CaptureModule::close()
{
    if (!opened_)
        return CaptureClose::not_open;
    release_grabbers(grabbers_);
    opened_ = false;
    width_ = 0;
    height_ = 0;
    return CaptureClose::ok;
}

int CaptureModule::count() const { return opened_ ? static_cast<int>(grabbers_.size()) : 0; }
