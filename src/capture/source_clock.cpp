#include "capture/source_clock.hpp"

#include <algorithm>

namespace {

// The least delay is taken over one to two windows of this length: long
// enough that a loaded machine still hands over some buffer promptly, short
// enough to follow a source's clock that runs a little apart from ours.
constexpr std::int64_t WINDOW_US = 1000000;

// A buffer this much later than the least delay says marks a gap in the
// source's times, not a hold-up: even a machine loaded well beyond its
// cores hands a buffer over within about 100 ms.
constexpr std::int64_t GAP_US = 250000;

}  // namespace

std::int64_t SourceClock::place(std::int64_t stamp_us, std::int64_t arrived_us)
{
    const std::int64_t delay_us = arrived_us - stamp_us;
    const std::int64_t least_us = std::min(least_now_us_, least_before_us_);
    if (!started_ || delay_us > least_us + GAP_US) {
        started_ = true;
        window_start_us_ = arrived_us;
        least_now_us_ = least_before_us_ = delay_us;
        return arrived_us;
    }
    if (arrived_us - window_start_us_ >= WINDOW_US) {
        least_before_us_ = least_now_us_;
        least_now_us_ = delay_us;
        window_start_us_ = arrived_us;
    } else {
        least_now_us_ = std::min(least_now_us_, delay_us);
    }
    return stamp_us + std::min(least_now_us_, least_before_us_);
}
