// Where the compositor takes its camera pictures from: the camera's grabbers
// (src/capture/), or one still picture (tools, tests). A picture is handed
// out shared, never copied: whoever holds it keeps it valid, and nobody
// writes it while it is held, so neither side waits for the other longer
// than a pointer's copy.
#pragma once

#include <cstdint>
#include <memory>
#include <opencv2/core/mat.hpp>

// One camera picture as taken: 8-bit BGR pixels, shared and read-only.
struct CameraPicture {
    std::shared_ptr<const cv::Mat> picture;  // null: none taken yet
    // The frame's number from its camera: one more for every frame, never
    // going back while the program runs, so a taker tells a new picture
    // from a repeat. 0: no picture.
    std::uint64_t number = 0;
    std::int64_t arrived_us = 0;  // when the frame arrived (CLOCK_monotonic_us); 0: unknown
};

class CameraPictures {
public:
    virtual ~CameraPictures() = default;

    // Replaces `held` with the newest picture when its number is above
    // held's, and returns true; otherwise leaves `held` as it is. Waits for
    // no more than a pointer's copy under a lock.
    virtual bool take_newer(CameraPicture& held) = 0;
};

// One picture for ever: number 1, no arrival time.
class StillPicture final : public CameraPictures {
public:
    explicit StillPicture(const cv::Mat& picture);

    bool take_newer(CameraPicture& held) override;

private:
    CameraPicture still_;
};
