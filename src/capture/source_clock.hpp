// A source's own time stamps (a stream's times, counting from wherever the
// source began) as moments of the monotonic clock. A buffer reaches us some
// time after its source gave it: the scheduling of GStreamer's thread and
// ours, more on a loaded machine. The least of those delays over the last
// second or two is the source's own; every buffer is placed at its stamp
// plus that least delay, so a buffer that was held up is still placed where
// the source gave it. A delay far beyond the least is no hold-up but a gap
// in the source's times (it stopped and went on, or started again at 0):
// the reckoning starts afresh.
#pragma once

#include <cstdint>

class SourceClock {
public:
    // A buffer the source stamped stamp_us (any moment of it, the same one
    // for every buffer: a frame's capture, a sound chunk's end), taken at
    // arrived_us (CLOCK_monotonic_us): the monotonic time of that moment.
    std::int64_t place(std::int64_t stamp_us, std::int64_t arrived_us);

    // Forgets what was measured (the source was opened again).
    void restart() { started_ = false; }

private:
    bool started_ = false;
    std::int64_t window_start_us_ = 0;  // arrival that began the present window
    std::int64_t least_now_us_ = 0;     // least delay (arrival minus stamp) in the present window
    std::int64_t least_before_us_ = 0;  // and in the window before it
};
