#include "capture/grabber.hpp"

#include "capture/source_clock.hpp"
#include "capture/source_open.hpp"

#include "core/worker.hpp"

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <string>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <system_error>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A source that failed is opened again twice a second: a USB camera takes
// about a second to reappear after being plugged back in, so the picture
// resumes within a second of that without loading the bus with attempts.
constexpr std::chrono::milliseconds REOPEN_INTERVAL{500};

// A file whose rate is unknown or absurd is played at the asked rate.
constexpr double MAX_FILE_FPS = 1000.0;

// Pictures made at the start: the one being made, the newest, and the one
// a reader holds (the program's compositor is the one reader). More are
// made only while more are held.
constexpr int START_PICTURES = 3;

}  // namespace

// A frame handed out (see take_newer): when its last holder lets go, its
// pixels go back to the grabber's spare pictures, or are freed when the
// grabber's state is gone.
struct LentFrame {
    LentFrame(cv::Mat&& picture, std::weak_ptr<GrabberShared> owner)
        : picture(std::move(picture)), owner(std::move(owner))
    {
    }
    ~LentFrame();
    LentFrame(const LentFrame&) = delete;
    LentFrame& operator=(const LentFrame&) = delete;

    cv::Mat picture;
    std::weak_ptr<GrabberShared> owner;
};

struct GrabberShared final : CameraPictures, std::enable_shared_from_this<GrabberShared> {
    explicit GrabberShared(const GrabberSettings& settings) : settings(settings) {}

    const GrabberSettings settings;

    mutable std::mutex lock;
    mutable std::condition_variable_any changed;  // a frame, the open outcome or the end
    bool ended = false;
    std::optional<CaptureResult> open_outcome;  // empty while the first opening runs
    // The newest frame, shared with whoever took it; never written again.
    std::shared_ptr<const cv::Mat> newest;
    FrameInfo newest_info{0, {}};
    std::vector<cv::Mat> spare;  // pictures nobody holds any more, to be filled again

    // Used by the grabbing thread only.
    cv::Mat back;       // the frame being made
    cv::Mat converted;  // a frame with other channels, before resizing

    // Sleeps until the deadline or a stop request; true when stopping.
    bool sleep_until(Clock::time_point deadline, std::stop_token stop)
    {
        std::unique_lock guard(lock);
        changed.wait_until(guard, stop, deadline, [] { return false; });
        return stop.stop_requested();
    }

    bool take_newer(CameraPicture& held) override
    {
        CameraPicture newer;
        {
            std::lock_guard guard(lock);
            if (!newest || newest_info.sequence <= held.number)
                return false;
            newer.picture = newest;
            newer.number = newest_info.sequence;
            newer.arrived_us =
                std::chrono::duration_cast<std::chrono::microseconds>(newest_info.arrived.time_since_epoch()).count();
        }
        // The picture held before is let go here, outside the lock, which
        // its way back to the spare pictures takes.
        held = std::move(newer);
        return true;
    }
};

LentFrame::~LentFrame()
{
    std::shared_ptr<GrabberShared> shared = owner.lock();
    if (!shared)
        return;
    std::lock_guard guard(shared->lock);
    try {
        shared->spare.push_back(std::move(picture));
    } catch (const std::bad_alloc&) {
        // No room in the list: the picture is freed, a new one made later.
    }
}

namespace {

// Turns a frame as read into a width × height 8-bit BGR picture in `out`.
// False for frames that cannot be turned (other depths, odd channel counts).
bool make_bgr(const cv::Mat& raw, cv::Mat& converted, cv::Mat& out)
{
    try {
        if (raw.empty() || raw.depth() != CV_8U)
            return false;
        const cv::Mat* bgr = &raw;
        if (raw.channels() == 1) {
            cv::cvtColor(raw, converted, cv::COLOR_GRAY2BGR);
            bgr = &converted;
        } else if (raw.channels() == 4) {
            cv::cvtColor(raw, converted, cv::COLOR_BGRA2BGR);
            bgr = &converted;
        } else if (raw.channels() != 3) {
            return false;
        }
        if (bgr->size() == out.size())
            bgr->copyTo(out);
        else
            cv::resize(*bgr, out, out.size(), 0, 0, cv::INTER_LINEAR);
        return true;
    } catch (const cv::Exception&) {
        return false;
    }
}

// A file plays at its own rate: the next frame is due one frame time after
// the previous one was due; after a hold-up (a reopen at the loop point) the
// timing starts afresh instead of rushing to catch up.
class FilePacer {
public:
    void start(const cv::VideoCapture& capture, double asked_fps)
    {
        double fps = 0.0;
        try {
            fps = capture.get(cv::CAP_PROP_FPS);
        } catch (const cv::Exception&) {
        }
        if (!(fps > 0.0 && fps <= MAX_FILE_FPS))
            fps = asked_fps > 0.0 ? asked_fps : 30.0;
        frame_time_ = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
        next_due_ = Clock::now();
    }

