// One source's grabbing thread: it opens the source, reads frames as they
// come, turns each into a 24-bit blue-green-red picture of the asked size and
// keeps the newest one, to be taken shared (pictures()) or copied on demand. A source that fails or ends is
// closed and opened again, so a camera pulled out and put back resumes by
// itself; until then the newest frame stays the last one read.
#pragma once

#include "capture/capture_result.hpp"
#include "capture/sources.hpp"
#include "core/camera_pictures.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <thread>

// The grabbing threads' names begin with this, followed by the device
// number (as top -H shows them: kantrel-grab0, kantrel-grab1, ...).
inline constexpr const char* GRABBER_THREAD_NAME = "kantrel-grab";

struct GrabberSettings {
    CaptureSource source;
    int width;
    int height;
    double fps;
    int index = 0;  // the device number
};

// The newest frame's place in the stream.
struct FrameInfo {
    std::uint64_t sequence;  // 1 for the first frame read, then one more per frame
    // When its source gave it: the source's own time stamp placed on the
    // monotonic clock (SourceClock), or when the grabber read it for a
    // source without time stamps.
    std::chrono::steady_clock::time_point arrived;
};

struct GrabberShared;

class Grabber {
public:
    explicit Grabber(const GrabberSettings& settings);
    // Stops the thread; one that is stuck inside the image library (a source
    // that never answers) is left to end by itself.
    ~Grabber();
    Grabber(const Grabber&) = delete;
    Grabber& operator=(const Grabber&) = delete;

    // Allocates the first frame pictures and starts the thread: opened,
    // no_memory when they cannot be allocated, stream_failed when the
    // thread cannot be started.
    CaptureResult start();

    // Empty while the first opening runs, then opened, or what went wrong
    // (open_failed, no_picture_size, size_refused).
    std::optional<CaptureResult> open_outcome() const;

    // Waits until the first opening has come to an outcome, the deadline
    // has passed or a stop is requested.
    void wait_opened(std::chrono::steady_clock::time_point deadline, std::stop_token stop) const;

    // Waits until a first frame has arrived, the first opening has failed,
    // the deadline has passed or a stop is requested; true when a frame is
    // there.
    bool wait_first_frame(std::chrono::steady_clock::time_point deadline, std::stop_token stop) const;

    // Copies the newest frame (width × height × 3 bytes, rows top-down)
    // under the frame lock. False, with nothing written, when there is no
    // frame yet or the destination is too small.
    bool copy_newest(std::span<std::uint8_t> destination, FrameInfo* info) const;

    // The newest frames taken without a copy: a frame's number is its
    // sequence. Shares the grabber's state, so it, and every picture taken,
    // stays valid after the grabber is gone (nothing newer comes then).
    std::shared_ptr<CameraPictures> pictures() const;

    // Waits until a frame newer than the `seen`-th has arrived, the deadline
    // has passed or a stop is requested; the newest frame's sequence (0
    // before the first).
    std::uint64_t wait_newer(std::uint64_t seen, std::chrono::steady_clock::time_point deadline,
                             std::stop_token stop) const;

    void request_stop();
    // True when the thread ended before the deadline.
    bool wait_ended(std::chrono::steady_clock::time_point deadline);

private:
    std::shared_ptr<GrabberShared> shared_;
    std::jthread thread_;
};
