#include "capture/capture.hpp"

#include "core/live_state.hpp"

#include <limits>
#include <memory>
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

// The first-frame wait looks at the shutdown flag this often, so the quit
// key is not held up by a camera that never answers.
constexpr std::chrono::milliseconds SHUTDOWN_CHECK{10};

// A grabbing thread ends within one frame time of being asked; one that is
// still busy after this (stuck in a source that never answers) is left to
// end by itself.
constexpr std::chrono::milliseconds GRABBER_STOP_WAIT{500};

const char* const DEVICE_FOLDER = "/dev";

struct CaptureModule {
    bool opened = false;
    int width = 0;
    int height = 0;
    std::vector<std::unique_ptr<Grabber>> grabbers;  // slot n is device n
};

CaptureModule cap;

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

enum class FirstFrame { arrived, open_failed, timed_out, shutdown };

FirstFrame wait_first_frame(const Grabber& grabber)
{
    bool opened = false;
    Clock::time_point limit = Clock::now() + OPENING_LIMIT;
    for (;;) {
        Clock::time_point now = Clock::now();
        if (grabber.wait_first_frame(std::min(limit, now + SHUTDOWN_CHECK)))
            return FirstFrame::arrived;
        int outcome = grabber.open_outcome();
        if (outcome != Grabber::OPEN_PENDING && outcome != 0)
            return FirstFrame::open_failed;
        if (outcome == 0 && !opened) {
            // The first-frame limit counts from the moment the source is open.
            opened = true;
            limit = Clock::now() + FIRST_FRAME_LIMIT;
            continue;
        }
        if (shutdown_started)
            return FirstFrame::shutdown;
        if (Clock::now() >= limit)
            return FirstFrame::timed_out;
    }
}

// The sources to open: the named ones, or else the capture nodes. 0 or the
// scan's failure.
int find_sources(std::vector<CaptureSource>& sources)
{
    sources = CAP_sources_from_environment();
    if (!sources.empty())
        return 0;
    DeviceScan scan = CAP_scan_devices(DEVICE_FOLDER, CAP_query_v4l2_node);
    if (scan.result != 0)
        return scan.result;
    if (!cv::videoio_registry::hasBackend(cv::CAP_V4L2))
        return 2;
    sources = std::move(scan.devices);
    return 0;
}

// One attempt: 0 with every grabber delivering, -1 when a first frame did
// not come in time, or a failure number.
int open_attempt(const std::vector<CaptureSource>& sources, int width, int height, double fps,
                 std::vector<std::unique_ptr<Grabber>>& grabbers)
{
    for (const CaptureSource& source : sources) {
        auto grabber = std::make_unique<Grabber>(GrabberSettings{source, width, height, fps});
        int started = grabber->start();
        if (started != 0)
            return started;
        grabbers.push_back(std::move(grabber));
    }
    for (const auto& grabber : grabbers) {
        switch (wait_first_frame(*grabber)) {
        case FirstFrame::arrived:
            break;
        case FirstFrame::open_failed:
            return grabber->open_outcome();
        case FirstFrame::shutdown:
            return 20;
        case FirstFrame::timed_out:
            return -1;
        }
    }
    return 0;
}

}  // namespace

int CAP_open(std::uint32_t pixel_format, int width, int height, double fps)
{
    if (cap.opened)
        return 1;
    std::vector<CaptureSource> sources;
    int found = find_sources(sources);
    if (found != 0)
        return found;
    if (pixel_format != CAP_FORMAT_BGR24)
        return 13;
    if (width <= 0 || height <= 0)
        return 11;
    // CAP_frame_size reports a frame's bytes as an int.
    if (static_cast<std::int64_t>(width) * height * 3 > std::numeric_limits<int>::max())
        return 12;

    for (int attempt = 1;; ++attempt) {
        std::vector<std::unique_ptr<Grabber>> grabbers;
        int result = open_attempt(sources, width, height, fps, grabbers);
        if (result == 0) {
            cap.opened = true;
            cap.width = width;
            cap.height = height;
            cap.grabbers = std::move(grabbers);
            return 0;
        }
        release_grabbers(grabbers);
        if (result != -1)
            return result;
        if (attempt == OPEN_ATTEMPTS || shutdown_started)
            return 20;
    }
}

int CAP_check(int index)
{
    if (!cap.opened)
        return CAP_CHECK_CLOSED;
    if (index < 0 || index >= static_cast<int>(cap.grabbers.size()))
        return CAP_CHECK_NO_DEVICE;
    return CAP_CHECK_OK;
}

int CAP_frame_size(int index)
{
    if (CAP_check(index) != CAP_CHECK_OK)
        return 0;
    return cap.width * cap.height * 3;
}

int CAP_grab(int index, std::span<std::uint8_t> destination, FrameInfo* info)
{
    if (CAP_check(index) != CAP_CHECK_OK)
        return CAP_GRAB_CHECK_FAILED;
    if (!cap.grabbers[index]->copy_newest(destination, info))
        return CAP_GRAB_NO_FRAME;
    return CAP_GRAB_OK;
}

int CAP_close()
{
    if (!cap.opened)
        return CAP_CLOSE_NOT_OPEN;
    release_grabbers(cap.grabbers);
    cap = CaptureModule{};
    return CAP_CLOSE_OK;
}

int CAP_count()
{
    return cap.opened ? static_cast<int>(cap.grabbers.size()) : 0;
}