    Clock::time_point next_due()
    {
        Clock::time_point now = Clock::now();
        next_due_ += frame_time_;
        if (next_due_ + frame_time_ < now)
            next_due_ = now;
        return next_due_;
    }

private:
    Clock::duration frame_time_{};
    Clock::time_point next_due_{};
};

// A picture to make the next frame in: a spare one, or a new one. False
// without memory for it.
bool ready_back(GrabberShared& shared)
{
    if (!shared.back.empty())
        return true;
    {
        std::lock_guard guard(shared.lock);
        if (!shared.spare.empty()) {
            shared.back = std::move(shared.spare.back());
            shared.spare.pop_back();
            return true;
        }
    }
    try {
        shared.back.create(shared.settings.height, shared.settings.width, CV_8UC3);
    } catch (const cv::Exception&) {
        return false;
    }
    return true;
}

// When the frame just read was given by its source. The image library
// gives a frame's own time stamp as its position: GStreamer's buffer time,
// the V4L2 driver's buffer time, a file's frame time. Read late (a loaded
// machine holds up GStreamer's thread and ours), the frame is still placed
// where its source gave it; a source without stamps is placed when read.
Clock::time_point source_time(cv::VideoCapture& capture, SourceClock& clock)
{
    const Clock::time_point read_at = Clock::now();
    double stamp_ms = 0.0;
    try {
        stamp_ms = capture.get(cv::CAP_PROP_POS_MSEC);
    } catch (const cv::Exception&) {
    }
    if (!std::isfinite(stamp_ms) || stamp_ms <= 0.0)
        return read_at;
    const std::int64_t read_us =
        std::chrono::duration_cast<std::chrono::microseconds>(read_at.time_since_epoch()).count();
    const std::int64_t placed_us = clock.place(static_cast<std::int64_t>(stamp_ms * 1000.0), read_us);
    return Clock::time_point(std::chrono::microseconds(placed_us));
}

// The frame made in back becomes the newest: a pointer swap under the lock,
// so the grabber never waits for whoever reads a frame.
void publish_frame(GrabberShared& shared, Clock::time_point given)
{
    std::shared_ptr<const cv::Mat> frame;
    try {
        auto lent = std::make_shared<LentFrame>(std::move(shared.back), shared.weak_from_this());
        frame = std::shared_ptr<const cv::Mat>(lent, &lent->picture);
    } catch (const std::bad_alloc&) {
        return;  // the frame stays in back and is made again
    }
    {
        std::lock_guard guard(shared.lock);
        std::swap(shared.newest, frame);
        shared.newest_info.sequence += 1;
        shared.newest_info.arrived = given;
    }
    shared.changed.notify_all();
    // The frame before, let go outside the lock: back to the spare pictures
    // unless someone still holds it.
    frame.reset();
}

void report_open(GrabberShared& shared, CaptureResult outcome)
{
    {
        std::lock_guard guard(shared.lock);
        shared.open_outcome = outcome;
    }
    shared.changed.notify_all();
}

void grab_frames(GrabberShared& shared, std::stop_token stop)
{
    const GrabberSettings& settings = shared.settings;
    const bool paced = settings.source.kind == SourceKind::video_file;
    cv::VideoCapture capture;
    cv::Mat raw;
    FilePacer pacer;
    SourceClock clock;

    CaptureResult outcome = CAP_open_source(capture, settings);
    report_open(shared, outcome);
    if (outcome != CaptureResult::opened)
        return;
    pacer.start(capture, settings.fps);

    bool read_since_open = false;
    Clock::time_point reopen_due{};
    while (!stop.stop_requested()) {
        if (!capture.isOpened()) {
            if (shared.sleep_until(reopen_due, stop))
                break;
            if (CAP_open_source(capture, settings) != CaptureResult::opened) {
                reopen_due = Clock::now() + REOPEN_INTERVAL;
                continue;
            }
            read_since_open = false;
            clock.restart();  // its stamps may begin again anywhere
            pacer.start(capture, settings.fps);
        }
        bool read = false;
        try {
            read = capture.read(raw);
        } catch (const cv::Exception&) {
        }
        if (!read || raw.empty()) {
            // The source ended or went away. One that gave frames since it
            // was opened (a file at its loop point, a pipeline that ended)
            // is opened again at once; one that gave none only after a
            // pause, so a camera that is not there is not hammered.
            CAP_release_quietly(capture);
            reopen_due = read_since_open ? Clock::now() : Clock::now() + REOPEN_INTERVAL;
            continue;
        }
        read_since_open = true;
        const Clock::time_point given = source_time(capture, clock);
        if (ready_back(shared) && make_bgr(raw, shared.converted, shared.back))
            publish_frame(shared, given);
        if (paced && shared.sleep_until(pacer.next_due(), stop))
            break;
    }
    CAP_release_quietly(capture);
}

}  // namespace

