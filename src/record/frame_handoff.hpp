// Pictures on their way from the recording's pacing thread to its encoding
// thread. A fixed set of pictures goes round: the pacing thread fills a
// free one and passes it on; the encoding thread compresses it and gives it
// back. The pacing thread never waits: when every picture is still waiting
// to be compressed, its frame is dropped and counted, so a slow encoder
// costs frames, never the pace of the others.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <stop_token>
#include <vector>

struct PacedFrame {
    cv::Mat picture;            // 8-bit BGR at the recording's size
    std::int64_t taken_us = 0;  // monotonic time it was taken from the compositor
    std::int64_t shows_us = 0;  // when its camera frame arrived (0: unknown)
    std::int64_t frame_ms = 0;  // its place in the file
};

class FrameHandoff {
public:
    // `depth` pictures of `size`, black.
    FrameHandoff(std::size_t depth, cv::Size size);
    FrameHandoff(const FrameHandoff&) = delete;
    FrameHandoff& operator=(const FrameHandoff&) = delete;

    // Pacing side: a free picture to fill, or nothing when all are taken
    // (the frame counts as dropped). The caller alone touches it until it
    // passes it on.
    std::optional<std::size_t> claim();
    // The same, waiting for a free picture (nothing once a stop is
    // requested): for a pace that is the encoder's own.
    std::optional<std::size_t> claim_waiting(std::stop_token stop);
    void pass_on(std::size_t index);

    // Encoding side: the oldest picture passed on, waiting for one. Once a
    // stop is requested, what is still waiting comes out, then nothing.
    std::optional<std::size_t> next(std::stop_token stop);
    void give_back(std::size_t index);

    PacedFrame& frame(std::size_t index) { return frames_[index]; }

    std::uint64_t passed_on() const;
    std::uint64_t dropped() const;

private:
    std::vector<PacedFrame> frames_;
    mutable std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<std::size_t> free_;     // in the order they came back
    std::deque<std::size_t> waiting_;  // in the order they were passed on
    std::uint64_t passed_on_ = 0;
    std::uint64_t dropped_ = 0;
};
