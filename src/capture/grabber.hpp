// One source's grabbing thread: it opens the source, reads frames as they
// come, turns each into a 24-bit blue-green-red picture of the asked size and
// keeps the newest one for copying on demand. A source that fails or ends is
// closed and opened again, so a camera pulled out and put back resumes by
// itself; until then the newest frame stays the last one read.
#pragma once

#include "capture/sources.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>

// The name of every grabbing thread (as top -H shows it).
inline constexpr const char* GRABBER_THREAD_NAME = "kantrel-grab";

struct GrabberSettings {
    CaptureSource source;
    int width;
    int height;
    double fps;
};

// The newest frame's place in the stream.
struct FrameInfo {
    std::uint64_t sequence;  // 1 for the first frame read, then one more per frame
    std::chrono::steady_clock::time_point arrived;
};

struct GrabberShared;

class Grabber {
public:
    // Outcome of the first opening of the source.
    static constexpr int OPEN_PENDING = -1;

    explicit Grabber(const GrabberSettings& settings);
    // Stops the thread; one that is stuck inside the image library (a source
    // that never answers) is left to end by itself.
    ~Grabber();
    Grabber(const Grabber&) = delete;
    Grabber& operator=(const Grabber&) = delete;

    // Allocates the frame buffers and starts the thread: 0, 12 when the
    // buffers cannot be allocated, 19 when the thread cannot be started.
    int start();

    // OPEN_PENDING while the first opening runs, then 0, or the capture
    // module's result for the failure (7 not opened, 10 no picture size,
    // 11 size refused).
    int open_outcome() const;

    // Waits until a first frame has arrived, the first opening has failed
    // or the deadline has passed; true when a frame is there.
    bool wait_first_frame(std::chrono::steady_clock::time_point deadline) const;

    // Copies the newest frame (width × height × 3 bytes, rows top-down)
    // under the frame lock. False, with nothing written, when there is no
    // frame yet or the destination is too small.
    bool copy_newest(std::span<std::uint8_t> destination, FrameInfo* info) const;

    void request_stop();
    // True when the thread ended before the deadline.
    bool wait_ended(std::chrono::steady_clock::time_point deadline);

private:
    std::shared_ptr<GrabberShared> shared_;
    std::thread thread_;
};