Grabber::Grabber(const GrabberSettings& settings) : shared_(std::make_shared<GrabberShared>(settings)) {}

Grabber::~Grabber()
{
    if (!thread_.joinable())
        return;
    request_stop();
    bool ended;
    {
        std::lock_guard guard(shared_->lock);
        ended = shared_->ended;
    }
    if (ended)
        thread_.join();
    else
        thread_.detach();  // the thread holds its own share of the state
}

CaptureResult Grabber::start()
{
    try {
        for (int spare = 0; spare < START_PICTURES; ++spare)
            shared_->spare.emplace_back(shared_->settings.height, shared_->settings.width, CV_8UC3);
    } catch (const cv::Exception&) {
        return CaptureResult::no_memory;
    } catch (const std::bad_alloc&) {
        return CaptureResult::no_memory;
    }
    try {
        thread_ = std::jthread([shared = shared_](std::stop_token stop) {
            // Named so that top -H and the benchmark can tell it apart.
            std::string name = GRABBER_THREAD_NAME + std::to_string(shared->settings.index);
            WORKER_name(name.c_str());
            grab_frames(*shared, stop);
            {
                std::lock_guard guard(shared->lock);
                shared->ended = true;
            }
            shared->changed.notify_all();
        });
    } catch (const std::system_error&) {
        return CaptureResult::stream_failed;
    }
    return CaptureResult::opened;
}

std::optional<CaptureResult> Grabber::open_outcome() const
{
    std::lock_guard guard(shared_->lock);
    return shared_->open_outcome;
}

void Grabber::wait_opened(Clock::time_point deadline, std::stop_token stop) const
{
    std::unique_lock guard(shared_->lock);
    shared_->changed.wait_until(guard, stop, deadline,
                                [this] { return shared_->open_outcome.has_value() || shared_->ended; });
}

bool Grabber::wait_first_frame(Clock::time_point deadline, std::stop_token stop) const
{
    std::unique_lock guard(shared_->lock);
    shared_->changed.wait_until(guard, stop, deadline, [this] {
        const auto& outcome = shared_->open_outcome;
        return shared_->newest_info.sequence > 0 || (outcome && *outcome != CaptureResult::opened) ||
               shared_->ended;
    });
    return shared_->newest_info.sequence > 0;
}

bool Grabber::copy_newest(std::span<std::uint8_t> destination, FrameInfo* info) const
{
    std::lock_guard guard(shared_->lock);
    if (shared_->newest_info.sequence == 0 || !shared_->newest)
        return false;
    const cv::Mat& newest = *shared_->newest;
    std::size_t bytes = newest.total() * newest.elemSize();
    if (destination.size() < bytes)
        return false;
    std::memcpy(destination.data(), newest.data, bytes);
    if (info != nullptr)
        *info = shared_->newest_info;
    return true;
}

std::shared_ptr<CameraPictures> Grabber::pictures() const { return shared_; }

std::uint64_t Grabber::wait_newer(std::uint64_t seen, Clock::time_point deadline, std::stop_token stop) const
{
    std::unique_lock guard(shared_->lock);
    shared_->changed.wait_until(guard, stop, deadline,
                                [this, seen] { return shared_->newest_info.sequence > seen || shared_->ended; });
    return shared_->newest_info.sequence;
}

void Grabber::request_stop()
{
    // The grabbing thread's sleeps wait on its stop token, which wakes them.
    thread_.request_stop();
}

bool Grabber::wait_ended(Clock::time_point deadline)
{
    std::unique_lock guard(shared_->lock);
    return shared_->changed.wait_until(guard, deadline, [this] { return shared_->ended; });
}
